#include "terrain/ground_texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "game/command_line.h"
#include "gfx/image.h"
#include "gfx/texture.h"
#include "terrain/decal.h"
#include "terrain/ground.h"
#include "terrain/shading.h"
#include "terrain/terrain.h"
#include "tests/terrain/ground_fixture.h"
#include "tests/terrain/terrain_fixture.h"

namespace {

// A 256-tile field of two plain tile colours in a pattern that differs
// along x and z, a shading ramp that differs along x and z (two shading
// textures a side, the last one smaller), and one half-transparent decal.
const unsigned char TILE_COLOUR[2][3] = {{200, 100, 50}, {40, 160, 220}};
const unsigned char DECAL_COLOUR[4] = {30, 230, 30, 128};
const float DECAL_X = 300.0f, DECAL_Z = 200.0f, DECAL_SIZE = 24.0f, DECAL_ASPECT = 1.5f;

// The field's decal turned by this angle, its texture one colour (or, split
// down the middle of its u axis, the decal colour then the second one).
float decal_angle = 0;
bool decal_two_colours = false;
const unsigned char DECAL_SECOND_COLOUR[4] = {230, 30, 200, 128};

int tile_type(int x, int z) { return ((x / 3) + (z / 5)) & 1; }

void shade_of(int n, int i, int j, unsigned char out[3]) {
  out[0] = (unsigned char)(60 + i * 100 / (n - 1));
  out[1] = (unsigned char)(60 + j * 100 / (n - 1));
  out[2] = 110;
}

Terrain *load_field() {
  TrackFixture f;
  f.dir = test_case_dir("ground_texture") / "field";
  std::filesystem::create_directories(f.dir);
  f.log2_tiles = 8;
  f.flat_samples(20000);
  f.write_hf_inline();
  int n = f.n(), T = f.tiles();
  std::string ppm = "P6\n" + std::to_string(n) + " " + std::to_string(n) + "\n255\n";
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      unsigned char s[3];
      shade_of(n, i, j, s);
      ppm.append((const char *)s, 3);
    }
  test_write_file(f.dir / "shadingx2.ppm", ppm);
  std::string info;
  for (int k = 0; k < 2; k++) {
    std::vector<unsigned char> px(16 * 16 * 3);
    for (size_t p = 0; p < px.size(); p++) px[p] = TILE_COLOUR[k][p % 3];
    FixturePicture png = fixture_picture("ground_texture", "tile" + std::to_string(k) + ".png");
    image_write_png_rgb(png.path.c_str(), px.data(), 16, 16);
    info += "texture " + png.name + "\naddtile\n";
  }
  f.write_tileinfo(info);
  std::vector<uint8_t> map((size_t)T * T);
  for (int z = 0; z < T; z++)
    for (int x = 0; x < T; x++) map[(size_t)z * T + x] = (uint8_t)tile_type(x, z);
  f.write_tilemap(map);
  std::vector<unsigned char> mark(8 * 8 * 4);
  for (size_t p = 0; p < mark.size(); p++) {
    size_t column = p / 4 % 8;
    const unsigned char *colour = DECAL_COLOUR;
    if (decal_two_colours && column >= 4) colour = DECAL_SECOND_COLOUR;
    mark[p] = colour[p % 4];
  }
  // Each look of the decal has a name of its own: the texture cache keeps a
  // picture by its name for the whole run, so a second picture written
  // under the first one's name would never be read.
  FixturePicture picture =
      fixture_picture("ground_texture", decal_two_colours ? "mark-halves.png" : "mark.png");
  image_write_png_rgba(picture.path.c_str(), mark.data(), 8, 8);
  std::string decal = picture.name;
  char line[256];
  snprintf(line, sizeof line, "[ %f %f ] %f %f %f ", DECAL_X, DECAL_Z, decal_angle, DECAL_SIZE,
           DECAL_ASPECT);
  test_write_file(f.dir / "decals", std::string(line) + decal + "\n");
  console_clear();
  if (!terrain_load(&terrain_store, f.dir.c_str())) return nullptr;
  return &terrain_store;
}

