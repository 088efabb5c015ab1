// Computer riders: the auto pilot that drives a bike along the learned
// lines, and the target point the dab assist of any rider turns toward.
// Until the driving exists a computer rider holds its controls at rest.
#pragma once

struct Rider;

// The point the rider should head for (depth 0 from outside): 1 with the
// point, 0 when there is none to give.
int lines_target_point(const Rider *rider, int depth, float out[3]);
// Sets the rider's controls for this tick.
void autopilot_step(Rider *rider);
// The personality of a roster row ("korrin", "dovel", "sarn", "tester").
void autopilot_set_personality(Rider *rider, const char *key);
// How far along its line buffer the rider is, in samples.
float autopilot_progress(const Rider *rider);
