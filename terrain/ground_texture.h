// Low-detail ground textures: the textures the quadtree ground is mapped
// with, each composed once from the tile textures, the decals and the baked
// shading. Block textures cover 64 x 64 tiles each over the whole field;
// ring textures follow the camera in six levels of 4 x 4 windows, level t
// holding 2^t x 2^t tiles per texture. Rendering goes through the frame
// buffer object when the driver has one, else through the back buffer.
#pragma once

struct Terrain;

// -1 until the first ground_update_rings, then whether the driver needs
// large decals cut into pieces.
extern int ground_ati_workaround;

// Per frame before ground_draw: every dirty block texture, the ring windows
// moved with the camera, and at most one ring texture rendered.
void ground_update_rings(Terrain *terrain);
// Composes the tiles (tx, tz) .. (tx + c - 1, tz + c - 1) into `texture`.
// The depth test, viewport and matrices are left for the caller to set.
void ground_render_texture(Terrain *terrain, int texture, int tx, int tz, int c);