// The texel a ground texture of tiles (tx, tz) .. + c should hold at
// (col, row), worked out from the field's own pieces: the tile colour, the
// decal blended over it, then twice the bilinear shading. -1 where the
// decal's edge makes the value uncertain.
int expected(const Terrain *t, int tx, int tz, int c, int col, int row, unsigned char out[3]) {
  int S = t->texture_size, n = t->samples;
  double fx = tx + (col + 0.5) * c / S, fz = tz + (row + 0.5) * c / S;
  const unsigned char *tile = TILE_COLOUR[tile_type((int)fx, (int)fz)];
  double colour[3] = {(double)tile[0], (double)tile[1], (double)tile[2]};
  double wx = fx * t->tile_size, wz = fz * t->tile_size;
  double texel = (double)c * t->tile_size / S;
  // In the decal's own axes: x along (cos, -sin), z along (sin, cos).
  double ca = cos(decal_angle), sa = sin(decal_angle);
  double dx = wx - DECAL_X, dz = wz - DECAL_Z;
  double along_x = dx * ca - dz * sa, along_z = dx * sa + dz * ca;
  double ex = fabs(along_x) - DECAL_SIZE * DECAL_ASPECT / 2, ez = fabs(along_z) - DECAL_SIZE / 2;
  bool inside = ex < -texel && ez < -texel, outside = ex > texel || ez > texel;
  if (!inside && !outside) return -1;
  if (inside) {
    // Texture u runs along the own x axis: its first half the decal colour.
    if (decal_two_colours && fabs(along_x) < 2 * texel) return -1;
    const unsigned char *d = DECAL_COLOUR;
    if (decal_two_colours && along_x > 0) d = DECAL_SECOND_COLOUR;
    double a = d[3] / 255.0;
    for (int k = 0; k < 3; k++) colour[k] = colour[k] * (1 - a) + d[k] * a;
  }
  double u = 2 * fx, v = 2 * fz;
  int i0 = std::min((int)floor(u), n - 1), j0 = std::min((int)floor(v), n - 1);
  int i1 = std::min(i0 + 1, n - 1), j1 = std::min(j0 + 1, n - 1);
  double au = u - floor(u), av = v - floor(v);
  unsigned char s00[3], s10[3], s01[3], s11[3];
  shade_of(n, i0, j0, s00);
  shade_of(n, i1, j0, s10);
  shade_of(n, i0, j1, s01);
  shade_of(n, i1, j1, s11);
  for (int k = 0; k < 3; k++) {
    double s = (s00[k] * (1 - au) + s10[k] * au) * (1 - av) + (s01[k] * (1 - au) + s11[k] * au) * av;
    out[k] = (unsigned char)std::min(255.0, std::round(colour[k] * 2 * s / 255.0));
  }
  return 1;
}

// Level 0 of the texture against the composite: the largest channel
// difference over every texel the composite is sure of.
int texture_difference(const Terrain *t, int texture, int tx, int tz, int c, int *checked) {
  int S = t->texture_size;
  std::vector<unsigned char> px((size_t)S * S * 3);
  glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  int worst = 0;
  for (int r = 0; r < S; r++)
    for (int q = 0; q < S; q++) {
      unsigned char want[3];
      if (expected(t, tx, tz, c, q, r, want) < 0) continue;
      (*checked)++;
      for (int k = 0; k < 3; k++) worst = std::max(worst, std::abs(px[((size_t)r * S + q) * 3 + k] - want[k]));
    }
  return worst;
}

void place_camera(Terrain *t, float x, float z) {
  t->camera[0] = x;
  t->camera[1] = 50.0f;
  t->camera[2] = z;
}

int valid_count(const Terrain *t) {
  int count = 0;
  for (int level = 0; level < TERRAIN_RING_LEVELS; level++)
    for (int s = 0; s < TERRAIN_RING_SLOTS; s++) count += t->ring_valid[level][s];
  return count;
}

