// The main loop and the shutdown. Input events are consumed inside the
// steps, each step taking the events stamped up to its own point in wall
// clock time, so controls act on the tick at which they happened.
#include "game/main_loop.h"

#include <GL/gl.h>
#include <csignal>
#include <cmath>
#include <cstring>

#include "base/console.h"
#include "base/grow_array.h"
#include "bike/bike_pose.h"
#include "bike/contact.h"
#include "bike/rider.h"
#include "bike/steering.h"
#include "editor/editor.h"
#include "game/scene.h"
#include "game/camera.h"
#include "game/hud.h"
#include "game/screenshot.h"
#include "game/sound.h"
#include "game/startup.h"
#include "game/video_mode.h"
#include "gfx/font.h"
#include "menu/config.h"
#include "menu/menu.h"
#include "base/udp.h"
#include "net/net.h"
#include "platform/grix.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/series.h"
#include "terrain/terrain.h"

// The size of the frame being drawn, stored by draw_frame before anything else there uses it; both
// stay 0 until a first frame has begun.
int viewport_width;
int viewport_height;
int cursor_x;
int cursor_y;
// The sticky dab's latch and the control value of the step before. They outlive a step so that
// main_loop_rider_inputs can tell a new press from a held one.
int sticky_dab_on;
float sticky_dab_last;
int navigation_keys[NAVIGATION_KEY_COUNT];
// Set by the signal handler and turned into quit_requested by main_loop_run between passes, so a
// signal never cuts a pass short.
volatile int main_loop_signalled;

// Banner lines count down from 0 at the top to 29 at the bottom, so these two sit one line in from
// either edge.
enum {
  KEY_TAB = 9,
  BANNER_PAUSED_LINE = 1,
  BANNER_WARMUP_LINE = 28,
};
// The clutch engages at most this much per second; releasing is at once.
constexpr float CLUTCH_ENGAGE_RATE = 4;
// Thirty banner lines fill the view.
constexpr float BANNER_LINES = 30;

// Null when there is no window: no frame is then drawn and the real clock reports no events, but
// the steps still run.
static GrixWindow *loop_window;

static int main_loop_pass(MainLoopState *loop, const MainLoopClock *clock);
static void camera_rules(MainLoopState *loop);
static void draw_frame(MainLoopState *loop, const GrixFrame *frame);
static void draw_banner(const char *text, int line);
static void pointer_update(MainLoopState *loop);
static void editor_screen_update(void);
static void step_controls(MainLoopState *loop);
static void capture_end(void);
static void tab_pressed(MainLoopState *loop);
static void warp_restart(MainLoopState *loop);
static int track_loaded(void);
static int offline(void);
static int view_has_rider(void);
static int view_is_local(void);
static void rider_dispatch(MainLoopState *loop);
static int leader_laps_completed(void);
static int race_finish_lap_count(void);
static void view_follow_order(int delta);
static void bikes_drop_on_ground(void);
static void log_local_position(void);

// With "--debug" the local rider's whereabouts go to the log once a second.
constexpr int DEBUG_POSITION_TICKS = 128;

// ---------------------------------------------------------------------------
// The real clock and events
// ---------------------------------------------------------------------------

static double real_now(void) {
  int seconds, microseconds;
  grix_time(&seconds, &microseconds);
  return seconds + microseconds * 0.000001;
}

static void real_sleep(double seconds) {
  // Written as a negated test so that a NaN is turned away along with zero and negative times.
  // Otherwise 1.25 becomes 1 second and 250000 microseconds.
  if (!(seconds > 0)) return;
  int whole = (int)seconds;
  grix_sleep(whole, (int)((seconds - whole) * 1000000));
}

static int real_event_until(double until, int *code, int *down) {
  if (!loop_window) return 0;
  // Rounding down rather than toward zero keeps the microseconds from going negative: -0.25 would
  // give -1 second and 750000 microseconds.
  int seconds = (int)floor(until);
  int microseconds = (int)((until - seconds) * 1000000);
  return grix_event_until(loop_window, code, down, seconds, microseconds);
}

static int real_event_next(int *code, int *down) {
  return loop_window ? grix_event_next(loop_window, code, down) : 0;
}

// The null entry leaves out the hook that main_loop_steps would call after each step.
static const MainLoopClock real_clock = {real_now, real_sleep, real_event_until,
                                         real_event_next, nullptr};

const MainLoopClock *main_loop_clock_real(GrixWindow *window) {
  // The clock's functions take no window, so it has to be stored before the first event is asked
  // for.
  loop_window = window;
  return &real_clock;
}

