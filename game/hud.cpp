/*
 * Draws the riding display and the text overlay with fixed-function OpenGL on the plane at
 * distance 1, where the view reaches view_half_width and view_half_height from its centre.
 * hud_draw paints the instruments, map and title for one slot; hud_draw_overlay adds the results
 * table, counters and recent console lines. Both open with hud_begin and must pop the matrix it
 * pushes. Positions, gaps and laps are worked out from race_order and the riders' gate ticks, with
 * 0 standing for an unknown gap or lap. The projection and hud_load_textures must come before the
 * first drawing.
 */
#include "game/hud.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "bike/bike_vec.h"
#include "bike/engine.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "game/camera.h"
#include "game/command_line.h"
#include "game/scene.h"
#include "gfx/font.h"
#include "gfx/model.h"
#include "gfx/shader.h"
#include "gfx/texture.h"
#include "menu/option.h"
#include "net/net.h"
#include "race/race.h"
#include "race/series.h"
#include "terrain/shading.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// hud_draw_overlay turns this into the frame rate and then zeroes it, so the longest frame has to
// be gathered anew for the next overlay.
double frame_time_max = 0;
int tach_texture;
int shifter_texture;
int pitboard_texture;

namespace {

constexpr float PI = (float)M_PI;
// The scales are fractions of the view's half height, so the instruments keep their shape and
// relative size at any window width.
constexpr float TACH_SCALE = 0.2334025f;
constexpr float LEAN_SCALE = 0.9336101f;
constexpr float MAP_SCALE = 0.4668050f;
constexpr float PIT_SCALE = 0.6227179f;
constexpr float TITLE_SECONDS = 3;

// Maxima of the render statistics since start.
int max_ground, max_model, max_billboards, max_decals, max_textures, max_shaders;

}  // namespace

// The console's "renderstats" command calls this, so the maxima then count from that moment.
void hud_reset_render_maxima(void) {
  max_ground = max_model = max_billboards = max_decals = max_textures = max_shaders = 0;
}

