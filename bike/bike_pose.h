// Operations on a whole rig (the seven bodies of a rider): back to the
// reference pose with the per-race state cleared, moved, turned, taken out
// of and back into the simulation, and velocities held across a step.
#pragma once

#include "bike/rider.h"

void bike_reset(Rider *rider);
void bike_translate(Rider *rider, float dx, float dy, float dz);
// Gives every body the rotation about the axis and turns its position about
// the world origin: orients a rig that stands in its reference pose.
void bike_rotate(Rider *rider, float x, float y, float z, float angle);
// Reset, turned by angle and stood at (x, y, z), then raised 0.25 ft at a
// time (at most `tries` times) until nothing of it touches the ground. The
// contacts of the poses tried stay in the contact group.
void bike_set_down(Rider *rider, float x, float y, float z, float angle, int tries);
void bike_disable(Rider *rider);
void bike_enable(Rider *rider);
void bike_save_velocities(Rider *rider);
void bike_restore_velocities(Rider *rider);
// Where body i stands in the reference pose.
void bike_reference_position(const Rider *rider, int body, double out[3]);
// Every body at its reference position, unturned and at rest.
void bike_place_reference(Rider *rider);