// ---------------------------------------------------------------------------
// Passes
// ---------------------------------------------------------------------------

void main_loop_run(MainLoopState *loop, GrixWindow *window, const MainLoopClock *clock) {
  loop_window = window;
  for (;;) {
    // Quitting is looked at only here, so a request raised by an event or a menu still lets the
    // current pass finish its steps.
    if (main_loop_signalled) quit_requested = 1;
    if (quit_requested) return;
    if (!main_loop_pass(loop, clock)) return;
  }
}

// One frame; 0 when the frame could not be ended.
static int main_loop_pass(MainLoopState *loop, const MainLoopClock *clock) {
  // The camera mode is settled before drawing, which relies on it. The frame shows the state the
  // previous pass left; the steps that follow are seen in the next one.
  camera_rules(loop);

  GrixFrame *frame = loop_window ? grix_frame_begin(loop_window) : nullptr;
  if (frame) {
    draw_frame(loop, frame);
    if (!grix_frame_end(loop_window)) return 0;
  }

  if (game_sound_device) game_sound_update(main_loop_engine_volume(loop));

  double now = main_loop_frame_time(loop, clock);
  pointer_update(loop);
  main_loop_steps(loop, clock, now);
  warp_restart(loop);

  // The title camera stands for having no track, and then there is no ground to bring up to date.
  // The steps may have switched to it since camera_rules ran.
  if (loop->camera_mode != CAMERA_TITLE) {
    ground_update(terrain);
    // Recent message lines go one at a time: once the deadline passes, one is dropped and the
    // others get 5 more seconds. Three lines with a deadline of 10 become two just after 10, one
    // just after 15 and none just after 20.
    if (game_clock > console_recent_until && console_recent_count > 0) {
      console_recent_until = game_clock + 5.0;
      console_recent_count--;
    }
  }
  return 1;
}

float main_loop_engine_volume(const MainLoopState *loop) {
  if (loop->paused || loop->camera_mode == CAMERA_EDITOR) return 0;
  if (menu_current == MENU_NONE) return 1;
  // A menu over one's own race holds it still: its engines are silent. A
  // race watched under a menu goes on, quietly.
  return loop->viewed_local ? 0 : 0.25f;
}

static void camera_rules(MainLoopState *loop) {
  // Later rules override earlier ones, so the missing track is tested last and wins over
  // everything. viewed_local is taken here once per pass; if an event then moves the view,
  // rider_dispatch must check again for itself.
  int *mode = &loop->camera_mode;
  if (*mode == CAMERA_TITLE && track_loaded()) *mode = CAMERA_RIDER;
  loop->viewed_local = view_is_local();
  if (loop->viewed_local && *mode != CAMERA_EDITOR && *mode != CAMERA_RIDER &&
      *mode != CAMERA_CHASE)
    *mode = CAMERA_RIDER;
  if (!view_has_rider()) *mode = CAMERA_FREE;
  if (!track_loaded()) *mode = CAMERA_TITLE;
}

static void draw_frame(MainLoopState *loop, const GrixFrame *frame) {
  viewport_width = frame->width;
  viewport_height = frame->height;
  // The configuration file keeps the last window size.
  if (video_mode_current == 1) {
    xres = frame->width;
    yres = frame->height;
  }
  // The projection sets the view's half extents, which the editor's copy, the HUD and the banners
  // depend on, so it comes before all of them.
  camera_set_projection((float)frame->width, (float)frame->height);
  editor_screen_update();
  switch (loop->camera_mode) {
  case CAMERA_RIDER:
    scene_draw_from_body(startup_view_body(), view_slot);
    break;
  case CAMERA_CHASE:
    camera_draw_chase(loop);
    break;
  case CAMERA_FREE:
    camera_draw_free(loop);
    break;
  case CAMERA_EDITOR:
    editor_draw();
    break;
  default:
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    game_loading_screen("");
    break;
  }
  if (loop->show_hud) {
    if (loop->camera_mode == CAMERA_RIDER || loop->camera_mode == CAMERA_CHASE)
      hud_draw(view_slot);
    hud_draw_overlay(view_slot);
  }
  // Called after the HUD but before the banners and the menu, so those are not yet in the picture
  // at this point. The pending screenshot is taken last, when they are.
  if (loop->record_video && !loop->paused && loop->camera_mode != CAMERA_TITLE)
    video_frame_write();
  if (loop->paused && loop->show_paused) draw_banner("Paused", BANNER_PAUSED_LINE);
  if (loop->viewed_local && net_socket >= 0 && net_rider_slot == 40)
    draw_banner("Warmup mode - collisions disabled", BANNER_WARMUP_LINE);
  menu_draw();
  if (loop->glfinish) glFinish();
  screenshot_take_pending();
}