namespace {

// Null for an empty slot as well as for one out of range, so callers need only the one test.
Rider *slot_rider(int slot) {
  return slot >= 0 && slot < MAX_RIDERS ? rider_table[slot] : nullptr;
}

// v0 belongs to the top edge and v1 to the bottom one, because y grows upward here while v grows
// downward in the picture.
void textured_quad(int texture, float x0, float y0, float x1, float y1, float u0, float v0,
                   float u1, float v1) {
  glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
  glBegin(GL_QUADS);
  glTexCoord2f(u0, v1), glVertex2f(x0, y0);
  glTexCoord2f(u1, v1), glVertex2f(x1, y0);
  glTexCoord2f(u1, v0), glVertex2f(x1, y1);
  glTexCoord2f(u0, v0), glVertex2f(x0, y1);
  glEnd();
}

// Minutes, seconds and a fraction of a time truncated to milliseconds.
void split_time(float seconds, int *m, int *s, int *ms) {
  // 83.5 seconds give 83500 ms, split into 1 minute, 23 seconds and 500 ms. A negative time shows
  // as zero.
  long total = (long)(seconds * 1000);
  if (total < 0) total = 0;
  *m = (int)(total / 60000);
  *s = (int)(total / 1000 % 60);
  *ms = (int)(total % 1000);
}

void draw_text_at(float x, float y, float size, float r, float g, float b, float a,
                  const char *text, int shadow) {
  glPushMatrix();
  glTranslatef(x, y, 0);
  glScalef(size, size, 1);
  if (shadow)
    text_draw_shadow(r, g, b, a, text);
  else
    text_draw(r, g, b, a, text);
  glPopMatrix();
}

void draw_text_right(float x, float y, float size, float grey, const char *text) {
  draw_text_at(x - text_width(text) * size, y, size, grey, grey, grey, 1, text, 1);
}

void draw_text_centred(float x0, float x1, float y, float size, const char *text) {
  draw_text_at((x0 + x1) / 2 - text_width(text) * size / 2, y, size, 1, 1, 1, 1, text, 1);
}

void draw_tachometer(const Rider *r) {
  glPushMatrix();
  glTranslatef(view_half_width, -view_half_height, -1);
  float s = TACH_SCALE * view_half_height;
  glScalef(s, s, 1);
  // The dial spans -1 to 1, so this shift moves it in from the bottom right corner until its edges
  // touch those of the view.
  glTranslatef(-1, 1, 0);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glColor4f(1, 1, 1, 1);
  textured_quad(tach_texture, -1, -1, 1, 1, 0, 0, 1, 1);

  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glPushMatrix();
  float rpm = bike_rpm(r);
  // A rate that is not finite would spoil the rotation matrix, so the needle rests at 0.
  if (!std::isfinite(rpm)) rpm = 0;
  // Angles are turns from straight up, and positive rotation is anticlockwise: 0 rpm gives 135
  // degrees to the left, 8000 rpm points straight up, and 16000 rpm gives 135 degrees to the
  // right.
  glRotatef(-(rpm * 0.000046875f - 0.375f) * 360, 0, 0, 1);
  glColor4f(0.75f, 0, 0, 1);
  glBegin(GL_TRIANGLES);
  glVertex2f(0, 0.75f), glVertex2f(-0.1f, 0.25f), glVertex2f(0.1f, 0.25f);
  glEnd();
  glPopMatrix();

  glEnable(GL_BLEND);
  glEnable(GL_TEXTURE_2D);
  int g = rider_get_gear(r);
  if (g < 0) g = 0;
  // The picture holds 3 by 3 cells in reading order: gear 4 is column 1, row 1, so u and v are
  // both a third. The remainders keep any higher gear inside the picture.
  float u = (float)(g % 3) / 3, v = (float)((g / 3) % 3) / 3;
  glColor4f(1, 1, 1, 1);
  const float third = 1.0f / 3;
  textured_quad(shifter_texture, -third, -third, third, third, u, v, u + third, v + third);
  glPopMatrix();
}

void draw_lean(const Rider *r) {
  dBodyID frame = r->bodies[BODY_FRAME];
  V3 p = body_pos(frame);
  // Straight up serves as the ground's normal while no terrain is loaded.
  float normal[3] = {0, 1, 0};
  if (terrain && terrain->heights) terrain_normal_at(terrain, p.x, p.z, normal);
  // Seen from the frame, the normal gives the lean against the ground below and not against the
  // horizon, so a bike square to a banked slope shows no lean.
  V3 n = body_from_world(frame, v3_from(normal));
  float lean = std::atan2(n.x, n.y);
  glPushMatrix();
  glTranslatef(0, 0, -1);
  float s = LEAN_SCALE * view_half_height;
  glScalef(s, s, 1);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_TEXTURE_2D);
  // Red beyond 36 degrees, black up to there.
  int red = std::fabs(lean) > PI / 5;
  const float in[4] = {red ? 1.0f : 0.0f, 0, 0, 0};
  const float out[4] = {red ? 1.0f : 0.0f, 0, 0, 0.25f};
  // The wedge starts at the horizontal and is as wide as the lean: at 30 degrees it covers -60 to
  // -90 on the left, and at -30 it covers 90 to 60 on the right.
  if (lean >= 0)
    hud_draw_arc(lean - PI / 2, -PI / 2, 0.5f, 1, in, out);
  else
    hud_draw_arc(PI / 2, lean + PI / 2, 0.5f, 1, in, out);
  glPopMatrix();
}

void map_square(float x, float z, float half) {
  glVertex2f(x - half, z - half);
  glVertex2f(x + half, z - half);
  glVertex2f(x + half, z + half);
  glVertex2f(x - half, z + half);
}

