// Computer rider driving: once a computer rider has a line buffer and the
// start is over, one tick of riding along it (progress, jumps ahead,
// traffic, the aim point, a lean the ground's friction allows, steering to
// that lean, throttle, brakes and clutch toward a target speed), and the
// geometry the computer riders share.
#pragma once

struct Rider;

// The heading frame of a bike: back is against its velocity ((0, 0, 1) at
// rest), up is world up, lateral points to its right.
struct HeadingFrame {
  float back[3];
  float up[3];
  float lateral[3];
};

// One tick of driving: steer, throttle, brakes, clutch and dab.
void autopilot_drive(Rider *rider);
// Throttle, brakes and clutch toward target speed s at speed v (ft/s).
void autopilot_speed_control(Rider *rider, float v, float s);
// The target speed s when following `other` ahead; r is the radius of the
// current lean (signed, positive turning right).
float autopilot_target_speed(Rider *rider, float r, const HeadingFrame *frame, float v, float s,
                             const Rider *other);
// How far along its buffer the rider is, in samples: the next sample ahead
// plus the fraction of the way from the one behind; callers truncate it.
float autopilot_progress(const Rider *rider);
// Signed radius (positive to the right) of the circle through the bike,
// tangent to its heading, that reaches the point, pushed away from the
// circle of the current lean r.
float autopilot_turn_radius(const Rider *rider, float r, const HeadingFrame *frame,
                            const float point[3]);
// Corner i = centre + lateral e1 + back e2, e1 = a for corners 0 and 1, c
// for 2 and 3; e2 = b for corners 0 and 3, d for 1 and 2.
void autopilot_box_corners(float corners[4][3], const float centre[3], const HeadingFrame *frame,
                           float a, float b, float c, float d);
// The first j of the 20 samples from `from` on where samples j and j + 1
// are both airborne (a jump), or -1.
int autopilot_jump_ahead(const Rider *rider, int from);
// The heading frame of the rider's bike from its frame body's velocity.
void autopilot_heading_frame(const Rider *rider, HeadingFrame *frame);