// A line of the thirty that fill the view, centred, white with a shadow.
static void draw_banner(const char *text, int line) {
  // Nothing to draw into before the projection has set the view.
  if (!(view_half_height > 0) || !(view_half_width > 0)) return;
  // Text is laid out in units of one line height. With half extents of 1 by 0.75, h is 0.05 and
  // the view is 40 units wide, so a text 10 units wide starts 15 units from the left.
  float h = 2 * view_half_height / BANNER_LINES;
  float width_units = view_half_width * BANNER_LINES / view_half_height;
  glPushMatrix();
  glLoadIdentity();
  glTranslatef(-view_half_width, view_half_height - h, -1);
  glScalef(h, h, 1);
  glTranslatef((width_units - text_width(text)) * 0.5f, (float)-line, 0);
  text_draw_shadow(1, 1, 1, 1, text);
  glPopMatrix();
}

static void pointer_update(MainLoopState *loop) {
  cursor_x = loop->cursor_x_axis ? grix_axis_read(loop->cursor_x_axis) : 0;
  cursor_y = loop->cursor_y_axis ? grix_axis_read(loop->cursor_y_axis) : 0;
  // With the button up the pointer hovers; with it held, a drag is sent only if the pointer moved
  // since the last pass, so holding still does not repeat it.
  if (menu_current != MENU_NONE) {
    if (!loop->cursor_left_held)
      menu_hover(cursor_x, cursor_y);
    else if (cursor_x != loop->cursor_last_x || cursor_y != loop->cursor_last_y)
      menu_key(MENU_KEY_DRAG);
  }
  loop->cursor_last_x = cursor_x;
  loop->cursor_last_y = cursor_y;
  // Cleared after the hover or drag, so a block raised during the previous pass's steps is still
  // set while those are handled.
  menu_input_blocked = 0;
  // Repeated here because the editor works from a copy: the steps that follow need the pointer
  // position just read.
  editor_screen_update();
}

// The window, pointer and keys as the editor reads them.
static void editor_screen_update(void) {
  EditorScreen &s = editor_screen;
  s.viewport_width = viewport_width;
  s.viewport_height = viewport_height;
  s.view_half_width = view_half_width;
  s.view_half_height = view_half_height;
  s.cursor_x = cursor_x;
  s.cursor_y = cursor_y;
  // Navigation key order: up, down, left, right, ..., cursor-left, cursor-right.
  s.keys[EDITOR_KEY_UP] = navigation_keys[0];
  s.keys[EDITOR_KEY_DOWN] = navigation_keys[1];
  s.keys[EDITOR_KEY_LEFT] = navigation_keys[2];
  s.keys[EDITOR_KEY_RIGHT] = navigation_keys[3];
  s.keys[EDITOR_KEY_CURSOR_LEFT] = navigation_keys[NAV_CURSOR_LEFT];
  s.keys[EDITOR_KEY_CURSOR_RIGHT] = navigation_keys[NAV_CURSOR_LEFT + 1];
  s.draw_statues = scene_draw_statues;
}

// ---------------------------------------------------------------------------
// Frame time
// ---------------------------------------------------------------------------

double main_loop_net_factor(double behind, int before_gate_drop) {
  // Behind the server, game time runs faster: by up to 1/8 in the race, reached at 0.125 s behind,
  // and up to 4 times as fast before the gate drop, reached at 1 s. Ahead of it, time slows: 0.5 s
  // ahead gives 0.75, and 1 s or more gives 0.5, so the game never stops to wait.
  auto clamp01 = [](double v) { return v < 0 ? 0 : v > 1 ? 1 : v; };
  if (behind >= 0)
    return before_gate_drop ? 1 + 3 * clamp01(behind) : 1 + 0.125 * clamp01(8 * behind);
  return 0.5 + 0.5 * clamp01(behind + 1);
}

