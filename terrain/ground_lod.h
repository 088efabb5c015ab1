// The time-sliced level-of-detail error pass of the ground quadtree.
#pragma once

struct Terrain;

// 1 when the errors are up to date, 0 when the budget ran out first.
int ground_lod_errors(Terrain *terrain, int budget);
