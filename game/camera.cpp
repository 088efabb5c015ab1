/*
 * Sets the perspective projection and turns the view from a body, the chase view and the free view
 * into an eye point and a rotation for scene_draw. The half extents stored by
 * camera_set_projection also lay out the overlay and the loading screen, so it has to run before
 * them. camera_move advances the chase and free state by one tick, and the drawing functions read
 * that state. Rotations hold right, up and back as columns of a matrix stored row by row. A
 * smoothed ground height keeps the chase and free cameras above the terrain.
 */
#include "game/camera.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "base/console.h"
#include "bike/bike_vec.h"
#include "bike/rider.h"
#include "game/command_line.h"
#include "game/hud.h"
#include "game/main_loop.h"
#include "game/scene.h"
#include "gfx/font.h"
#include "gfx/texture.h"
#include "menu/option.h"
#include "platform/grix.h"
#include "terrain/terrain.h"

// Half the view's size at distance 1 from the eye, which is why flat screens are drawn at z = -1.
// Both are zero until camera_set_projection has run.
float view_half_width = 0;
float view_half_height = 0;
float camera_velocity[3];
float free_camera_position[3];
// Angles are in radians. At yaw 0 and pitch 0 the camera looks along +z; a positive yaw turns it
// towards +x and a positive pitch upwards.
float free_camera_yaw;
float free_camera_pitch;
float free_camera_yaw_rate;
float free_camera_pitch_rate;
float free_camera_speed;
const char *const game_build_label = "Rutvale 1.0";

namespace {

constexpr float PI = (float)M_PI;
constexpr float CHASE_LOCAL_DISTANCE = 10;
constexpr float CHASE_LOCAL_HEIGHT = 5;
constexpr float CHASE_CLEARANCE = 5;
constexpr float FREE_CLEARANCE = 2;
constexpr float CAMERA_GROUND_RADIUS = 10;

float wrap_angle(float a) {
  // An infinite angle would keep the loops below running for ever. Finite ones end up between -PI
  // and PI: 3.5 becomes about -2.78.
  if (!std::isfinite(a)) return 0;
  while (a > PI) a -= 2 * PI;
  while (a < -PI) a += 2 * PI;
  return a;
}

// A unit vector, or the fallback when there is no direction at all (a
// camera straight above its target, a zero view direction).
V3 unit_or(V3 v, V3 fallback) {
  float l = v3_len(v);
  // The comparison is negated so that a NaN length takes the fallback as well.
  if (!(l > 1e-9f) || !std::isfinite(l)) return fallback;
  return v * (1 / l);
}

void store_columns(float rotation[9], V3 right, V3 up, V3 back) {
  const V3 c[3] = {right, up, back};
  for (int i = 0; i < 3; i++) {
    rotation[i] = c[i].x;
    rotation[3 + i] = c[i].y;
    rotation[6 + i] = c[i].z;
  }
}

// Null when the view slot is outside the table or its entry is empty. The callers have to check
// for it.
Rider *viewed_rider() {
  return view_slot >= 0 && view_slot < MAX_RIDERS ? rider_table[view_slot] : nullptr;
}

// Toward 0 by `amount`, never past it.
float toward_zero(float v, float amount) {
  if (v > 0) return v > amount ? v - amount : 0;
  return v < -amount ? v + amount : 0;
}

}  // namespace

