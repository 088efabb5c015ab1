// The start-up sequence. Its order is what the settings rely on: the lists
// the configuration file picks from exist before it is read, and the
// command line overrides the file for this run only.
#include "game/startup.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/console.h"
#include "base/file.h"
#include "base/mem.h"
#include "base/stream.h"
#include "bike/bike.h"
#include "bike/engine_sound.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "game/camera.h"
#include "game/hud.h"
#include "game/main_loop.h"
#include "game/screenshot.h"
#include "game/sound.h"
#include "game/track_list.h"
#include "game/video_mode.h"
#include "gfx/font.h"
#include "gfx/gl_ext.h"
#include "gfx/shader.h"
#include "gfx/texture.h"
#include "menu/config.h"
#include "menu/menu.h"
#include "menu/skin.h"
#include "menu/stability.h"
#include "platform/grix.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/series.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

GrixWindow *game_window;
int gl_fbo_detected;
int gl_shader_detected;

static const char *const navigation_key_names[NAVIGATION_KEY_COUNT] = {
    "up",          "down",        "left",         "right",   "enter",     "keypad enter",
    "esc",         "pause",       "cursor-left",  "cursor-right", "page up", "page down"};

// The bindings of the keys that act on the race rather than the rider.
static ControlBinding *const function_key_bindings[] = {
    &pause_key, &step_key, &rewind_key, &skip_key, &next_key, &prev_key, &console_key,
    &screenshot_key};

static void loading_frame(const char *message);
static void derive_graphics_settings(void);
static int open_window(MainLoopState *loop);
static void gl_setup(void);
static void bindings_resolve(MainLoopState *loop);
static void binding_resolve(ControlBinding *binding);

void startup_close_window(void) {
  GrixWindow *window = game_window;
  game_window = nullptr;
  if (window) grix_gl_close(window);
}

int startup_run(int argc, char **argv, MainLoopState *loop) {
  // 1. The rider controls are main's. (Standard output needs no mode of
  // its own: with "--record-video" it is the frames' alone, see below.)
  memcpy(loop->rider_controls, rider_control_table, sizeof loop->rider_controls);
  main_loop_catch_signals();
  // What the race set-up shows while it works, and where it puts the view.
  race_loading_screen = loading_frame;
  race_place_free_camera = camera_place_free;

  // 2. The game data; the digest of this build's archive is set by main.
  if (!file_find_game_data()) {
    grix_message_box("Problem starting Rutvale", "Can't find game data\n");
    return 1;
  }

  // 3.
  memset(server_name_hist, 0, sizeof server_name_hist);
  console_clear();

  // 4.-7.
  game_build_video_modes();
  config_apply_stability((int)stability.value);
  skin_lists_build_all();
  config_load();

  // 8.
  derive_graphics_settings();
  track_dir = nullptr;
  demo_track_dir = nullptr;

  // 9.
  int code = command_line_parse(argc, argv, loop);
  if (code != COMMAND_LINE_GO_ON) return code;
  if (net_server_name) track_dir = nullptr;
  if (loop->record_video && !video_record_begin()) loop->record_video = 0;

  // 10.-12.
  if (track_list_build() == 0) {
    fputs("No tracks found\n", stderr);
    return 1;
  }
  demo_list_build();
  series_load_all(track_dirs, track_count);

  // 13.
  int chosen = track_list_find(track_dir ? track_dir : "rabbithill");
  if (chosen >= 0) track_choice.value = chosen;

  // 14.-15.
  if (!open_window(loop)) {
    // The platform library has logged why; whoever started us sees this.
    fputs("Can't open a window\n", stderr);
    return 1;
  }
  game_sound_open(loop);

  // 16. The window may take a while to become drawable (a window manager
  // mapping it, a mode switch).
  GrixFrame *frame = nullptr;
  for (int tries = 0; tries < STARTUP_WAIT_TRIES && !main_loop_signalled; tries++) {
    frame = grix_frame_begin(game_window);
    if (frame) break;
    grix_sleep(0, 1000000 / 16);
  }
  if (!frame) {
    grix_log("No drawable frame; shutting down\n");
    return main_loop_shutdown(loop);
  }

  // 17.-19.
  gl_setup();
  font_init();
  hud_load_textures();
  texture_load("!@title.ppm");

  // 20.
  if (!grix_frame_end(game_window)) {
    grix_log("The first frame could not be shown; shutting down\n");
    return main_loop_shutdown(loop);
  }

  // 21.-24.
  bindings_resolve(loop);
  startup_simulation();
  terrain = &terrain_store;

  // 25.
  int use_demo_track = 0;
  if (demo_play_path && demo_play_open(demo_play_path)) {
    track_dir = demo_track_dir;
    use_demo_track = 1;
    demo_play_close();
  } else if (demo_play_path) {
    // Whoever named the file hears why it does not play, on the terminal
    // and on the message line over the title screen.
    fprintf(stderr, "Can't play replay '%s': %s\n", demo_play_path, demo_play_failure());
    console_printf("Can't play replay '%.400s': %s\n", demo_play_path, demo_play_failure());
  }

  // 26.-27. A named track starts with a computer rider in the first slot
  // (a replay with its own riders), and the main menu opens over it.
  startup_slots_clear(demo_play_path != nullptr);
  if (track_dir) {
    track_dir = nullptr;
    race_reset(race_lineup, use_demo_track, 0, 0, 1000, skill.value);
  }

  // 28.
  demo_play_path = nullptr;
  menu_current = net_server_name ? MENU_NONE : MENU_MAIN;
  viewport_width = xres;
  viewport_height = yres;
  loop->camera_mode = CAMERA_RIDER;
  loop->game_time = loop->sim_time = 0;
  loop->last_frame_time = main_loop_clock_real(game_window)->now();
  return STARTUP_GO_ON;
}