// Every valid ring texture of a level shows the tiles of its slot.
void expect_ring_level_matches(const Terrain *t, int level) {
  int wx0, wz0;
  ground_ring_window(t, level, &wx0, &wz0);
  for (int s = 0; s < TERRAIN_RING_SLOTS; s++) {
    if (!t->ring_valid[level][s]) continue;
    int checked = 0;
    int worst = texture_difference(t, t->ring_textures[level][s], (wx0 + (s & 3)) << level,
                                   (wz0 + (s >> 2)) << level, 1 << level, &checked);
    EXPECT_LE(worst, 4) << "level " << level << " slot " << s;
    EXPECT_GT(checked, 0);
  }
}

TEST(GroundTextureGl, BlockTexturesShowTheirTilesDecalsAndShading) {
  GROUND_GL_SETUP();
  Terrain *t = load_field();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->texture_size, 128);
  ASSERT_EQ(t->shading_blocks, 2);
  place_camera(t, 700.0f, 900.0f);
  ground_update_rings(t);
  int blocks = terrain_blocks(t);
  for (int b = 0; b < blocks * blocks; b++) {
    EXPECT_EQ(t->block_dirty[b >> 3] >> (b & 7) & 1, 0);
    int checked = 0;
    int worst = texture_difference(t, t->block_textures[b], 64 * (b % blocks), 64 * (b / blocks), 64, &checked);
    EXPECT_LE(worst, 4) << "block " << b;
    EXPECT_GT(checked, 128 * 120);
  }
  // One ring texture besides, the coarsest first.
  EXPECT_EQ(valid_count(t), 1);
  EXPECT_EQ(t->ring_valid[5][0], 1);
  // The count starts after the blocks: this frame's ring texture alone.
  EXPECT_GE(t->decals_drawn, 32 * 32);
  // A decal that changes marks its block again.
  decal_mark_dirty(t, 0);
  EXPECT_EQ(t->block_dirty[0] >> 1 & 1, 1);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  terrain_free(t);
}

// A turned decal whose two halves differ lands on the ground as its axes
// say: its own x axis along (cos, -sin) in world (x, z). Turned the other
// way it would cover other texels and show its halves elsewhere.
TEST(GroundTextureGl, ATurnedDecalLiesAlongItsOwnAxes) {
  GROUND_GL_SETUP();
  // The field's plain decal comes back however the test ends.
  struct TurnedDecal {
    TurnedDecal() { decal_angle = 0.6f, decal_two_colours = true; }
    ~TurnedDecal() { decal_angle = 0, decal_two_colours = false; }
  } turned;
  Terrain *t = load_field();
  ASSERT_NE(t, nullptr);
  place_camera(t, 700.0f, 900.0f);
  ground_update_rings(t);
  // The block holding the decal: tiles 64..127 along x (256..512 ft),
  // 0..63 along z.
  int checked = 0;
  int worst = texture_difference(t, t->block_textures[1], 64, 0, 64, &checked);
  // The block as composed, to look at side by side with the other path's.
  int S = t->texture_size;
  std::vector<unsigned char> px((size_t)S * S * 3);  // row 0 (z = 0) at the top
  glBindTexture(GL_TEXTURE_2D, (GLuint)t->block_textures[1]);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  std::string name =
      std::string(RUTVALE_BINARY_DIR) + "/test-ground-turned-decal-" + ground_path_tag() + ".png";
  EXPECT_EQ(image_write_png(name.c_str(), px.data(), S, S, 3), 1);
  EXPECT_LE(worst, 4);
  EXPECT_GT(checked, 128 * 120);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  terrain_free(t);
}