void camera_set_projection(float w, float h) {
  glViewport(0, 0, (GLsizei)w, (GLsizei)h);
  // Half the field of view, in radians. The angle is the horizontal one at 4:3: 90 degrees give a
  // half width of 1 and a half height of 0.75.
  float a = (float)fov.value * PI / 360;
  // An empty window would divide by zero below, so the proportions fall back to 4:3. The viewport
  // above has already been given the real size.
  if (!(w > 0) || !(h > 0)) w = 4, h = 3;
  // Wider windows keep the 4:3 height and show more at the sides; narrower ones keep the width and
  // show more above and below. At 90 degrees, 16:9 gives 1.33 by 0.75.
  if (w / h > 4.0f / 3) {
    view_half_height = std::tan(a) * 0.75f;
    view_half_width = (w / h) * view_half_height;
  } else {
    view_half_width = std::tan(a);
    view_half_height = (h / w) * view_half_width;
  }
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // The half extents are for distance 1, while glFrustum wants them on the near plane, hence the
  // factor.
  glFrustum(-view_half_width * CAMERA_NEAR, view_half_width * CAMERA_NEAR,
            -view_half_height * CAMERA_NEAR, view_half_height * CAMERA_NEAR, CAMERA_NEAR,
            CAMERA_FAR);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}

// Pushes a matrix that the caller has to pop. Units run across the largest centred 4:3 area from
// its upper left corner, with y upwards, so positions down the screen are negative.
void hud_overlay_begin(float units, float x, float y, float origin[2], float scale[2]) {
  glPushMatrix();
  glLoadIdentity();
  float hw = view_half_width, hh = view_half_height;
  float ox, oy, sx, sy;
  if (hw > hh * 4 / 3) {
    glTranslatef(-hh * 4 / 3, hh, -1);
    float s = 2 * hh / units;
    glScalef(s, s, 1);
    // The origin also counts the side margin, in overlay units. At 1280 by 720 with 480 units the
    // margin is 106.67 units, which at 1.5 pixels each is 160 pixels. The y scale is negative
    // because pixel rows run downwards.
    ox = x + (hw - hh * 4 / 3) * units / (2 * hh);
    oy = y;
    sx = viewport_height / units;
    sy = -viewport_height / units;
  } else {
    glTranslatef(-hw, hw * 0.75f, -1);
    float s = 1.5f * hw / units;
    glScalef(s, s, 1);
    ox = x;
    oy = y - (hh - 0.75f * hw) * (4.0f / 3) * units / (2 * hw);
    sx = viewport_width / (4.0f / 3 * units);
    sy = -viewport_width / (4.0f / 3 * units);
  }
  glTranslatef(x, y, 0);
  if (origin) origin[0] = ox, origin[1] = oy;
  if (scale) scale[0] = sx, scale[1] = sy;
}

void scene_draw_from_body(dBodyID body, int hidden_slot) {
  if (!body) return;
  float t = (float)first_person_height.value;
  // The height setting slides the eye in a straight line between two points in the body's frame: 0
  // gives the lower front one, 1 the upper rear one. It is not clamped here.
  V3 offset = v3(0, 0.5f, -0.4f) + (v3(0, 1.0583830f, -1.1933695f) - v3(0, 0.5f, -0.4f)) * t;
  V3 eye = body_point(body, offset);
  float rotation[9];
  body_basis(body, rotation);
  float angle = (float)first_person_angle.value * PI / 180;
  float c = std::cos(angle), s = std::sin(angle);
  // Turns the up and back columns about the right axis, so a positive angle looks further down.
  // Both old values are copied first, since each new one needs both.
  for (int row = 0; row < 3; row++) {
    float up = rotation[3 * row + 1], back = rotation[3 * row + 2];
    rotation[3 * row + 1] = up * c - back * s;
    rotation[3 * row + 2] = up * s + back * c;
  }
  // Has to be stored before scene_draw, so that the scene is drawn with the body's velocity in
  // camera_velocity.
  v3_store(camera_velocity, body_lvel(body));
  float e[3];
  v3_store(e, eye);
  scene_draw(e, rotation, hidden_slot);
}