void draw_map(void) {
  // Positions are divided by the extent below, so it must be positive; the negated test also turns
  // away a nan.
  if (!track_map_texture || !terrain || !(terrain->extent > 0)) return;
  float extent = terrain->extent;
  glPushMatrix();
  glTranslatef(view_half_width, view_half_height, -1);
  float s = MAP_SCALE * view_half_height;
  glScalef(s, s, 1);
  // Map coordinates from here on: x right and z down over the unit square.
  glTranslatef(-1, 0, 0);
  // Mirroring y reverses the winding of what is drawn from here on, so this relies on the culling
  // that hud_begin switched off.
  glScalef(1, -1, 1);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glColor4f(1, 1, 1, 1);
  glBindTexture(GL_TEXTURE_2D, (GLuint)track_map_texture);
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0), glVertex2f(0, 0);
  glTexCoord2f(0, 1), glVertex2f(0, 1);
  glTexCoord2f(1, 1), glVertex2f(1, 1);
  glTexCoord2f(1, 0), glVertex2f(1, 0);
  glEnd();
  glDisable(GL_TEXTURE_2D);
  auto where = [extent](const Rider *r, float *x, float *z) {
    V3 p = body_pos(r->bodies[BODY_FRAME]);
    *x = p.x / extent;
    *z = p.z / extent;
  };
  // A black square of twice the size goes under each marker as its rim. All rims come before the
  // coloured squares, or one rider's rim could cover another's marker.
  glColor4f(0, 0, 0, 1);
  glBegin(GL_QUADS);
  for (Rider *r : rider_table)
    if (r) {
      float x, z;
      where(r, &x, &z);
      map_square(x, z, 1.0f / 64);
    }
  // From last place to first, so the leader's green square lies on top in a crowd.
  for (int k = race_order_count - 1; k >= 0; k--) {
    Rider *r = slot_rider(race_order[k].slot);
    if (!r) continue;
    if (rider_check_finished(r))
      glColor4f(0.25f, 0.25f, 0.25f, 1);
    else if (k == 0)
      glColor4f(0, 1, 0, 1);
    else
      glColor4f(1, 1, 1, 1);
    float x, z;
    where(r, &x, &z);
    map_square(x, z, 1.0f / 128);
  }
  glEnd();
  Rider *followed = slot_rider(view_slot);
  if (followed) {
    float x, z;
    where(followed, &x, &z);
    // The frame's forward direction is its negative z axis.
    V3 f = -body_axis(followed->bodies[BODY_FRAME], 2);
    float l = std::sqrt(f.x * f.x + f.z * f.z);
    // A bike pointing straight up or down has no horizontal direction; the arrow then points along
    // -z, which is up on the map, and the division by zero is avoided.
    float fx = l > 0 ? f.x / l : 0, fz = l > 0 ? f.z / l : -1;
    // Local arrow coordinates: -z is forward, +x right.
    auto vertex = [&](float ax, float az) {
      // Turns the arrow into the direction of travel. Facing -z (fx 0, fz -1), a tip at az -1
      // lands at z - 1 and an ax of 1 at x + 1.
      glVertex2f(x + ax * -fz + -az * fx, z + ax * fx + -az * fz);
    };
    // A broad head and a narrow stem that share the tip. The larger black arrow drawn first leaves
    // an outline round the red one.
    auto arrow = [&](float tri, float stem_half, float stem_end, float stem_mid) {
      glBegin(GL_TRIANGLES);
      vertex(0, -tri), vertex(-tri, tri), vertex(tri, tri);
      vertex(0, -tri), vertex(-stem_half, stem_end), vertex(stem_half, stem_end);
      glEnd();
      (void)stem_mid;
    };
    glColor4f(0, 0, 0, 1);
    arrow(0.03515625f, 0.0234375f, 0.05859375f, 0);
    glColor4f(1, 0, 0, 1);
    arrow(0.0234375f, 0.01171875f, 0.046875f, 0);
  }
  glPopMatrix();
}

void draw_title(void) {
  float t = (float)(race_tick * TICK_SECONDS);
  // The title shows for the first three seconds of the tick count; the negated test also ends it
  // for a nan.
  if (!(t < TITLE_SECONDS)) return;
  char lines[2][128];
  int count = hud_title_lines(lines[0], lines[1]);
  // Opaque until 2 seconds, then fading over the last one: at 2.5 seconds alpha is 0.5.
  float alpha = clampf(TITLE_SECONDS - t, 0, 1);
  glPushMatrix();
  glTranslatef(0, 0, -1);
  glScalef(0.1f, 0.1f, 1);
  for (int i = 0; i < count; i++) {
    float w = text_width(lines[i]);
    draw_text_at(-w / 2, -(float)i, 1, 1, 1, 1, alpha, lines[i], 1);
  }
  glPopMatrix();
}

