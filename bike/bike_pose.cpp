/*
 * Places, moves and freezes the seven bodies of a rig as one. bike_set_down shows the order the
 * steps need: bike_reset returns the rig to its reference pose, bike_rotate turns it about the
 * world origin, and only then does bike_translate carry it to its spot. Positions come from the
 * rider's own model copy plus mass_offset. The velocity pair shares saved_lvel and saved_avel, so
 * a restore needs an earlier save.
 */
#include "bike/bike_pose.h"

#include <cstring>

#include "base/grow_array.h"
#include "bike/contact.h"

// ODE keeps a body's position at its centre of mass, so the offset is added to the part's model
// position. BODY_FRAME has no case of its own and uses the initial frame_pos.
void bike_reference_position(const Rider *rider, int body, double out[3]) {
  const BikeModel *m = &rider->model;
  const float *p = m->frame_pos;
  switch (body) {
    case BODY_FRONT_WHEEL: p = m->front_wheel_geometry.pos; break;
    case BODY_REAR_WHEEL: p = m->rear_wheel_geometry.pos; break;
    case BODY_FORK_UPPER: p = m->fork_upper_pos; break;
    case BODY_FORK_LOWER: p = m->fork_lower_pos; break;
    case BODY_SWINGARM: p = m->swingarm_pos; break;
    case BODY_RIDER: p = m->rider_pos; break;
    default: break;
  }
  for (int k = 0; k < 3; k++) out[k] = (double)p[k] + rider->mass_offset[body][k];
}

// The order the rig is placed in, as it was built.
static const int PLACE_ORDER[RIDER_BODIES] = {BODY_FORK_UPPER, BODY_FORK_LOWER, BODY_SWINGARM,
                                              BODY_FRAME,      BODY_FRONT_WHEEL, BODY_REAR_WHEEL,
                                              BODY_RIDER};

void bike_place_reference(Rider *rider) {
  dMatrix3 identity;
  dRFromAxisAndAngle(identity, 0, 1, 0, 0);
  for (int body : PLACE_ORDER) {
    dBodyID b = rider->bodies[body];
    double p[3];
    bike_reference_position(rider, body, p);
    dBodySetPosition(b, p[0], p[1], p[2]);
    dBodySetRotation(b, identity);
    dBodySetLinearVel(b, 0, 0, 0);
    dBodySetAngularVel(b, 0, 0, 0);
    // ODE collects forces until the next step, so leftovers from before the move would kick the
    // freshly placed rig.
    dBodySetForce(b, 0, 0, 0);
    dBodySetTorque(b, 0, 0, 0);
  }
}

// The bodies are placed first because the seat position further down is computed from the frame's
// pose. Lists are emptied by their count alone.
void bike_reset(Rider *rider) {
  bike_place_reference(rider);

  rider->gates_passed = 0;
  rider->gear = 0;
  rider->shift_input = 0;
  rider->lap_ticks.count = 0;
  rider->recording[0].count = 0;
  rider->recording[1].count = 0;
  rider->autopilot_line.count = 0;
  rider->autopilot_countdown = 0;
  rider->autopilot_section = 0;
  rider->throttle = 0;
  rider->clutch = 0;
  rider->front_brake = 0;
  rider->rear_brake = 0;
  rider->steer = 0;
  rider->dab = 0;
  rider->dab_position = 0;
  rider->back_up = 0;
  rider->lean = 0;
  rider->drive_windup = 0;
  rider->engine_speed = 0;
  rider->autopilot_start_time = 0;
  rider->autopilot_throttle = 0;
  rider->autopilot_sample = 0;
  rider->autopilot_advance_tick = 0;
  rider->personality = 0;
  rider->autopilot_limit_tick = -1000000;
  memset(rider->driven_line_ids, 0, sizeof rider->driven_line_ids);
  rider->last_contact_tick = -1;
  rider->down_state = 0;
  rider->finished = 0;
  rider->landing_damping = 1.0f;
  rider->recording_canceled = 0;
  rider->crash_timer = 0;
  // 1000 is the resting value that update_recovery moves toward, and bike_check_bail lets the
  // rider come off at it.
  rider->recovery = 1000.0f;
  // bike_check_bail compares the rider's velocity with this history; old entries would read as a
  // huge acceleration right after a reset.
  memset(rider->rider_vel_history, 0, sizeof rider->rider_vel_history);

  // The rider sits where the frame's pose puts it, and a bail may have let
  // go of the seat joint.
  const BikeModel *m = &rider->model;
  // The seat in the frame body's coordinates: 4.5 - 1.98 = 2.52 ft up and 4.12 - 3.6 = 0.52 ft
  // back, corrected by both mass offsets.
  double rel[3];
  for (int k = 0; k < 3; k++)
    rel[k] = (double)m->rider_pos[k] - m->frame_pos[k] + rider->mass_offset[BODY_RIDER][k] -
             rider->mass_offset[BODY_FRAME][k];
  dVector3 seat;
  dBodyGetRelPointPos(rider->bodies[BODY_FRAME], rel[0], rel[1], rel[2], seat);
  dBodySetPosition(rider->bodies[BODY_RIDER], seat[0], seat[1], seat[2]);
  dJointAttach(rider->joints[JOINT_RIDER], rider->bodies[BODY_RIDER], rider->bodies[BODY_FRAME]);

  // Previous positions start equal to the current ones, so the jump from where the rig stood
  // before doesn't count as motion.
  for (int i = 0; i < RIDER_BODIES; i++) {
    const double *p = dBodyGetPosition(rider->bodies[i]);
    for (int k = 0; k < 3; k++) rider->prev_pos[i][k] = (float)p[k];
  }
  // bike_apply_joint_feedback would otherwise apply forces from the old pose to the frame.
  memset(rider->joint_feedback, 0, sizeof rider->joint_feedback);
}