// Leaves eye and rotation untouched when no rider is viewed. Local riders get a camera behind
// their heading or travel; others use the yaw, distance and height that camera_move adjusts.
void camera_chase_pose(const MainLoopState *loop, float eye[3], float rotation[9]) {
  Rider *r = viewed_rider();
  if (!r) return;
  dBodyID frame = r->bodies[BODY_FRAME];
  V3 target = body_point(frame, v3_from(loop->chase_center));
  float distance, height;
  V3 offset;
  if (view_slot >= 0 && view_slot < MAX_RIDERS && rider_kinds[view_slot] == RIDER_KIND_LOCAL) {
    distance = CHASE_LOCAL_DISTANCE;
    height = CHASE_LOCAL_HEIGHT;
    V3 d = -body_axis(frame, 2);
    d.y = 0;
    if (!rigid_camera.value) {
      V3 v = body_lvel(frame);
      v.y = 0;
      float s = v3_len(v);
      // Below a speed of 10 the camera follows the bike's heading, from 30 on its travel, and at
      // 20 half of each is added. The mix is not of unit length, so it is normalised later.
      if (s < 30)
        d = d + (v - d) * clampf((s - 10) * 0.05f, 0, 1);
      else
        d = v;
    }
    offset = -d;
  } else {
    distance = loop->chase_distance;
    height = loop->chase_height;
    offset = v3(std::sin(loop->chase_yaw), 0, std::cos(loop->chase_yaw));
  }
  // A bike pointing straight up (or at rest facing nowhere) still leaves the
  // camera somewhere behind it.
  V3 along = unit_or(offset, v3(0, 0, 1));
  V3 camera = target + along * distance;
  float ground = terrain ? camera_ground_height(terrain, camera.x, camera.z, CAMERA_GROUND_RADIUS)
                         : 0;
  // The larger of two heights wins. With the target at 2 and a height of 5 the camera would be at
  // 7, but ground at 4 lifts it to 9.
  camera.y = std::fmax(target.y + height, ground + CHASE_CLEARANCE);
  V3 back = camera - target;
  // Right is taken level, so the camera does not roll. It and up are built from the unnormalised
  // back, as they need just its direction; back is normalised last.
  V3 right = unit_or(v3(back.z, 0, -back.x), v3(1, 0, 0));
  V3 up = unit_or(v3_cross(back, right), v3(0, 1, 0));
  back = unit_or(back, v3(0, 0, 1));
  v3_store(eye, camera);
  store_columns(rotation, right, up, back);
}

void camera_draw_chase(MainLoopState *loop) {
  Rider *r = viewed_rider();
  if (!r) return;
  float eye[3], rotation[9];
  camera_chase_pose(loop, eye, rotation);
  // The scene is drawn with a zero camera velocity, and the bike's own velocity is stored once
  // scene_draw has returned.
  camera_velocity[0] = camera_velocity[1] = camera_velocity[2] = 0;
  scene_draw(eye, rotation, -1);
  v3_store(camera_velocity, body_lvel(r->bodies[BODY_FRAME]));
}

void camera_free_rotation(float yaw, float pitch, float rotation[9]) {
  // sp and cp belong to the yaw, st and ct to the pitch. The three columns come out as
  // perpendicular unit vectors, so no normalising is needed.
  float sp = std::sin(yaw), cp = std::cos(yaw), st = std::sin(pitch), ct = std::cos(pitch);
  store_columns(rotation, v3(-cp, 0, sp), v3(-sp * st, ct, -cp * st), v3(-sp * ct, -st, -cp * ct));
}

void camera_draw_free(MainLoopState *) {
  float rotation[9];
  camera_free_rotation(free_camera_yaw, free_camera_pitch, rotation);
  camera_velocity[0] = camera_velocity[1] = camera_velocity[2] = 0;
  scene_draw(free_camera_position, rotation, -1);
}