TEST(GroundTextureGl, RingTexturesFollowTheCameraOneTextureAFrame) {
  GROUND_GL_SETUP();
  Terrain *t = load_field();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(ground_texture_level, 1);
  place_camera(t, 310.0f, 205.0f);  // over the decal
  // Right after the load no ring texture holds a picture yet: the ground
  // under the camera draws with its block texture, never an empty ring.
  EXPECT_EQ(ground_node_texture_level(t, 8, 77, 51), 6);
  // Levels 1 to 5: 80 textures, one a frame, coarsest first.
  for (int frame = 1; frame <= 80; frame++) {
    ground_update_rings(t);
    ASSERT_EQ(valid_count(t), frame);
  }
  ground_update_rings(t);
  EXPECT_EQ(valid_count(t), 80);
  for (int s = 0; s < TERRAIN_RING_SLOTS; s++) EXPECT_EQ(t->ring_valid[0][s], 0);
  for (int level = 1; level < TERRAIN_RING_LEVELS; level++) expect_ring_level_matches(t, level);
  // Tile nodes near the camera take the finest level; far ones the blocks.
  EXPECT_EQ(ground_node_texture_level(t, 8, 77, 51), 1);
  EXPECT_EQ(ground_node_texture_level(t, 8, 250, 250), 6);

  // One texture width of level 3 along x: the textures still in the window
  // keep their place, the new column is rendered within one frame each.
  place_camera(t, 310.0f + 32.0f, 205.0f);
  ground_update_rings(t);
  int missing = 80 - valid_count(t);
  EXPECT_GE(missing, 3);
  for (int k = 0; k < missing; k++) ground_update_rings(t);
  EXPECT_EQ(valid_count(t), 80);
  for (int level = 1; level < TERRAIN_RING_LEVELS; level++) expect_ring_level_matches(t, level);

  // Shading edited under the camera: the rings showing it go stale and are
  // rendered again oldest first, the finer level first among equal stamps.
  int ci = t->camera_cell_x, cj = t->camera_cell_z;
  t->frame_stamp = 7;  // the frames drawn so far
  ground_mark_shading(t, ci - 3, cj - 3, ci + 3, cj + 3);
  ground_upload_shading(t, 0);
  std::vector<std::pair<int, int>> stale;
  for (int level = 0; level < TERRAIN_RING_LEVELS; level++)
    for (int s = 0; s < TERRAIN_RING_SLOTS; s++)
      if (t->ring_stale[level][s] > 0) stale.push_back({level, s});
  ASSERT_GE(stale.size(), 5u);
  EXPECT_EQ(stale[0].first, 1);
  ground_update_rings(t);
  EXPECT_EQ(t->ring_stale[stale[0].first][stale[0].second], 0);
  EXPECT_GT(t->ring_stale[stale[1].first][stale[1].second], 0);
  for (size_t k = 1; k < stale.size(); k++) ground_update_rings(t);
  for (auto s : stale) EXPECT_EQ(t->ring_stale[s.first][s.second], 0);

  // A jump of more than four textures drops the whole finest window.
  place_camera(t, 900.0f, 800.0f);
  ground_update_rings(t);
  for (int s = 0; s < TERRAIN_RING_SLOTS; s++) EXPECT_EQ(t->ring_valid[1][s], 0);
  // The ground under the camera then takes a coarser level whose picture
  // is there (or the block), not the finest ring still being drawn.
  for (int dz = -2; dz <= 2; dz++)
    for (int dx = -2; dx <= 2; dx++) {
      int tx = 225 + dx, tz = 200 + dz;
      int level = ground_node_texture_level(t, 8, tx, tz);
      EXPECT_GT(level, 1) << dx << "," << dz;
      if (level < TERRAIN_RING_LEVELS) {
        int wx0, wz0;
        ground_ring_window(t, level, &wx0, &wz0);
        int slot = (((tx >> level) - wx0) & 3) + 4 * (((tz >> level) - wz0) & 3);
        EXPECT_EQ(t->ring_valid[level][slot], 1) << level;
      }
    }

  // Every ring level off: only the blocks render and serve.
  ground_texture_level = 6;
  int before = valid_count(t);
  for (int k = 0; k < 5; k++) ground_update_rings(t);
  EXPECT_EQ(valid_count(t), before);
  EXPECT_EQ(ground_node_texture_level(t, 8, 225, 200), 6);
  ground_texture_level = 1;
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  terrain_free(t);
}

