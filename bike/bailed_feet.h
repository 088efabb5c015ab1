// The free feet of a bailed rider: two point masses that fall under
// gravity, stop on the ground and stay within leg's reach of the hips and
// below them, so the drawn legs have somewhere to go while the rigid-body
// rider tumbles. The same tick also lets the dab foot sink back.
#pragma once

#include <ode/ode.h>

struct Rider;

void rider_update_feet(Rider *rider);
// Keeps the foot within the leg length of the hip (world point): the
// radial velocity becomes the body's.
void rider_foot_limit_leg(dBodyID body, const float hip[3], float leg_length, float position[3],
                          float velocity[3]);
// Keeps the foot on the positive side of the plane (world point, unit
// normal); the velocity along the normal becomes the body's.
void rider_foot_limit_plane(dBodyID body, const float point[3], const float normal[3],
                            float position[3], float velocity[3]);