int time_trial_running(void) { return race_time_trial; }

}  // namespace

void hud_load_textures(void) {
  tach_texture = texture_load("!@tach.png");
  shifter_texture = texture_load("!@shifter.png");
  pitboard_texture = texture_load("!@pitboard.png");
}

// Leaves texturing and blending off whatever they were before; only the culling state is put back,
// so textured drawing afterwards has to enable its own.
void hud_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1) {
  // The corners go round clockwise: with face culling on (the loading screen
  // draws outside the HUD's own set-up) the quad would not be drawn at all.
  GLboolean culling = glIsEnabled(GL_CULL_FACE);
  if (culling) glDisable(GL_CULL_FACE);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glColor4f(r, g, b, a);
  glBegin(GL_QUADS);
  glVertex3f(x0, y0, 0), glVertex3f(x0, y1, 0), glVertex3f(x1, y1, 0), glVertex3f(x1, y0, 0);
  glEnd();
  glDisable(GL_BLEND);
  if (culling) glEnable(GL_CULL_FACE);
}

// Angles start at straight up and grow toward +x, since sine gives x and cosine gives y. The two
// colours blend from the inner to the outer radius.
void hud_draw_arc(float a0, float a1, float r_in, float r_out, const float colour_in[4],
                  const float colour_out[4]) {
  // About 31 steps to a half turn: a quarter turn gives n = 15, hence 17 vertex pairs and 16
  // pieces. Even an empty arc has two pairs, so the division by n + 1 is never by zero.
  int n = (int)(std::fabs(a0 - a1) * 31 / PI);
  glBegin(GL_QUAD_STRIP);
  for (int i = 0; i < n + 2; i++) {
    float a = a0 + (a1 - a0) * (float)i / (float)(n + 1);
    float s = std::sin(a), c = std::cos(a);
    glColor4fv(colour_in);
    glVertex2f(r_in * s, r_in * c);
    glColor4fv(colour_out);
    glVertex2f(r_out * s, r_out * c);
  }
  glEnd();
}

// Counts from 0, so displays add 1. A slot that is not in the order gives race_order_count, which
// callers must test before using it as an index.
int hud_race_position(int slot) {
  for (int i = 0; i < race_order_count; i++)
    if (race_order[i].slot == slot) return i;
  return race_order_count;
}

// Seconds to the rider one place ahead, or for the leader to the second. The leader's gap is
// normally positive and everyone else's negative: passing the gate at tick 1000 against 900 gives
// -100 ticks.
float hud_gap(int slot) {
  if (race_order_count < 2) return 0;
  int p = hud_race_position(slot);
  if (p >= race_order_count) return 0;
  int other_index = p == 0 ? 1 : p - 1;
  const RaceOrderEntry &me = race_order[p], &other = race_order[other_index];
  Rider *a = slot_rider(me.slot), *b = slot_rider(other.slot);
  int mine, theirs;
  if (me.gates_passed == other.gates_passed) {
    mine = me.last_gate_tick;
    theirs = other.last_gate_tick;
  } else {
    if (!a || !b) return 0;
    // With unequal counts the two are compared at the last gate both have passed: for 12 and 10
    // gates that is index 9.
    int gate = (me.gates_passed < other.gates_passed ? me.gates_passed : other.gates_passed) - 1;
    if (gate < 0) return 0;
    mine = rider_get_gate_tick(a, gate);
    theirs = rider_get_gate_tick(b, gate);
  }
  // A tick below 1 means no usable time at that gate, and the gap shows as 0.
  if (mine < 1 || theirs < 1) return 0;
  return (float)((theirs - mine) * TICK_SECONDS);
}