TEST(GroundTextureGl, AnIncompleteFrameBufferIsReportedAndLeavesTheTextureAlone) {
  GROUND_GL_SETUP();
  if (!gl_has_fbo) GTEST_SKIP() << "the back-buffer path has no frame buffer to fail";
  Terrain *t = load_field();
  ASSERT_NE(t, nullptr);
  // A texture name with no image cannot be a colour attachment.
  GLuint empty = 0;
  glGenTextures(1, &empty);
  glBindTexture(GL_TEXTURE_2D, empty);
  glBindTexture(GL_TEXTURE_2D, 0);
  console_clear();
  ground_render_texture(t, (int)empty, 0, 0, 4);
  bool reported = false;
  for (int k = 0; k < console_next; k++)
    reported = reported || strncmp(console_lines[k], "Framebuffer error 8cd", 21) == 0;
  EXPECT_TRUE(reported);
  GLint bound = -1;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
  EXPECT_EQ(bound, 0);
  GLint width = -1;
  glBindTexture(GL_TEXTURE_2D, empty);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(width, 0);
  glDeleteTextures(1, &empty);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  terrain_free(t);
}

std::vector<unsigned char> texture_pixels(const Terrain *t, int texture) {
  std::vector<unsigned char> px((size_t)t->texture_size * t->texture_size * 3);
  glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return px;
}

TEST(GroundTextureGl, LargeDecalsCutIntoPiecesForTheWorkaroundLookTheSame) {
  GROUND_GL_SETUP();
  Terrain *t = load_field();
  ASSERT_NE(t, nullptr);
  // 600 ft long: cut 4 x 4 (600 / 2 is still over 256), rotated so the
  // pieces' texture coordinates matter.
  Decal *d = (Decal *)grow_array_at(&t->decals, 0);
  d->size = 600.0f;
  d->aspect = 0.5f;
  d->angle = 0.4f;
  d->sin = sinf(d->angle);
  d->cos = cosf(d->angle);
  // A picture that differs along both axes, so misplaced texture
  // coordinates of a piece show.
  std::vector<unsigned char> ramp(16 * 16 * 4);
  for (int k = 0; k < 16 * 16; k++) {
    ramp[k * 4 + 0] = (unsigned char)(k % 16 * 16);
    ramp[k * 4 + 1] = (unsigned char)(k / 16 * 16);
    ramp[k * 4 + 2] = 90;
    ramp[k * 4 + 3] = 255;
  }
  GLuint picture = 0;
  glGenTextures(1, &picture);
  glBindTexture(GL_TEXTURE_2D, picture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, ramp.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  d->texture = (int)picture;
  decal_grid_rebuild(t);
  int saved = ground_ati_workaround;
  ground_ati_workaround = 0;
  ground_render_texture(t, t->block_textures[0], 0, 0, 64);
  std::vector<unsigned char> whole = texture_pixels(t, t->block_textures[0]);
  ground_ati_workaround = 1;
  ground_render_texture(t, t->block_textures[0], 0, 0, 64);
  std::vector<unsigned char> pieces = texture_pixels(t, t->block_textures[0]);
  ground_ati_workaround = saved;
  // The same block with the decal moved away, to see that it shows at all.
  d->x = -5000.0f;
  decal_grid_rebuild(t);
  ground_render_texture(t, t->block_textures[0], 0, 0, 64);
  std::vector<unsigned char> bare = texture_pixels(t, t->block_textures[0]);
  int worst = 0, decal_texels = 0;
  for (size_t k = 0; k < whole.size(); k++) {
    worst = std::max(worst, std::abs(whole[k] - pieces[k]));
    decal_texels += std::abs(whole[k] - bare[k]) > 10;
  }
  EXPECT_LE(worst, 2);
  EXPECT_GT(decal_texels, 1000);  // the decal is there at all
  glDeleteTextures(1, &picture);
  terrain_free(t);
}

// The tiles of a square drawn one quad at a time in row order, binding each
// tile's texture as it comes: the picture the ground textures must show.
std::vector<unsigned char> tiles_in_row_order(const Terrain *t, int tx, int tz, int c) {
  int size = t->texture_size, T = terrain_tiles(t);
  glViewport(0, 0, size, size);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2.0);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glColor3f(1, 1, 1);
  float unit = 2.0f / (float)c;
  for (int r = 0; r < c; r++)
    for (int i = 0; i < c; i++) {
      glBindTexture(GL_TEXTURE_2D, (GLuint)t->tile_texture[t->tilemap[(tz + r) * T + tx + i]]);
      float x0 = (float)i * unit - 1.0f, x1 = x0 + unit;
      float y0 = (float)r * unit - 1.0f, y1 = y0 + unit;
      glBegin(GL_QUADS);
      glTexCoord2f(0.0625f, 0.0625f), glVertex3f(x0, y0, -1);
      glTexCoord2f(0.9375f, 0.0625f), glVertex3f(x1, y0, -1);
      glTexCoord2f(0.9375f, 0.9375f), glVertex3f(x1, y1, -1);
      glTexCoord2f(0.0625f, 0.9375f), glVertex3f(x0, y1, -1);
      glEnd();
    }
  glBindTexture(GL_TEXTURE_2D, 0);
  std::vector<unsigned char> px((size_t)size * size * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, size, size, GL_RGB, GL_UNSIGNED_BYTE, px.data());
  return px;
}