// Waits as the frame rate rules ask, then advances the game clocks by the time the frame counts
// for, which need not be the time it took. The return value is the wall clock reading that
// main_loop_steps dates its steps from.
double main_loop_frame_time(MainLoopState *loop, const MainLoopClock *clock) {
  double now, counted;
  for (;;) {
    now = clock->now();
    double dt = now - loop->last_frame_time;
    if (loop->lock_fps > 0) {
      // A rate so low that one frame would stand for more than the frame cap
      // (or so high that frames stand for nothing) is held to the caps, so
      // no value sleeps for minutes or never steps.
      double frame = 1.0 / loop->lock_fps;
      if (frame > MAIN_LOOP_FRAME_MAX) frame = MAIN_LOOP_FRAME_MAX;
      if (frame < TICK_SECONDS / 8) frame = TICK_SECONDS / 8;
      // A locked frame counts for its nominal length even if it took longer: at 60 a second, one
      // that took 0.1 s still adds 1/60 s, so a slow machine slows the game instead of making it
      // skip.
      if (dt < frame) {
        clock->sleep(frame - dt);
        now = clock->now();
        dt = now - loop->last_frame_time;
      }
      // The real duration is recorded, before any cap or fixed length replaces it.
      if (dt > frame_time_max) frame_time_max = dt;
      counted = frame;
      break;
    }
    if (dt > frame_time_max) frame_time_max = dt;
    // Warp neither sleeps nor measures: each pass adds the same number of ticks, as fast as passes
    // can be made.
    if (loop->warp) {
      counted = MAIN_LOOP_WARP_TICKS * TICK_SECONDS;
      break;
    }
    // Less than a tick has passed otherwise, so the loop sleeps for the rest and measures again,
    // in case the sleep ended early. The cap keeps a long stall from being followed by a flood of
    // steps.
    if (dt >= TICK_SECONDS) {
      counted = dt < MAIN_LOOP_FRAME_MAX ? dt : MAIN_LOOP_FRAME_MAX;
      break;
    }
    // No more than 128 frames a second.
    clock->sleep(TICK_SECONDS - dt);
  }
  if (net_socket >= 0) {
    // Seconds this race trails the estimated server tick, less one tick. With an estimate of 1017
    // and race_tick at 1000 that is 16 ticks, or 0.125 s, which speeds a running race up by 1/8.
    double behind = (net_tick_estimate - race_tick - 1) * TICK_SECONDS;
    counted *= main_loop_net_factor(behind, race_tick < race_start_tick);
  }
  loop->game_time += counted;
  game_clock += counted;
  // The real time is kept, not the counted time, so capping or scaling one frame does not carry
  // over into the next measurement.
  loop->last_frame_time = now;
  return now;
}

// ---------------------------------------------------------------------------
// Steps
// ---------------------------------------------------------------------------

void main_loop_steps(MainLoopState *loop, const MainLoopClock *clock, double now) {
  // Runs whole ticks until the simulation has caught up with game time; the last may pass it by
  // less than a tick, and that surplus shortens the next pass's work.
  while (loop->sim_time < loop->game_time) {
    loop->sim_time += TICK_SECONDS;
    // The tick's place in wall clock time, counted back from now. With game_time at 10.020 and
    // sim_time at 10.008, the step takes events stamped up to 0.012 s before now.
    double step_time = now - (loop->game_time - loop->sim_time);
    // step_controls adds into these, so they must start from zero in every step.
    for (float &control : loop->controls) control = 0;
    loop->step_menu = menu_current;

    int code, down;
    for (;;) {
      // Only the last step takes whatever events remain, so none waits for the next pass; earlier
      // ones stop at their own time.
      int got = loop->sim_time < loop->game_time ? clock->event_until(step_time, &code, &down)
                                                 : clock->event_next(&code, &down);
      if (!got) break;
      main_loop_event(loop, code, down);
    }
    // Tested after the events, because a key among them may already have ended the capture.
    if (binding_capture) main_loop_capture_axes();
    step_controls(loop);

    // Offline, a menu over the local rider's race holds it still.
    int stepping = !(!net_server_name && menu_current != MENU_NONE && loop->viewed_local);
    int editing = stepping && loop->camera_mode == CAMERA_EDITOR;
    if (editing) {
      editor_tick();
      // Offline, editing holds the race still. On a server the race has to go on under the editor.
      if (!net_server_name) stepping = 0;
    } else if (stepping && menu_current == MENU_NONE && loop->camera_mode != CAMERA_TITLE) {
      if (loop->viewed_local)
        rider_dispatch(loop);
      else
        camera_move(loop, loop->controls);
    }
    if (stepping) {
      // A race on a server cannot be held, so a pause left from before connecting is dropped.
      if (net_socket >= 0 && !editing) loop->paused = 0;
      // The rider's new looks go to the server once its set-up screens close.
      net_info_hold = menu_current == MENU_BIKE_SETUP || menu_current == MENU_LIST_CHOOSER;
      // Runs even while the race is paused, and before race_step so that the tick can use what
      // arrived. It may also take the track away, hence the check after it.
      net_update();
      if (!track_loaded()) loop->camera_mode = CAMERA_TITLE;
      // On a server no tick is run until there is an estimate of the server's tick to follow.
      if (!loop->paused && loop->camera_mode != CAMERA_TITLE &&
          (net_socket < 0 || net_tick_estimate > 0)) {
        race_step();
        // One block for each tick run here, which keeps the recorded sound in step with simulated
        // time whatever the frame rate.
        if (loop->record_audio_file && game_sound_device) game_sound_record_block(loop);
        if (debug_level && race_tick % DEBUG_POSITION_TICKS == 0) log_local_position();
      }
    }
    if (clock->step_done) clock->step_done(loop);
  }
}