// Lists the numbers of riders who are close behind on the track while a lap or more up, looking
// only at those placed ahead in the order. The size must be at least 1, as the text is emptied
// first.
void hud_blue_flag_text(int slot, char *out, int size) {
  out[0] = 0;
  if (race_order_count < 2 || normal_lap_gate_count <= 0) return;
  int pb = hud_race_position(slot);
  Rider *b = slot_rider(slot);
  if (pb >= race_order_count || !b) return;
  int gb = race_order[pb].gates_passed;
  int first = first_lap_gate_count, normal = normal_lap_gate_count;
  int b_last = race_order[pb].last_gate_tick;
  size_t used = 0;
  for (int k = 0; k < pb; k++) {
    int ga = race_order[k].gates_passed;
    // The slot's rider must have completed the first lap, whose gate count differs from that of
    // the later laps, and the other must have passed more gates.
    if (!(gb >= first && gb < ga)) continue;
    int laps_ahead = (ga - gb - 1) / normal;
    // Finds the gate where the other rider was last seen, as this rider passed it on an earlier
    // lap. With 10 gates a lap, 25 passed here and 33 there, laps_ahead is 0 and e is 22: the same
    // place as the other's index 32, one lap earlier. The result is always a gate this rider has
    // already passed.
    int e = ga - normal * laps_ahead - normal - 1;
    if (e < 0) continue;
    int tb = rider_get_gate_tick(b, e);
    int a_last = race_order[k].last_gate_tick;
    if (tb < 0 || a_last < tb) continue;
    // Skipped when this rider took more than 15 seconds from that gate to the last one passed.
    if ((b_last - tb) * TICK_SECONDS > 15) continue;
    // The other rider must have reached the gate less than 3 seconds after this one.
    if (!((a_last - tb) * TICK_SECONDS < 3)) continue;
    Rider *a = slot_rider(race_order[k].slot);
    if (!a) continue;
    int n = snprintf(out + used, (size_t)size - used, " %s ", rider_get_number(a));
    // Stops at the first number that does not fit. snprintf has then cut the text but still ended
    // it with a zero.
    if (n < 0 || used + (size_t)n >= (size_t)size) break;
    used += (size_t)n;
  }
}

int hud_best_lap(int slot) {
  Rider *r = slot_rider(slot);
  if (!r) return 0;
  int laps = rider_get_laps_completed(r);
  int best = 0;
  float best_time = 0;
  // Starts at lap 2, as the first lap runs from the gate drop. Times of 0 or less are passed over,
  // and of equal times the earlier lap stays the best.
  for (int n = 2; n <= laps; n++) {
    float t = rider_get_lap_time(r, n);
    if (t > 0 && (best == 0 || t < best_time)) {
      best = n;
      best_time = t;
    }
  }
  return best;
}

// Returns how many lines to draw. A series event needs one; otherwise the track name comes first
// and the race length second.
int hud_title_lines(char first[128], char second[128]) {
  const char *event = series_event_name();
  if (event) {
    snprintf(first, 128, "%s", event);
    second[0] = 0;
    return 1;
  }
  snprintf(first, 128, "%s", track_display_name ? track_display_name : "");
  if (race_duration < 1) {
    snprintf(second, 128, "%d laps", race_laps);
  } else {
    // Adding a half rounds to the nearest minute.
    int minutes_count = (int)(race_duration * TICK_SECONDS / 60 + 0.5);
    if (race_laps < 1)
      snprintf(second, 128, "%d minutes", minutes_count);
    else
      snprintf(second, 128, "%d minutes + %d laps", minutes_count, race_laps);
  }
  return 2;
}

float hud_last_lap_time(int slot) {
  Rider *r = slot_rider(slot);
  if (!r) return 0;
  // A time trial keeps its own lap times, so the slot only decides whether there is a rider at
  // all.
  if (time_trial_running()) return (float)(time_trial_last * TICK_SECONDS);
  // The first lap starts at the gate drop, not at a lap line: it is never
  // shown as a last lap.
  int laps = rider_get_laps_completed(r);
  return laps >= 2 ? rider_get_lap_time(r, laps) : 0;
}