// A loading-screen frame, when there is a window to draw it in.
static void loading_frame(const char *message) {
  if (!game_window) return;
  GrixFrame *frame = grix_frame_begin(game_window);
  if (!frame) return;
  camera_set_projection((float)frame->width, (float)frame->height);
  game_loading_screen(message);
  grix_frame_end(game_window);
}

static void derive_graphics_settings(void) {
  auto clamp = [](double v, double low, double high) {
    return !(v >= low) ? low : v > high ? high : v;
  };
  // A slider at 0 would make every ground node split: 1 is the finest.
  ground_detail_factor = (float)(0.125 / (ground_detail.value < 1 ? 1 : ground_detail.value));
  ground_texture_level = (int)clamp(10 - ground_texture_detail.value, 0, 10);
  ground_texture_size = 32 << ground_texture_dim.value;
  double s = clamp(100 - model_detail.value, 0, 100) * 0.02;
  if (s > 1) s = s * s * s;
  lod_scale = (float)s;
  lod_bias = (float)(50 - 50 * clamp((model_detail.value - 10) * 0.05, 0, 1));
  model_texture_level = (int)clamp(10 - model_texture_detail.value, 0, 10);
  roost_frequency = (int)roost_density.value;
}

static int open_window(MainLoopState *loop) {
  int width, height, flags = loop->window_depth;
  video_mode_fit_window();
  if (video_mode.value == 1) {
    width = xres;
    height = yres;
  } else {
    width = video_mode_sizes[video_mode.value].width;
    height = video_mode_sizes[video_mode.value].height;
    flags |= GRIX_OPEN_FULLSCREEN;
  }
  game_window = grix_gl_open("Rutvale", width, height, flags, 0, 16, 0, 0);
  video_mode_current = video_mode.value;
  return game_window != nullptr;
}

static void gl_setup(void) {
  gl_init_extensions();
  grix_log("GL_VENDOR: %s\n", gl_vendor ? gl_vendor : "");
  grix_log("GL_RENDERER: %s\n", gl_renderer ? gl_renderer : "");
  grix_log("GL_VERSION: %s\n", gl_version ? gl_version : "");
  grix_log("GL_EXTENSIONS: %s\n", gl_extensions ? gl_extensions : "");
  gl_fbo_detected = gl_has_fbo;
  gl_shader_detected = gl_has_fragment_shader;
  if (!ground_mipmaps.value) gl_has_generate_mipmap = 0;
  if (!use_fbo.value) gl_has_fbo = 0;
  if (!use_shader.value) {
    gl_has_fragment_shader = 0;
    gl_has_vertex_shader = 0;
  } else if (gl_has_fragment_shader) {
    shader_init();
  }
  glClear(GL_DEPTH_BUFFER_BIT);
  glClearColor(0.196078f, 0.6f, 0.8f, 0);
  glEnable(GL_CULL_FACE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (fugly) glShadeModel(GL_FLAT);
}

static void bindings_resolve(MainLoopState *loop) {
  loop->cursor_x_axis = grix_axis_open(game_window, "cursor-x");
  loop->cursor_y_axis = grix_axis_open(game_window, "cursor-y");
  for (ControlMapping *m = loop->rider_controls; m->binding; m++) {
    binding_resolve(m->binding);
    m->value = 0;
  }
  for (ControlBinding *binding : function_key_bindings) binding_resolve(binding);
  for (int i = 0; i < NAVIGATION_KEY_COUNT; i++) {
    navigation_keys[i] = 0;
    grix_key_code(game_window, &navigation_keys[i], navigation_key_names[i]);
  }
}

static void binding_resolve(ControlBinding *binding) {
  // An empty key name binds nothing.
  if (binding->key_name && !binding->key_name[0]) {
    binding->key_code = 0;
  } else if (binding->key_name) {
    binding->key_code = 0;
    grix_key_code(game_window, &binding->key_code, binding->key_name);
  } else if (binding->axis_name) {
    binding->axis = grix_axis_open(game_window, binding->axis_name);
  }
}

// ---------------------------------------------------------------------------
// The simulation's share
// ---------------------------------------------------------------------------

void startup_simulation(void) {
  physics_create_world();
}

void startup_slots_clear(int replay_named) {
  for (int i = 0; i < MAX_RIDERS; i++) {
    rider_table[i] = nullptr;
    rider_kinds[i] = RIDER_KIND_REMOTE;
    race_lineup[i] = LINEUP_EMPTY;
  }
  race_order_count = 0;
  if (!replay_named) race_lineup[0] = LINEUP_ROBOT;
}

void startup_bikes_free(void) {
  for (int i = 0; i < MAX_RIDERS; i++) {
    engine_sound_free(i);
    bike_free(rider_table[i]);
    rider_table[i] = nullptr;
  }
  race_order_count = 0;
}

void startup_contacts_end(void) {
  if (contact_group) dJointGroupEmpty(contact_group);
}

void startup_simulation_end(void) {
  if (terrain) race_unload_track();
  if (physics_world) physics_shutdown();
}

dBodyID startup_view_body(void) {
  Rider *rider = view_slot >= 0 && view_slot < MAX_RIDERS ? rider_table[view_slot] : nullptr;
  return rider ? rider->bodies[BODY_RIDER] : nullptr;
}
