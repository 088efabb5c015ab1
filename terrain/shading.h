// Baked ground light: per-sample shading from the neighbour normals, the
// sun, the ambient term and the sample's shadow; re-shading of edited
// rectangles; the rut kernel that digs and piles ground; and the upward
// normal under a point. Shading is stored at half intensity.
#pragma once

#include <cstdint>

struct Lighting;
struct Terrain;

// The race clock in ticks; the rut dither hashes it so a replay of the same
// deformation gives the same colours.
extern int race_tick;

// Colour offset (stored units) that deformed ground is tinted toward.
extern const int rut_color_delta[3];

// Shading of sample (i, j) of a bare height field: n x n heights, n x n
// shadow bytes (or null for none), sample spacing, light. Indices are
// clamped. The tools bake "shadingx2.ppm" with this very function.
void terrain_shade_sample(const float *heights, const uint8_t *shadows, int n,
                          float cell_size, const Lighting *light, int i, int j,
                          uint8_t out[3]);
// Every sample of a bare height field into out (n x n x 3).
void terrain_shade_field(const float *heights, const uint8_t *shadows, int n, float cell_size,
                         const Lighting *light, uint8_t *out);

// The same on the loaded terrain with the track's lighting.
void terrain_shade_vertex(const Terrain *terrain, int i, int j, uint8_t out[3]);
void terrain_reshade(Terrain *terrain, int i0, int j0, int i1, int j1);
void ground_mark_shading(Terrain *terrain, int i0, int j0, int i1, int j1);
// Schedules the ground blocks and ring textures that show samples
// i0..i1 x j0..j1 for redrawing.
void ground_mark_samples(Terrain *terrain, int i0, int j0, int i1, int j1);
// Uploads up to `count` dirty shading textures (0 = all) and schedules the
// ground textures that show them; returns how many were taken.
int ground_upload_shading(Terrain *terrain, int count);
void terrain_tint_vertex(Terrain *terrain, int i, int j, float factor, const int target[3]);
void terrain_deform(Terrain *terrain, float x, float z, float amount);
// Upward normal of the triangle under (x, z), length cell_size^2 on flat
// ground.
void terrain_normal_at(const Terrain *terrain, float x, float z, float out[3]);

// The image of shading texture (bx, bz) into the terrain's staging buffer
// with its mip chain; its size through width and height.
void terrain_shading_image(Terrain *terrain, int bx, int bz, int *width, int *height);