// The bound controls of this step: axes read now, keys as their events left
// them.
static void step_controls(MainLoopState *loop) {
  // The list ends at the first mapping without a binding.
  for (ControlMapping *m = loop->rider_controls; m->binding; m++) {
    ControlBinding *b = m->binding;
    if (b->axis) {
      float span = b->axis_max - b->axis_min;
      // Maps the axis range onto 0 to 1. With limits of 1/16 and 15/16, a half-way reading of 0.5
      // gives 0.4375 / 0.875 = 0.5. Limits of -1/16 and -15/16 give the same for -0.5, since both
      // differences change sign. An empty range reads as 0.
      float v = span != 0 ? ((float)grix_axis_read(b->axis) / 32768 - b->axis_min) / span : 0;
      m->value = !(v > 0) ? 0 : v > 1 ? 1 : v;
    }
    // Added rather than stored, so several mappings can feed one action, and two with opposite
    // scales cancel when both are held.
    loop->controls[m->action] += m->scale * m->value;
  }
}

void main_loop_rider_inputs(const float *controls, float clutch_now, RiderInputs *out) {
  out->steer = reverse_steering.value ? -controls[CONTROL_STEER] : controls[CONTROL_STEER];
  out->front_brake = controls[CONTROL_FRONT_BRAKE];
  out->rear_brake = controls[CONTROL_REAR_BRAKE];
  out->throttle = controls[CONTROL_THROTTLE];
  float dab = controls[CONTROL_DAB];
  if (sticky_dab.value) {
    // Only the step in which the control rises through one half flips the latch; holding it on
    // changes nothing, and the next press flips it back.
    if (sticky_dab_last < 0.5f && dab >= 0.5f) sticky_dab_on = !sticky_dab_on;
    sticky_dab_last = dab;
    out->dab = sticky_dab_on ? 1.0f : 0.0f;
  } else {
    out->dab = dab;
  }
  out->back_up = controls[CONTROL_BACK_UP];
  out->lean = controls[CONTROL_LEAN];
  // Pulling the clutch is immediate; letting it out is limited, so a key
  // does not drop it in one tick. It never goes past what the control asks.
  float c = 1 - controls[CONTROL_CLUTCH] * 8 / 7;
  // The factor 8/7 has the clutch fully pulled at 7/8 of the control's travel; beyond that the
  // value would be negative and is held at 0. Half travel gives about 0.43.
  c = !(c > 0) ? 0 : c > 1 ? 1 : c;
  if (clutch_now < c) {
    // At 128 ticks a second this is 1/32 per tick, so letting go of a fully pulled clutch takes 32
    // ticks, a quarter of a second, to engage it.
    float limited = clutch_now + CLUTCH_ENGAGE_RATE * (float)TICK_SECONDS;
    if (limited < c) c = limited;
  }
  out->clutch = c;
  float shift = controls[CONTROL_SHIFT];
  // The shift control becomes a plain up, down or nothing, and an axis within half of its travel
  // does not shift.
  out->shift = shift > 0.5f ? 1 : shift < -0.5f ? -1 : 0;
}