void camera_move(MainLoopState *loop, const float *controls) {
  const float dt = (float)TICK_SECONDS;
  float steer = controls[CONTROL_STEER];
  float throttle = controls[CONTROL_THROTTLE];
  float brake = controls[CONTROL_FRONT_BRAKE];
  float shift = controls[CONTROL_SHIFT];
  if (loop->camera_mode == CAMERA_CHASE) {
    // Full steering goes round the rider in 1024 calls. Yaw and distance change by fixed steps per
    // call, while the height below is scaled by the tick length.
    loop->chase_yaw = wrap_angle(loop->chase_yaw + steer * 2 * PI / 1024);
    if (throttle > 0.5f) {
      loop->chase_distance -= 1.0f / 64;
      if (loop->chase_distance < 0.25f) loop->chase_distance = 0.25f;
    }
    if (brake > 0.5f) loop->chase_distance += 1.0f / 64;
    loop->chase_height += dt * shift;
    return;
  }
  if (loop->camera_mode != CAMERA_FREE) return;

  float yaw_input, pitch_input;
  Rider *r = viewed_rider();
  // While this control is held the free camera turns to follow the viewed rider: its rates are the
  // target's angular speed plus a share of the remaining error. Otherwise the controls set the
  // rates directly.
  if (controls[CONTROL_DAB] > 0.125f && r) {
    dBodyID frame = r->bodies[BODY_FRAME];
    V3 p = body_pos(frame), v = body_lvel(frame), cam = v3_from(free_camera_position);
    V3 d0 = p - cam, d1 = p + v * dt - cam;
    float psi0 = std::atan2(d0.x, d0.z), psi1 = std::atan2(d1.x, d1.z);
    // Wrapping the difference keeps a crossing of PI small: from 3.1 to -3.1 is 0.083, not -6.2.
    // The bike stands still during a pause, so its velocity must not count then.
    float rate = loop->paused ? 0 : clampf(wrap_angle(psi1 - psi0) / dt, -2 * PI, 2 * PI);
    float e = wrap_angle(psi0 - free_camera_yaw);
    // When the bike is moving back towards where the camera points, its speed would turn the view
    // away from it, so the error term works alone.
    if ((rate > 0 && e < 0) || (rate < 0 && e > 0)) rate = 0;
    yaw_input = rate + clampf(e, -PI / 2, PI / 2);
    float th0 = std::atan2(d0.y, std::sqrt(d0.x * d0.x + d0.z * d0.z));
    float th1 = std::atan2(d1.y, std::sqrt(d1.x * d1.x + d1.z * d1.z));
    float q = loop->paused ? 0 : clampf((th1 - th0) / dt, -2 * PI, 2 * PI);
    float f = th0 - free_camera_pitch;
    if ((q > 0 && f < 0) || (q < 0 && f > 0)) q = 0;
    pitch_input = f * PI / 4 + q;
  } else {
    yaw_input = steer * 3 * PI / 8;
    pitch_input = shift * PI / 4;
  }
  // The rate moves towards the input by at most PI * dt per call and then stays on it, so turns
  // start and stop gradually.
  free_camera_yaw_rate = yaw_input + toward_zero(free_camera_yaw_rate - yaw_input, PI * dt);
  free_camera_pitch_rate =
      pitch_input + toward_zero(free_camera_pitch_rate - pitch_input, PI * dt);
  free_camera_yaw = wrap_angle(free_camera_yaw + free_camera_yaw_rate * dt);
  free_camera_pitch = clampf(free_camera_pitch + free_camera_pitch_rate * dt, -PI / 2, PI / 2);

  float &speed = free_camera_speed;
  // Drag takes 60 per second off the speed even under throttle, so it gains a net 20 per second.
  // Letting go brings it to rest without reversing it.
  if (throttle > 0.5f) speed = std::fmin(speed + 80 * dt, 100.0f);
  if (brake > 0.5f) speed = std::fmax(speed - 80 * dt, -100.0f);
  speed = toward_zero(speed, 60 * dt);
  if (std::fabs(speed) > 0.0001f) {
    float ct = std::cos(free_camera_pitch);
    free_camera_position[0] += speed * dt * std::sin(free_camera_yaw) * ct;
    free_camera_position[1] += speed * dt * std::sin(free_camera_pitch);
    free_camera_position[2] += speed * dt * std::cos(free_camera_yaw) * ct;
    // The floor is applied on ticks in which the camera moves, after the step, so flying into a
    // slope slides the camera up along it.
    if (terrain) {
      float floor = camera_ground_height(terrain, free_camera_position[0],
                                         free_camera_position[2], CAMERA_GROUND_RADIUS) +
                    FREE_CLEARANCE;
      if (free_camera_position[1] < floor) free_camera_position[1] = floor;
    }
  }
}

