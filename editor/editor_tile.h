// Tile painting: the brush sets the tiles whose centres it covers to the
// chosen tile type and turns the eight neighbours of each into the
// transition tiles whose corners meet it, found by their tile codes.
#pragma once

struct Terrain;

// One brush application at world (x, z) with a radius in world units.
void editor_tile_paint(float x, float z, float radius);
// Makes the corners in `mask` of tile (tx, tz) show `material` by switching
// the tile to the type whose four corners then match, when the track has one.
void editor_tile_match(Terrain *terrain, int tx, int tz, int material, int mask);
// The next plain tile type after the one painted (its code A = B = itself).
void editor_next_plain_tile(void);
