// Steering and stability aids. The rider never sets the steering angle:
// each tick one torque about the steering axis acts between the front wheel
// and the frame. Normal mode mixes the player's input with roll damping,
// levelling, a roll limit, slow-speed scaling, landing damping and a lean
// controller; arcade mode leans the bike to a target with a motor and
// steers along the front wheel's direction of travel. Steering damping acts
// in both.
#pragma once

#include <ode/ode.h>

struct Rider;

// Roll of a body about its horizontal heading: 0 upright, positive when it
// leans to its left, +-pi/2 on its side.
float bike_roll_angle(dBodyID body);
// Torque about the steering axis: +torque on the front wheel, -torque on
// the frame.
void bike_apply_steer_torque(Rider *rider, float torque);
// Angle of the front wheel's velocity against its rolling direction (0
// below 1 ft/s).
float bike_front_wheel_heading(const Rider *rider);
// Steering command in [-2/3, 2/3] that turns the bars toward the angle.
float bike_steer_controller(const Rider *rider, float target);
// The lean a bike can hold at this speed (roll_limit_angle at the dab
// speed, a full turn beyond max_dab_speed); the dab assist's version uses
// a higher power.
float bike_reachable_lean(const Rider *rider, float speed, int power);

// The steering of this tick: arcade mode, or normal mode while not crashed.
void bike_steer_step(Rider *rider);
// Damps every rotation of the front wheel except its spin.
void bike_steering_damping(Rider *rider);