// The ground textures draw their tiles gathered by type, not in row order;
// with every neighbour of a different type among five, each sampled through
// its mipmaps, the pixels must still be exactly the same, for blocks, rings
// and a square larger than one gathering chunk.
TEST(GroundTextureGl, TilesGatheredByTypeShowExactlyTheRowOrderPicture) {
  GROUND_GL_SETUP();
  Terrain *t = load_field();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->texture_size, 128);
  const int TYPES = 5;
  int textures[TYPES];
  for (int k = 0; k < TYPES; k++) {
    std::vector<unsigned char> px(image_chain_bytes(32, 32, 3));
    for (int y = 0; y < 32; y++)
      for (int x = 0; x < 32; x++) {
        unsigned char *p = &px[(size_t)(y * 32 + x) * 3];
        p[0] = (unsigned char)(40 * k + 7 * x);
        p[1] = (unsigned char)(250 - 50 * k - 5 * y);
        p[2] = (unsigned char)((x ^ y) * 8);
      }
    image_mip_chain_rgb(px.data(), 32, 32);
    textures[k] = texture_create_image(px.data(), 32, 32, 3);
    ASSERT_NE(textures[k], 0);
    t->tile_texture[k] = textures[k];
  }
  int T = terrain_tiles(t);
  unsigned state = 12345;
  for (int z = 0; z < T; z++)
    for (int x = 0; x < T; x++) {
      state = state * 1103515245u + 12345u;
      int left = x > 0 ? t->tilemap[z * T + x - 1] : -1;
      int type = (int)(state >> 16) % TYPES;
      if (type == left) type = (type + 1) % TYPES;
      t->tilemap[z * T + x] = (uint8_t)type;
    }
  // The tiles alone: no decal list, no shading.
  GrowArray decals = t->decals;
  int *shading = t->shading_textures;
  t->decals.data = nullptr;
  t->shading_textures = nullptr;
  const struct {
    int tx, tz, c;
  } squares[] = {{64, 128, 64}, {96, 32, 32}, {200, 16, 8}, {0, 128, 128}};
  for (const auto &sq : squares) {
    ground_render_texture(t, t->block_textures[0], sq.tx, sq.tz, sq.c);
    std::vector<unsigned char> gathered = texture_pixels(t, t->block_textures[0]);
    std::vector<unsigned char> rows = tiles_in_row_order(t, sq.tx, sq.tz, sq.c);
    size_t differing = 0;
    for (size_t k = 0; k < rows.size(); k++) differing += gathered[k] != rows[k];
    EXPECT_EQ(differing, 0u) << "square of " << sq.c << " at " << sq.tx << "," << sq.tz;
  }
  t->decals = decals;
  t->shading_textures = shading;
  for (int id : textures) {
    GLuint name = (GLuint)id;
    glDeleteTextures(1, &name);
  }
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  terrain_free(t);
}

TEST(GroundTextureGl, BackBufferPathInAChild) { ground_run_back_buffer_child("GroundTextureGl.*-*InAChild"); }

}  // namespace