void bike_translate(Rider *rider, float dx, float dy, float dz) {
  for (int i = 0; i < RIDER_BODIES; i++) {
    const double *p = dBodyGetPosition(rider->bodies[i]);
    dBodySetPosition(rider->bodies[i], p[0] + dx, p[1] + dy, p[2] + dz);
  }
}

void bike_rotate(Rider *rider, float x, float y, float z, float angle) {
  dMatrix3 r;
  dRFromAxisAndAngle(r, x, y, z, angle);
  // Each body gets the same matrix, replacing the rotation it had, so a rig that is already turned
  // would lose its pose.
  for (int i = 0; i < RIDER_BODIES; i++) {
    dBodyID b = rider->bodies[i];
    const double *p = dBodyGetPosition(b);
    double q[3];
    // dMatrix3 has rows of four, hence the stride. The result goes to q first because p points
    // into the body's own storage. A quarter turn about y takes (0, 1.09, 1.11) to (1.11, 1.09,
    // 0).
    for (int k = 0; k < 3; k++) q[k] = r[4 * k] * p[0] + r[4 * k + 1] * p[1] + r[4 * k + 2] * p[2];
    dBodySetRotation(b, r);
    dBodySetPosition(b, q[0], q[1], q[2]);
  }
}

void bike_set_down(Rider *rider, float x, float y, float z, float angle, int tries) {
  // Each try starts over from the reference pose, since bike_translate adds to the current
  // position. With four tries the heights are y, y + 0.25, y + 0.5 and y + 0.75; if all touch, the
  // rig stays at the last one. With tries at 0 nothing is changed.
  for (int i = 0; i < tries; i++) {
    bike_reset(rider);
    bike_rotate(rider, 0, 1, 0, angle);
    bike_translate(rider, x, y, z);
    if (!bike_collide_ground(rider)) break;
    y += 0.25f;
  }
}

// All seven go together: ODE wakes a disabled body that is joined to an enabled one.
void bike_disable(Rider *rider) {
  for (int i = 0; i < RIDER_BODIES; i++) dBodyDisable(rider->bodies[i]);
}

void bike_enable(Rider *rider) {
  for (int i = 0; i < RIDER_BODIES; i++) dBodyEnable(rider->bodies[i]);
}

// Values are narrowed to float, so a restored velocity can differ from the original in the last
// digits.
void bike_save_velocities(Rider *rider) {
  for (int i = 0; i < RIDER_BODIES; i++) {
    const double *l = dBodyGetLinearVel(rider->bodies[i]);
    const double *a = dBodyGetAngularVel(rider->bodies[i]);
    for (int k = 0; k < 3; k++) {
      rider->saved_lvel[i][k] = (float)l[k];
      rider->saved_avel[i][k] = (float)a[k];
    }
  }
}

void bike_restore_velocities(Rider *rider) {
  for (int i = 0; i < RIDER_BODIES; i++) {
    dBodySetLinearVel(rider->bodies[i], rider->saved_lvel[i][0], rider->saved_lvel[i][1],
                      rider->saved_lvel[i][2]);
    dBodySetAngularVel(rider->bodies[i], rider->saved_avel[i][0], rider->saved_avel[i][1],
                       rider->saved_avel[i][2]);
  }
}
