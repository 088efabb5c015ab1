// Computer riders: the auto pilot that drives a bike along the learned
// lines, and the target point the dab assist of any rider turns toward.
#pragma once

struct Rider;

// The point the rider should head for (depth 0 from outside): 1 with the
// point, 0 when there is none to give.
int lines_target_point(const Rider *rider, int depth, float out[3]);
