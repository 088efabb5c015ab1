// The per-tick dynamics of one bike and its rider, run after the world step
// so that what it creates acts in the next one: recovery, the bail test and
// the crash (rider tethered to the bars, drawn back over the seat, feet
// placed, re-mounted), backing up, the automatic dab, the rider's seat
// springs, fork and shock, then steering, drivetrain, the joint-feedback
// correction, the dab assist and the feet.
#pragma once

#include <ode/ode.h>

struct Rider;

// simulated 0: the state comes from a replay or the network; only the
// bodies' force and torque accumulators are cleared.
void bike_step(Rider *rider, int simulated);
void bike_check_bail(Rider *rider);
// A soft rope between two body points (body coordinates) that pulls only
// when they are farther apart than the slack.
void bike_tether(dBodyID a, const float point_a[3], dBodyID b, const float point_b[3], float slack);
// A horizontal force that pulls the body's velocity toward the target.
void bike_body_pull_toward(dBodyID body, float strength, const float target_velocity[3]);
// Reverses on the frame the net force and torque the six joints put on the
// rig in the last world step.
void bike_apply_joint_feedback(Rider *rider);