void hud_draw_rider_panel(int slot) {
  Rider *r = slot_rider(slot);
  if (!r) return;
  int p = hud_race_position(slot);
  int laps = rider_get_laps_completed(r);
  glPushMatrix();
  glTranslatef(-view_half_width, -view_half_height, -1);
  float s = PIT_SCALE * view_half_height;
  glScalef(s, s, 1);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glColor4f(1, 1, 1, 1);
  // Cuts the same band out of the picture as it fills on the panel: v 0.1875 is y 0.8125 and v
  // 0.875 is y 0.125. Panel places can thus be read straight off the picture.
  textured_quad(pitboard_texture, 0, 0.125f, 1, 0.8125f, 0, 0.1875f, 1, 0.875f);

  char text[64];
  glPushMatrix();
  glTranslatef(0.37109375f, 0.6796875f, 0);
  glScalef(0.0703125f, 0.0703125f, 1);
  text_draw(0, 0, 0, 1, rider_get_number(r));
  // The moves add up from line to line, each in the text units in force at that point, so changing
  // one shifts all the lines after it.
  glTranslatef(0, -2, 0);
  glScalef(1.25f, 1.25f, 1);
  if (time_trial_running())
    snprintf(text, sizeof text, "P%d", p + 1);
  else
    snprintf(text, sizeof text, "L%d P%d", laps + 1, p + 1);
  text_draw(0, 0, 0, 1, text);
  glTranslatef(0, -1, 0);
  snprintf(text, sizeof text, "%+.1f ", hud_gap(slot));
  text_draw(0, 0, 0, 1, text);
  float last = hud_last_lap_time(slot);
  int best_lap = hud_best_lap(slot);
  float best = time_trial_running() ? (float)(time_trial_best * TICK_SECONDS)
               : best_lap          ? rider_get_lap_time(r, best_lap)
                                   : 0;
  glTranslatef(-2, -1, 0);
  int m, sec, ms;
  if (last > 0) {
    split_time(last, &m, &sec, &ms);
    snprintf(text, sizeof text, "Last - %d:%02d.%d ", m, sec, ms / 100);
    text_draw(0, 0, 0, 1, text);
  }
  // Done whether or not the last lap was drawn, so the best lap keeps its row.
  glTranslatef(0, -1, 0);
  if (best > 0) {
    split_time(best, &m, &sec, &ms);
    snprintf(text, sizeof text, "Best - %d:%02d.%d", m, sec, ms / 100);
    text_draw(0, 0, 0, 1, text);
  }
  glPopMatrix();
  glPopMatrix();

  char flag[256];
  hud_blue_flag_text(slot, flag, sizeof flag);
  // Drawn after both pops because the strip is laid out from the view's corner and not in panel
  // units. It spans the full width at the bottom.
  if (flag[0]) {
    float line = view_half_height / 15;
    glPushMatrix();
    glTranslatef(-view_half_width, -view_half_height, -1);
    hud_fill_rect(0, 0.5f, 1, 0.5f, 0, 0, 2 * view_half_width, line);
    glScalef(line, line, 1);
    float w = text_width(flag);
    // Text units are now one strip height, so the half width divided by that height is the middle
    // of the strip.
    draw_text_at(view_half_width / line - w / 2, 0, 1, 1, 1, 1, 1, flag, 0);
    glPopMatrix();
  }
}

// Screen-space drawing over the scene: a fresh model-view matrix (popped by
// the caller) and none of the scene's depth, light, fog or culling.
static void hud_begin() {
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_FOG);
  glDisable(GL_CULL_FACE);
}

void hud_draw(int slot) {
  hud_begin();
  // Lets the current colour tint the textures, which the text and instruments depend on.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  Rider *r = slot_rider(slot);
  if (r) {
    draw_tachometer(r);
    hud_draw_rider_panel(slot);
    if (lean_indicator.value) draw_lean(r);
  }
  // The map and title need no rider and are drawn for an empty slot too.
  draw_map();
  draw_title();
  // Depth testing and culling come back on, but lighting, alpha testing and fog stay off for later
  // drawing to enable.
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glPopMatrix();
}

