/*
 * Draws a bike and its rider with fixed-function OpenGL, plus fragment shaders where present, from
 * the poses of the physics bodies. Rigid parts go through a pushed body matrix, while skinned ones
 * receive a joint pose built in world coordinates. bike_draw first settles the rider's lean, then
 * builds the poses, then makes a lit diffuse pass and an additive reflection pass over the same
 * parts. Texture binding assumes unit 0 is active between calls, so the helpers return to it after
 * touching units 1 and 2.
 */
#include "bike/bike_draw.h"

#include <GL/gl.h>

#include <cmath>

#include "base/settings.h"
#include "bike/bike_vec.h"
#include "bike/rider.h"
#include "bike/rider_pose.h"
#include "gfx/gl_ext.h"
#include "gfx/mesh.h"
#include "gfx/model.h"
#include "gfx/shader.h"
#include "terrain/lighting.h"

// Opacity of the diffuse pass: 1 covers the background, 0.5 mixes the parts half and half with
// what is already in the frame buffer.
float draw_alpha = 1.0f;

namespace {

// A chest this near the grips tips the upper body forward.
constexpr float LEAN_REACH = 1.25f;
// Share of the way from the body's y axis to its z axis at full lean. The blend 0.625 y + 0.375 z
// is a turn of atan(0.375 / 0.625), about 31 degrees.
constexpr float LEAN_TILT = 0.375f;

void active_unit(int unit) {
  if (gl_has_multitexture && gl_procs.glActiveTextureARB)
    gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
}

// Texture 0 switches texturing off on that unit. Without multitexture active_unit does nothing and
// the change would land on the current unit, so callers ask for units 1 and 2 only when fragment
// shaders are present.
void unit_texture(int unit, int texture) {
  active_unit(unit);
  if (texture) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
  } else {
    glDisable(GL_TEXTURE_2D);
  }
  active_unit(0);
}

void floats_of_body(dBodyID body, float rotation[9], float position[3]) {
  body_basis(body, rotation);
  v3_store(position, body_pos(body));
}

// One rigid part in its body's frame.
void draw_part(Mesh *model, dBodyID body, int reflective) {
  // A missing model or body draws nothing, so the diffuse pass can hand over optional parts
  // unchecked.
  if (!model || !body) return;
  float rotation[9], position[3];
  bike_gl_push_body(body, rotation, position);
  if (reflective)
    model_draw_reflective(model, camera_position, position, rotation);
  else
    model_draw(model, camera_position, position, rotation);
  glPopMatrix();
}

// The head model at its pose (rotation columns are its axes).
void draw_head(Mesh *model, const float position[3], const float rotation[9], int reflective) {
  GLfloat m[16] = {rotation[0], rotation[3], rotation[6], 0, rotation[1], rotation[4],
                   rotation[7], 0, rotation[2], rotation[5], rotation[8], 0,
                   position[0], position[1], position[2], 1};
  glPushMatrix();
  glMultMatrixf(m);
  if (reflective)
    model_draw_reflective(model, camera_position, position, rotation);
  else
    model_draw(model, camera_position, position, rotation);
  glPopMatrix();
}

// The skinned models are posed in world coordinates: drawn without a body
// transform, the body's pose only choosing the level of detail.
void draw_skinned(Mesh *model, const float position[3], const float rotation[9],
                  const RiderPose *pose, int reflective) {
  if (reflective)
    model_draw_reflective_skinned(model, camera_position, position, rotation,
                                  &rider_rest_joints[0][0], &pose->pivots[0][0],
                                  &pose->rotations[0][0], RIDER_REST_JOINTS);
  else
    model_draw_skinned(model, camera_position, position, rotation, &rider_rest_joints[0][0],
                       &pose->pivots[0][0], &pose->rotations[0][0], RIDER_REST_JOINTS);
}

// Binds the reflection shader and normal map at the first reflective part of a group, so a group
// without one costs no state change. It does not notice binds made elsewhere, so each group's
// parts must be drawn before another group binds.
struct ReflectGroup {
  int bound;
  void bind(int normal_map) {
    if (bound) return;
    bike_bind_reflection(normal_map);
    bound = 1;
  }
};

}  // namespace