// An axis moved more than half way binds the waiting control.
void main_loop_capture_axes(void) {
  // Picks the watched axis deflected furthest, so slight movement on others does not win. Exactly
  // half way is not yet enough.
  int best = -1;
  float best_value = 0, best_magnitude = 0;
  for (int i = 0; i < pots_axes.count; i++) {
    GrixAxis *axis = *(GrixAxis **)grow_array_at(&pots_axes, i);
    float value = (float)grix_axis_read(axis) / 32768;
    if (fabsf(value) > best_magnitude) {
      best = i;
      best_magnitude = fabsf(value);
      best_value = value;
    }
  }
  if (best < 0 || best_magnitude <= 0.5f) return;
  ControlBinding *b = binding_capture;
  // A binding holds either a key or an axis, so the key is cleared here, just as main_loop_event
  // clears the axis when it binds a key.
  b->key_name = nullptr;
  b->key_code = 0;
  b->axis_name = *(const char **)grow_array_at(&pots_axis_names, best);
  // The binding owns its open axis, so the old one is closed before the new one takes its place.
  if (b->axis) grix_axis_close(b->axis);
  b->axis = *(GrixAxis **)grow_array_at(&pots_axes, best);
  // The binding now owns this axis. It must leave the watch list before capture_end, which closes
  // everything still on it. The names run parallel to the axes, so the same index goes from both.
  grow_array_remove(&pots_axes, best);
  grow_array_remove(&pots_axis_names, best);
  // The direction of the move sets the sign of the range. The first sixteenth is a dead zone
  // around rest, and full effect comes a sixteenth before the end, so an axis that falls short
  // still reaches 1.
  b->axis_min = best_value >= 0 ? 1.0f / 16 : -1.0f / 16;
  b->axis_max = best_value >= 0 ? 15.0f / 16 : -15.0f / 16;
  capture_end();
}

// Ends a capture whether an axis or a key was bound or Escape gave it up, and closes the axes that
// were being watched.
static void capture_end(void) {
  binding_capture = nullptr;
  for (int i = 0; i < pots_axes.count; i++)
    grix_axis_close(*(GrixAxis **)grow_array_at(&pots_axes, i));
  grow_array_free(&pots_axes);
  grow_array_free(&pots_axis_names);
  if (debug_level) grix_log("Done watching pots\n");
}

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------

static int pressed(int code, int down, const ControlBinding &binding) {
  // A key code of 0 means no key is bound, so it must never match an event.
  return down && binding.key_code && code == binding.key_code;
}

void main_loop_event(MainLoopState *loop, int code, int down) {
  // An earlier event in this step changed the menu. The flag stays up until the next
  // pointer_update.
  if (menu_current != loop->step_menu) {
    loop->step_menu = menu_current;
    menu_input_blocked = 1;
  }
  // Key states are followed before any early return, so a key released while a menu is open does
  // not leave its control stuck on.
  for (ControlMapping *m = loop->rider_controls; m->binding; m++)
    if (m->binding->key_code && m->binding->key_code == code) m->value = down ? 1.0f : 0.0f;
  if (navigation_keys[NAV_CURSOR_LEFT] && code == navigation_keys[NAV_CURSOR_LEFT])
    loop->cursor_left_held = down;

  // Closing the window is never taken for a key to bind.
  if (binding_capture && down && code != GRIX_CLOSE) {
    // Escape gives up the capture and leaves the binding as it was.
    if (code != navigation_keys[NAV_ESC]) {
      const char *key = loop_window ? grix_key_name(loop_window, code) : nullptr;
      // A key without a name cannot be bound; the capture goes on waiting for another.
      if (!key) return;
      ControlBinding *b = binding_capture;
      b->key_name = key;
      b->key_code = code;
      b->axis_name = nullptr;
      if (b->axis) grix_axis_close(b->axis);
      b->axis = nullptr;
    }
    capture_end();
    // The key was used up by the capture and must not also act as a command.
    return;
  }

  // Closing the window asks first, as Quit does; closing it again from the
  // exit screen ends the program the ordinary way.
  if (code == GRIX_CLOSE && down) {
    if (menu_current == MENU_EXIT) {
      quit_requested = 1;
    } else {
      menu_current = MENU_EXIT;
      menu_selection = 0;
    }
    return;
  }
  if (down && navigation_keys[NAV_ESC] && code == navigation_keys[NAV_ESC]) {
    menu_current = menu_current == MENU_NONE ? MENU_MAIN : MENU_NONE;
    menu_selection = 0;
    return;
  }
  // An open menu keeps every other event to itself, releases included, though only presses are
  // passed on to it.
  if (menu_current != MENU_NONE) {
    if (down) {
      menu_key(code);
      if (!track_loaded()) loop->camera_mode = CAMERA_TITLE;
    }
    return;
  }
  if (loop->camera_mode != CAMERA_EDITOR && pressed(code, down, console_key)) {
    menu_current = MENU_CONSOLE;
    menu_selection = 0;
    return;
  }
  if (loop->camera_mode == CAMERA_TITLE) return;
  // The editor sees keys before the race commands do; those it reports as handled stop here.
  if (loop->camera_mode == CAMERA_EDITOR && editor_key(code, down)) return;
  if (pressed(code, down, pause_key) && offline()) loop->paused = !loop->paused;
  // While paused, each press runs a single tick directly, outside the normal step.
  if (pressed(code, down, step_key) && loop->paused) race_step();
  if (down && code == KEY_TAB) tab_pressed(loop);
  if (pressed(code, down, rewind_key)) game_replay_seek(-1);
  if (pressed(code, down, skip_key)) game_replay_seek(1);
  if (pressed(code, down, prev_key)) view_follow_order(-1);
  if (pressed(code, down, next_key)) view_follow_order(1);
  if (pressed(code, down, screenshot_key) && loop->camera_mode != CAMERA_EDITOR)
    screenshot_save();
}

