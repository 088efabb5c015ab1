// The line analysis: which line of one section may follow which line of the
// next, what a line costs a rider of a given skill, and the cheapest chain
// of lines through the first lap and round the normal lap. Pure computation
// on the line store; only line_best_chains is written.
#pragma once

#include <cstdint>

#include "race/line_store.h"

enum {
  LINE_SKILL_NOVICE = 0,
  LINE_SKILL_AMATEUR = 1,
  LINE_SKILL_EXPERT = 2,
  // Prefers the lines tried least (the "tester" riders).
  LINE_SKILL_EXPLORE = 3,
  // A chain that does not exist.
  LINE_COST_NONE = 100000000,
  // What an untested line costs the skills that will not ride one.
  LINE_COST_UNTESTED = 1000000,
  // A chain's line of a section counts only with this many tests.
  LINE_CHAIN_TESTS = 5,
  // A back pointer that names no line.
  LINE_BACK_NONE = LINE_SLOTS_PER_SECTION,
};

// Cost of the cheapest chain from each start line of a run's first section
// (row) to each line of the section after the run (column) that may follow
// the chain's last line.
typedef int32_t LineCostMatrix[LINE_SLOTS_PER_SECTION][LINE_SLOTS_PER_SECTION];
// One section step of back pointers: per start and end, the line of the
// step's section on the best chain (LINE_BACK_NONE = none).
typedef uint8_t LineBackStep[LINE_SLOTS_PER_SECTION][LINE_SLOTS_PER_SECTION];

// The centre of the circle through three samples in the x/z plane (y is
// p0's); points in line give a centre far off along the normal.
void lines_circle_through(float out[3], const LineSample *p0, const LineSample *p1,
                          const LineSample *p2);
// 1 when line j (of the next section) may follow line i: it starts on i's
// closing curve, carries on along it and is not much slower.
int lines_follows(const LineSlot *i, const LineSlot *j);
// A line's cost in ticks for a skill type 0..3.
int32_t lines_line_cost(const LineSlot *slot, int type);
// Fills the matrix (and, unless `back` is nullptr, count - 1 steps of back
// pointers) for `count` race sections from `first` (mapped onto the store,
// so a run of the normal lap wraps round). Nothing happens without a store
// or with count < 1.
void lines_chain_costs(LineBackStep *back, LineCostMatrix matrix, int first, int count, int type);
// The matrix of lines_chain_costs (without back pointers) for a computer
// rider's pick. Picks over the same lines with the same costs (every rider
// of a skill picking its first line on the grid, riders close together on
// the course) share one computation; the matrix is bit for bit what a call
// of its own gives, as it is kept only for runs whose every input is the
// same. Valid until the next call.
const LineCostMatrix *lines_pick_chain_costs(int first, int count, int type);
// One block of line_best_chains for skill 0..2: the serial of each
// section's line on the cheapest chain, 0 where it has none tested enough.
void lines_best_chains(int *block, int skill);
// The best chains of the three skills into line_best_chains.
void lines_analyze(void);