void hud_draw_overlay(int slot) {
  hud_begin();
  float h = 0.04f * view_half_height;
  // One unit is one text line, 4 percent of the half height, so 50 lines fill the view. The origin
  // is the first line at the top left.
  glTranslatef(-view_half_width, view_half_height - h, -1);
  glScalef(h, h, 1);
  float x = 0, y = 0;
  char text[160];

  Rider *leader = race_order_count > 0 ? slot_rider(race_order[0].slot) : nullptr;
  if (leader && rider_check_finished(leader)) {
    // Until the results are final the running order is listed; afterwards the results are, whose
    // ticks may include penalties.
    const RaceOrderEntry *list = race_final ? race_results : race_order;
    int count = race_final ? race_results_count : race_order_count;
    glPushMatrix();
    glTranslatef(0.25f, -0.25f, 0);
    hud_fill_rect(0, 0, 0, 0.25f, 0, 1, 17, -0.5f);
    draw_text_centred(0, 17, 0, 1, race_final ? "Final Results" : "Unofficial Results");
    const char *heads[5] = {"No.", "Lap", "Gap", "Best Time", "BLap"};
    const float columns[6] = {0, 4, 8.5f, 19, 29, 34};
    // The headings are half size and their columns are given in those smaller units, so halving
    // turns 34 into the table's width of 17.
    for (int c = 0; c < 5; c++)
      draw_text_centred(columns[c] / 2, columns[c + 1] / 2, -1, 0.5f, heads[c]);
    float row = -1.5f;
    int drawn = 0;
    const RaceOrderEntry *before = nullptr;
    for (int k = 0; k < count; k++) {
      Rider *r = slot_rider(list[k].slot);
      if (!r || !rider_check_finished(r)) continue;
      row -= 1;
      // Counts the rows drawn and not k, so the stripes still alternate when unfinished riders are
      // skipped.
      if (drawn++ % 2 == 1) {
        glPushMatrix();
        glTranslatef(0, row, 0);
        hud_fill_rect(1, 1, 1, 0.25f, 0, 1, 17, 0);
        glPopMatrix();
      }
      float grey = list[k].slot == slot ? 1.0f : 0.75f;
      snprintf(text, sizeof text, "%3s", rider_get_number(r));
      draw_text_right(2, row, 1, grey, text);
      // The first lap has its own gate count: with 12 gates and then 10 a lap, 11 gates give 0
      // laps, 12 give 1 and 22 give 2.
      int laps_done = list[k].gates_passed < first_lap_gate_count || normal_lap_gate_count <= 0
                          ? 0
                          : (list[k].gates_passed - first_lap_gate_count) /
                                    normal_lap_gate_count +
                                1;
      snprintf(text, sizeof text, "L%d", laps_done);
      draw_text_right(4.25f, row, 1, grey, text);
      float gap = 0;
      // The gap is to the row above. With equal gates the list's own ticks are used, so a time
      // penalty shows in it; otherwise both riders are timed at this rider's last listed gate.
      if (before && before->gates_passed == list[k].gates_passed)
        gap = (float)((list[k].last_gate_tick - before->last_gate_tick) * TICK_SECONDS);
      else if (before) {
        Rider *a = slot_rider(before->slot);
        int gate = list[k].gates_passed - 1;
        if (a && gate >= 0) {
          int ta = rider_get_gate_tick(a, gate), tb = rider_get_gate_tick(r, gate);
          if (ta >= 1 && tb >= 1) gap = (float)((tb - ta) * TICK_SECONDS);
        }
      }
      if (gap < 0) gap = -gap;
      snprintf(text, sizeof text, "%7.3f", gap);
      draw_text_right(9, row, 1, grey, text);
      int best = hud_best_lap(list[k].slot);
      int m, s, ms;
      split_time(best ? rider_get_lap_time(r, best) : 0, &m, &s, &ms);
      snprintf(text, sizeof text, "%d:%02d.%03d", m, s, ms);
      draw_text_right(14.5f, row, 1, grey, text);
      snprintf(text, sizeof text, "(%d)", best);
      draw_text_right(17, row, 1, grey, text);
      before = &list[k];
    }
    if (race_final && count > 0) {
      row -= 1;
      int m, s, ms;
      split_time((float)((list[0].last_gate_tick - race_start_tick) * TICK_SECONDS), &m, &s, &ms);
      snprintf(text, sizeof text, "Total Race Time: %d:%02d.%03d", m, s, ms);
      draw_text_at(0, row, 1, 0.75f, 0.75f, 0.75f, 1, text, 1);
      row -= 2;
      for (int k = 0; k < count; k++) {
        Rider *r = slot_rider(list[k].slot);
        if (!r) continue;
        int gates = rider_get_gates_passed(r);
        int actual = gates > 0 ? rider_get_gate_tick(r, gates - 1) : -1;
        // A penalty shows as a listed tick later than the one at which the rider really passed the
        // last gate. The difference is the time added, and laps missing from the entry are named
        // as well.
        if (actual < 0 || actual >= list[k].last_gate_tick) continue;
        int laps_real = rider_get_laps_completed(r);
        int laps_entry = list[k].gates_passed < first_lap_gate_count || normal_lap_gate_count <= 0
                             ? 0
                             : (list[k].gates_passed - first_lap_gate_count) /
                                       normal_lap_gate_count +
                                   1;
        int lost = laps_real - laps_entry;
        int used = snprintf(text, sizeof text, "%3s penalized ", rider_get_number(r));
        if (lost > 0)
          used += snprintf(text + used, sizeof text - (size_t)used, "%d %s ", lost,
                           lost == 1 ? "lap" : "laps");
        snprintf(text + used, sizeof text - (size_t)used, "%.2f seconds for cutting track",
                 (list[k].last_gate_tick - actual) * TICK_SECONDS);
        draw_text_at(0, row, 0.5f, 1, 0, 0, 1, text, 1);
        row -= 0.5f;
      }
    }
    glPopMatrix();
    // The table ends at 17.25, so the lines below move to its right.
    x = 17.5f;
  }

  // Each call moves down one line, so a counter that is switched off leaves no gap.
  auto line = [&](const char *t) {
    draw_text_at(x, y, 1, 1, 1, 1, 1, t, 1);
    y -= 1;
  };
  // Based on the longest frame, so a single stutter shows: 0.02 seconds give 50. The maximum is
  // cleared even while the rate is hidden.
  int fps = frame_time_max > 0 ? (int)(1 / frame_time_max) : 0;
  frame_time_max = 0;
  if (draw_fps) {
    snprintf(text, sizeof text, "FPS - %d", fps);
    line(text);
  }
  if (draw_time) {
    int ticks = race_tick - race_start_tick;
    if (ticks < 0) ticks = 0;
    int m, s, ms;
    split_time((float)(ticks * TICK_SECONDS), &m, &s, &ms);
    snprintf(text, sizeof text, "Time - %d:%02d.%d ", m, s, ms / 100);
    line(text);
  }
  // The slot is an index into net_ping, so it must be tested before the line is built.
  if (draw_ping && net_socket >= 0 && net_client_slot < NET_NO_SLOT) {
    snprintf(text, sizeof text, "Ping - %dms (%dms offset)",
             (int)(net_ping[net_client_slot] * TICK_SECONDS * 1000),
             (int)((net_tick_estimate - race_tick) * TICK_SECONDS * 1000));
    line(text);
  }
  if (draw_render_stats) {
    int ground = terrain ? terrain->polygons_drawn : 0;
    int decals = terrain ? terrain->decals_drawn : 0;
    struct Stat {
      const char *label;
      int value;
      int *max;
    } stats[] = {{"Ground polygons", ground, &max_ground},
                 {"Model polygons", model_triangles_drawn, &max_model},
                 {"Billboards", billboards_drawn, &max_billboards},
                 {"Decals", decals, &max_decals},
                 {"Texture Changes", texture_changes, &max_textures},
                 {"Shader Changes", shader_changes, &max_shaders}};
    for (Stat &st : stats) {
      // The maxima only grow while the statistics are shown.
      if (st.value > *st.max) *st.max = st.value;
      snprintf(text, sizeof text, "%s - %d max=%d", st.label, st.value, *st.max);
      line(text);
    }
  }
  int recent = console_recent_count;
  if (recent > CONSOLE_RECENT_MAX) recent = CONSOLE_RECENT_MAX;
  for (int i = recent; i > 0; i--) {
    // The lines form a ring, and the index can fall below zero. In a ring of 100 with console_next
    // at 2, i = 5 gives -3 and then 97. Counting i down puts the oldest line on top.
    int index = ((console_next - i) % CONSOLE_LINES + CONSOLE_LINES) % CONSOLE_LINES;
    line(console_lines[index]);
  }
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glPopMatrix();
}