// Leaves the matrix pushed: the caller must call glPopMatrix after drawing. Translation is
// multiplied in before rotation, so vertices are turned about the body's origin and then moved.
// The rotation and position are also handed back for the model calls.
void bike_gl_push_body(dBodyID body, float rotation[9], float position[3]) {
  floats_of_body(body, rotation, position);
  glPushMatrix();
  glTranslatef(position[0], position[1], position[2]);
  // The engine's rows become OpenGL's columns.
  GLfloat m[16] = {rotation[0], rotation[3], rotation[6], 0, rotation[1], rotation[4],
                   rotation[7], 0, rotation[2], rotation[5], rotation[8], 0,
                   0, 0, 0, 1};
  glMultMatrixf(m);
}

// A specular map counts only along with a normal map: with normal 0 and specular 7, both extra
// units are switched off and SHADER_LIT is chosen. Without fragment shaders only the diffuse
// texture is bound.
void bike_bind_textures(int texture, int normal_map, int specular_map) {
  if (gl_has_fragment_shader) {
    unit_texture(2, normal_map && specular_map ? specular_map : 0);
    unit_texture(1, normal_map);
    shader_use(normal_map && specular_map ? SHADER_NORM_SPEC_LIT
               : normal_map             ? SHADER_NORM_LIT
                                        : SHADER_LIT);
  }
  glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
}

// Touches only unit 1 and the shader, so the environment texture bound on unit 0 serves every
// group.
void bike_bind_reflection(int normal_map) {
  if (!gl_has_fragment_shader) return;
  unit_texture(1, normal_map);
  shader_use(normal_map ? SHADER_NORM_ENV : SHADER_ENV);
}

// Writes the rider body's own pose first, so the outputs are usable even when it returns 0 for no
// lean. With a lean it returns 1 and replaces them by a pose turned about the body's x axis.
int bike_draw_lean(const Rider *r, float rotation[9], float position[3]) {
  const BikeModel &m = r->model;
  dBodyID rider = r->bodies[BODY_RIDER];
  floats_of_body(rider, rotation, position);
  // Both points are taken at x = 0, so the distance runs between the middle of the shoulders and
  // the middle of the grips, each carried to world space by its own body.
  V3 chest = body_point(rider, v3(0, m.shoulder_points[0][1], m.shoulder_points[0][2]));
  V3 grip = body_point(r->bodies[BODY_FORK_UPPER], v3(0, m.grip_points[0][1], m.grip_points[0][2]));
  // The lean grows as the gap closes: none at 1.25 or more, half at 0.75, full at 0.25 or less.
  float f = clampf(LEAN_REACH - v3_len(chest - grip), 0, 1);
  if (!(f > 0)) return 0;
  V3 x = body_axis(rider, 0), y = body_axis(rider, 1), z = body_axis(rider, 2);
  V3 tipped = y + (z - y) * (LEAN_TILT * f);
  V3 nz = v3_cross(x, tipped);
  float l = v3_len(nz);
  // The negated test also catches a NaN length, leaving the unleaned pose in place instead of
  // dividing by it.
  if (!(l > 1e-6f)) return 0;
  nz = nz * (1 / l);
  V3 ny = v3_cross(nz, x);
  const V3 axes[3] = {x, ny, nz};
  for (int c = 0; c < 3; c++) {
    rotation[c] = axes[c].x;
    rotation[3 + c] = axes[c].y;
    rotation[6 + c] = axes[c].z;
  }
  // The left hip stays where it is.
  V3 hip_local = v3_from(m.hip_points[0]);
  V3 hip = body_point(rider, hip_local);
  // Solves position + rotation * hip_local = hip. For an upright body at the origin with the hip
  // at (0, -1, 0), full lean gives a position of about (0, -0.14, 0.51): the body moves forward
  // and the hip stays.
  V3 turned = x * hip_local.x + ny * hip_local.y + nz * hip_local.z;
  v3_store(position, hip - turned);
  return 1;
}