static void tab_pressed(MainLoopState *loop) {
  // Tab goes round rider, editor (if enabled), chase and free. On one's own rider the free camera
  // does not last: camera_rules turns it back to the rider's view on the next pass, so in effect
  // it is skipped.
  switch (loop->camera_mode) {
  case CAMERA_RIDER:
    loop->camera_mode = editor_enabled ? CAMERA_EDITOR : CAMERA_CHASE;
    break;
  case CAMERA_CHASE:
    loop->camera_mode = CAMERA_FREE;
    break;
  case CAMERA_FREE:
    loop->camera_mode = CAMERA_RIDER;
    break;
  case CAMERA_EDITOR:
    // All the ground is updated before the bikes are tested against it, so they are set on the
    // edited shape.
    ground_update_all(terrain);
    bikes_drop_on_ground();
    loop->camera_mode = CAMERA_CHASE;
    break;
  default:
    break;
  }
}

static void warp_restart(MainLoopState *loop) {
  // Once the leader has done the race's laps under warp, the race starts again with the line-up
  // turned by one: the last entry moves to the front and the others shift back one place.
  if (!loop->warp || loop->camera_mode == CAMERA_TITLE) return;
  if (leader_laps_completed() < race_finish_lap_count()) return;
  int last = race_lineup[RACE_LINEUP_SLOTS - 1];
  memmove(race_lineup + 1, race_lineup, sizeof(int) * (RACE_LINEUP_SLOTS - 1));
  race_lineup[0] = last;
  // The time limit is handed over in ticks: 8 minutes make 8 * 60 * 128 = 61440.
  race_reset(race_lineup, 0, record.value, (int)(minutes.value * 60 / TICK_SECONDS),
             (int)laps.value, skill.value);
}

// Terrain that exists but has no tiles counts as no track.
static int track_loaded(void) { return terrain && terrain_tiles(terrain) > 0; }

static int offline(void) { return net_socket < 0; }

// ---------------------------------------------------------------------------
// Signals and shutdown
// ---------------------------------------------------------------------------

static void main_loop_on_signal(int) { main_loop_signalled = 1; }