// Sets the position alone: the angles, their rates and the speed carry on as they were.
void camera_place_free(float x, float y, float z) {
  free_camera_position[0] = x;
  free_camera_position[1] = y;
  free_camera_position[2] = z;
}

void game_loading_screen(const char *message) {
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // With the depth test off, the layers cover one another in drawing order: black background,
  // title, message, build label. Just the depth test is switched back on at the end.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_ALPHA_TEST);
  glDisable(GL_LIGHTING);
  glDisable(GL_FOG);
  float hw = view_half_width, hh = view_half_height;
  glPushMatrix();
  glTranslatef(0, 0, -1);
  hud_fill_rect(0, 0, 0, 1, -hw, -hh, hw, hh);
  glPopMatrix();
  int title = texture_load("!@title.ppm");
  if (title) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, (GLuint)title);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glDisable(GL_BLEND);
    float s = hh / 2;
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1), glVertex3f(-s, -s, -1);
    glTexCoord2f(1, 1), glVertex3f(s, -s, -1);
    glTexCoord2f(1, 0), glVertex3f(s, s, -1);
    glTexCoord2f(0, 0), glVertex3f(-s, s, -1);
    glEnd();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  }
  if (message && message[0]) {
    grix_log("%s\n", message);
    float line = 2 * hh * 0.04f;
    glPushMatrix();
    glTranslatef(-hw, hh - line, -1);
    glScalef(line, line, 1);
    text_draw(1, 1, 1, 1, message);
    glPopMatrix();
  }
  float line = hh / 16;
  glPushMatrix();
  glTranslatef(hw, -hh, -1);
  glScalef(line, line, 1);
  // Moves left by the text's width after scaling, so the label ends at the right edge whatever its
  // length.
  glTranslatef(-text_width(game_build_label), 0, 0);
  text_draw_shadow(0.75f, 0.75f, 0.75f, 1, game_build_label);
  glPopMatrix();
  glEnable(GL_DEPTH_TEST);
}

// Averages the heights round (x, z), so the camera does not jump at single bumps. Samples within r
// count fully, and their weight falls to zero over one more cell: with r = 10 and cells of 4, a
// sample 12 away counts half. Without a usable terrain it returns 0.
float camera_ground_height(const Terrain *t, float x, float z, float r) {
  if (!t || !t->heights || !(t->cell_size > 0)) return 0;
  float c = t->cell_size;
  int n = t->samples;
  // Samples past the border repeat the nearest edge height, so the average also works beside the
  // field.
  auto clamp_index = [n](int i) { return i < 0 ? 0 : i >= n ? n - 1 : i; };
  // A point far outside the field still averages over a bounded block.
  float fx = clampf(x, -c * 4, (n + 3) * c), fz = clampf(z, -c * 4, (n + 3) * c);
  int i0 = (int)std::floor((fx - r) / c), i1 = (int)std::ceil((fx + r) / c);
  int j0 = (int)std::floor((fz - r) / c), j1 = (int)std::ceil((fz + r) / c);
  double sum = 0, weights = 0;
  for (int j = j0; j <= j1; j++)
    for (int i = i0; i <= i1; i++) {
      float e = std::hypot(i * c - x, j * c - z);
      float w = e < r ? 1 : e < r + c ? (r + c - e) / c : 0;
      if (w <= 0) continue;
      sum += w * t->heights[clamp_index(i) + clamp_index(j) * n];
      weights += w;
    }
  // Far outside the field the block was clamped but the distances were not, so no sample has any
  // weight. The height at the block's low corner, clamped into the field, then stands in and
  // avoids dividing by zero.
  if (weights <= 0) return t->heights[clamp_index(i0) + clamp_index(j0) * n];
  return (float)(sum / weights);
}