void bike_draw(Rider *r, int mode) {
  if (!r) return;
  // Views other than the outside one leave out the lower fork, swingarm and wheels, except while
  // the crash timer runs, when the whole bike is drawn.
  int skip = mode != BIKE_DRAW_OUTSIDE && r->crash_timer <= 0;
  dBodyID *b = r->bodies;
  float rider_rotation[9], rider_position[3];
  // The lean must be set before the body and head poses are built below, and it stays set until
  // the end of drawing.
  if (bike_draw_lean(r, rider_rotation, rider_position))
    rider_pose_set_lean(rider_position, rider_rotation);
  int draw_body = mode != BIKE_DRAW_NO_RIDER && r->rider_body_model;
  Mesh *body_model = mode == BIKE_DRAW_FIRST_PERSON && r->rider_body_fp_model
                         ? r->rider_body_fp_model
                         : r->rider_body_model;
  int draw_head_model = mode == BIKE_DRAW_OUTSIDE && r->head_model;
  RiderPose pose;
  float head_position[3], head_rotation[9];
  if (draw_body) rider_pose_build(r, &pose);
  if (draw_head_model) rider_pose_head(r, head_position, head_rotation);

  glEnable(GL_LIGHTING);
  GLfloat material[4] = {1, 1, 1, draw_alpha};
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, material);
  glColor4fv(material);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

  // Diffuse pass.
  bike_bind_textures(r->bike_texture, r->bike_normal_map, r->bike_specular_map);
  draw_part(r->frame_model, b[BODY_FRAME], 0);
  draw_part(r->fork_upper_model, b[BODY_FORK_UPPER], 0);
  if (!skip) {
    draw_part(r->fork_lower_model, b[BODY_FORK_LOWER], 0);
    draw_part(r->swingarm_model, b[BODY_SWINGARM], 0);
    bike_bind_textures(r->wheel_texture, r->wheel_normal_map, r->wheel_specular_map);
    draw_part(r->front_wheel_model, b[BODY_FRONT_WHEEL], 0);
    draw_part(r->rear_wheel_model, b[BODY_REAR_WHEEL], 0);
  }
  if (draw_body) {
    bike_bind_textures(r->rider_texture, r->rider_normal_map, r->rider_specular_map);
    draw_skinned(body_model, rider_position, rider_rotation, &pose, 0);
  }
  if (draw_head_model) {
    bike_bind_textures(r->head_texture, r->head_normal_map, r->head_specular_map);
    draw_head(r->head_model, head_position, head_rotation, 0);
  }
  // Zero maps also switch off the extra units left on by the part before, so the plates are lit
  // plainly.
  bike_bind_textures(r->number_texture, 0, 0);
  draw_part(r->front_plate_model, b[BODY_FORK_UPPER], 0);
  draw_part(r->side_plates_model, b[BODY_FRAME], 0);
  // The plate shares the body's joint pose, which is built only when there is a body model, hence
  // the test for both.
  if (mode == BIKE_DRAW_OUTSIDE && r->rider_plate_model && r->rider_body_model)
    draw_skinned(r->rider_plate_model, rider_position, rider_rotation, &pose, 0);

  // Reflective pass: the sky's environment added on top.
  glDisable(GL_LIGHTING);
  // Source and destination are summed, so reflections can only brighten the diffuse pass and black
  // adds nothing.
  glBlendFunc(GL_ONE, GL_ONE);
  if (gl_has_fragment_shader) unit_texture(2, 0);
  glBindTexture(GL_TEXTURE_2D, (GLuint)sky_env_texture);
  // Rejects null too, which lets the skipped parts stand as nullptr in the array below.
  auto reflective = [](Mesh *m) { return m && model_has_reflective(m); };
  ReflectGroup bike_group{0}, wheel_group{0}, plain_group{0};
  Mesh *bike_parts[4] = {r->frame_model, r->fork_upper_model, skip ? nullptr : r->fork_lower_model,
                         skip ? nullptr : r->swingarm_model};
  dBodyID bike_bodies[4] = {b[BODY_FRAME], b[BODY_FORK_UPPER], b[BODY_FORK_LOWER],
                            b[BODY_SWINGARM]};
  for (int i = 0; i < 4; i++)
    if (reflective(bike_parts[i])) {
      bike_group.bind(r->bike_normal_map);
      draw_part(bike_parts[i], bike_bodies[i], 1);
    }
  if (!skip) {
    Mesh *wheels[2] = {r->front_wheel_model, r->rear_wheel_model};
    dBodyID wheel_bodies[2] = {b[BODY_FRONT_WHEEL], b[BODY_REAR_WHEEL]};
    for (int i = 0; i < 2; i++)
      if (reflective(wheels[i])) {
        wheel_group.bind(r->wheel_normal_map);
        draw_part(wheels[i], wheel_bodies[i], 1);
      }
  }
  if (draw_body && reflective(body_model)) {
    plain_group.bind(0);
    draw_skinned(body_model, rider_position, rider_rotation, &pose, 1);
  }
  if (draw_head_model && reflective(r->head_model)) {
    plain_group.bind(0);
    draw_head(r->head_model, head_position, head_rotation, 1);
  }
  if (reflective(r->front_plate_model)) {
    plain_group.bind(0);
    draw_part(r->front_plate_model, b[BODY_FORK_UPPER], 1);
  }
  if (reflective(r->side_plates_model)) {
    plain_group.bind(0);
    draw_part(r->side_plates_model, b[BODY_FRAME], 1);
  }
  if (mode == BIKE_DRAW_OUTSIDE && r->rider_body_model && reflective(r->rider_plate_model)) {
    plain_group.bind(0);
    draw_skinned(r->rider_plate_model, rider_position, rider_rotation, &pose, 1);
  }
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // Unit 1 and the shader go back to plain state, or later fixed-function drawing would inherit
  // the reflection set-up.
  if (gl_has_fragment_shader) {
    unit_texture(1, 0);
    shader_use(SHADER_FIXED);
  }
  rider_pose_clear_lean();

  // The computer rider's line, for debugging.
  if (debug_level == 2 && r->autopilot_line.count > 0 && r->autopilot_line.data) {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glBegin(GL_QUADS);
    const float colour[3] = {1, 1, 0};
    for (int i = 0; i < r->autopilot_line.count; i++) {
      // Each sample starts with its world position.
      const float *sample =
          (const float *)((const char *)r->autopilot_line.data + (size_t)i * LINE_SAMPLE_SIZE);
      // The sample the autopilot is at stands out by a marker twice as thick.
      bike_draw_line_marker(sample, colour, i == r->autopilot_sample ? 0.25f : 0.125f);
    }
    glEnd();
    glEnable(GL_TEXTURE_2D);
  }
}

// Emits vertices only, so it must be called between glBegin(GL_QUADS) and glEnd. A black square 3
// wide lies between two coloured ones 2 wide, at h above and below, so from either side the colour
// shows with a black border of 0.5.
void bike_draw_line_marker(const float p[3], const float colour[3], float h) {
  auto square = [&](float half, float y, int both) {
    glVertex3f(p[0] - half, y, p[2] - half);
    glVertex3f(p[0] - half, y, p[2] + half);
    glVertex3f(p[0] + half, y, p[2] + half);
    glVertex3f(p[0] + half, y, p[2] - half);
    // The same corners in reverse order give the square a second face, visible from the other side
    // even with back-face culling on.
    if (both) {
      glVertex3f(p[0] + half, y, p[2] - half);
      glVertex3f(p[0] + half, y, p[2] + half);
      glVertex3f(p[0] - half, y, p[2] + half);
      glVertex3f(p[0] - half, y, p[2] - half);
    }
  };
  glColor3f(0, 0, 0);
  square(1.5f, p[1], 1);
  glColor3f(colour[0], colour[1], colour[2]);
  square(1.0f, p[1] + h, 1);
  square(1.0f, p[1] - h, 1);
}