void main_loop_catch_signals(void) {
  struct sigaction action;
  // Zeroed flags mean system calls are not restarted after a signal, so a blocking wait can return
  // early and let the loop notice the request.
  memset(&action, 0, sizeof action);
  action.sa_handler = main_loop_on_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// The order matters: the server is told while the socket is open, and results and lines are saved
// before the bikes are freed.
int main_loop_shutdown(MainLoopState *loop) {
  if (net_socket >= 0) net_disconnect();
  net_reset();
  series_record_result();
  if (track_dir) race_save_lines();
  startup_contacts_end();
  grix_log("Deallocating bikes\n");
  startup_bikes_free();
  grix_log("Finished deallocating bikes\n");
  demo_play_close();
  demo_record_stop();
  startup_simulation_end();

  GrixAxis **axes[] = {&loop->cursor_x_axis, &loop->cursor_y_axis};
  // Each pointer is cleared once its axis is closed, so nothing later can use or close it again.
  for (GrixAxis **axis : axes) {
    if (*axis) grix_axis_close(*axis);
    *axis = nullptr;
  }
  for (ControlBinding *binding : config_bindings) {
    if (binding->axis) grix_axis_close(binding->axis);
    binding->axis = nullptr;
  }
  game_sound_close(loop);
  video_record_end();
  startup_close_window();
  loop_window = nullptr;
  video_mode_fit_window();
  // Written after the window size has been settled, so the file gets the final values.
  config_save();
  udp_cleanup();
  return 0;
}

// ---------------------------------------------------------------------------
// The riders
// ---------------------------------------------------------------------------

static Rider *viewed_rider(void) {
  // A view slot outside the table gives null rather than a read past its ends.
  return view_slot >= 0 && view_slot < MAX_RIDERS ? rider_table[view_slot] : nullptr;
}

static int view_has_rider(void) { return viewed_rider() != nullptr; }

static int view_is_local(void) {
  return view_slot >= 0 && view_slot < MAX_RIDERS && rider_kinds[view_slot] == RIDER_KIND_LOCAL;
}

static void rider_dispatch(MainLoopState *loop) {
  // In a time trial with this setting on, backing up restarts the attempt. The rider is looked up
  // only afterwards, so a pointer from before the restart is never used.
  if (race_time_trial && loop->controls[CONTROL_BACK_UP] > 0.5f && time_trial_abort.value)
    race_restart_time_trial();
  Rider *rider = viewed_rider();
  if (!rider || !view_is_local()) return;
  RiderInputs in;
  // The clutch's present position is passed in because the limit on letting it out is measured
  // from it.
  main_loop_rider_inputs(loop->controls, rider_get_clutch(rider), &in);
  rider_set_steer(rider, in.steer);
  rider_set_front_brake(rider, in.front_brake);
  rider_set_rear_brake(rider, in.rear_brake);
  rider_set_throttle(rider, in.throttle);
  rider_set_dab(rider, in.dab);
  rider_set_back_up(rider, in.back_up);
  rider_set_lean(rider, in.lean);
  rider_set_clutch(rider, in.clutch);
  rider_shift(rider, in.shift);
}

// The leader's completed laps by the lap rule. A track without lap data
// has no laps to complete, so "--warp" never restarts its race.
static void log_local_position(void) {
  // Logs nothing unless the viewed slot is local and has a rider. The figures are those of the
  // bike's frame body.
  Rider *rider = viewed_rider();
  if (!rider || !view_is_local()) return;
  const dReal *p = dBodyGetPosition(rider->bodies[BODY_FRAME]);
  const dReal *v = dBodyGetLinearVel(rider->bodies[BODY_FRAME]);
  grix_log("Rider %d at %f %f %f moving %f %f %f on tick %d steer %f throttle %f roll %f\n",
           view_slot, (double)p[0], (double)p[1], (double)p[2], (double)v[0], (double)v[1],
           (double)v[2], race_tick, (double)rider->steer, (double)rider->throttle,
           (double)bike_roll_angle(rider->bodies[BODY_FRAME]));
}

static int leader_laps_completed(void) {
  if (race_order_count <= 0 || normal_lap_gate_count <= 0) return 0;
  // With 10 gates in the first lap and 12 in the others, 9 gates passed give 0 laps, 10 to 21 give
  // 1 and 22 give 2. The guard above also keeps the division from having a zero divisor.
  int gates = race_order[0].gates_passed;
  if (gates < first_lap_gate_count) return 0;
  return (gates - first_lap_gate_count) / normal_lap_gate_count + 1;
}

static int race_finish_lap_count(void) { return race_finish_lap; }

static void view_follow_order(int delta) {
  if (race_order_count <= 0) return;
  // A viewed slot that is not in the order starts just past the end, so a step either way lands on
  // the last rider. The ends do not wrap round.
  int index = race_order_count;
  for (int i = 0; i < race_order_count; i++)
    if (race_order[i].slot == view_slot) index = i;
  index += delta;
  if (index < 0) index = 0;
  if (index > race_order_count - 1) index = race_order_count - 1;
  Rider *rider = viewed_rider();
  int local = rider && view_is_local();
  // The view normally stays with one's own rider; spy is one of the things that release it.
  if (!local || (net_socket >= 0 && net_rider_slot == 40) || spy)
    view_slot = race_order[index].slot;
}

// After editing, every bike is set back onto the edited ground: lifted
// clear of it, then lowered a little onto it.
static void bikes_drop_on_ground(void) {
  // A bike buried this deep is left where it is rather than lifted forever.
  enum { LIFT_STEPS_MAX = 4096 };
  for (Rider *rider : rider_table) {
    if (!rider) continue;
    // A bike already clear of the ground is raised and lowered by the same amount and ends where
    // it was. One sunk 0.3 goes up 0.125, then 0.25, then down 0.125, and is left 0.05 into the
    // ground.
    bike_translate(rider, 0, 0.125f, 0);
    for (int i = 0; i < LIFT_STEPS_MAX && bike_collide_ground(rider); i++) {
      bike_translate(rider, 0, 0.25f, 0);
      // The collision test leaves contact joints behind; they are emptied after each lift so they
      // do not pile up or act on the bike in the next tick.
      dJointGroupEmpty(contact_group);
    }
    bike_translate(rider, 0, -0.125f, 0);
  }
  if (contact_group) dJointGroupEmpty(contact_group);
}
