// The quadtree ground of the default track against drawing every tile at
// full detail, from fixed camera poses under the program's window: the
// "Ground polygons" count, triangles and draw time of each. Also the time
// of one whole level-of-detail pass and of one frame's slice of it.
// Needs a display (run under Xvfb); an optional argument names the data
// folder holding "rabbithill".
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/file.h"
#include "gfx/gl_ext.h"
#include "platform/grix.h"
#include "terrain/ground.h"
#include "terrain/ground_lod.h"
#include "terrain/ground_texture.h"
#include "terrain/terrain.h"

// Times one loaded terrain drawn two ways from the same poses and prints the ratios. The program
// loads the track into the shared terrain_store, times the error pass, builds the brute-force
// arrays once, then takes the poses in turn. For a pose, the view goes into both the terrain and
// the GL matrices, the rings are updated, one draw is counted and further draws are timed. The GL
// window must be open before the load, and the camera needs the loaded heights.
static double seconds_since(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

static const int VIEW_W = 800, VIEW_H = 600;

// height is measured from the ground under (x, z), not from zero. Angles are in radians: yaw 0
// looks along +z, yaw 1.5708 along +x, and a negative pitch looks down.
struct Pose {
  const char *name;
  float x, height, z, yaw, pitch;
};

static void set_camera(Terrain *t, const Pose &p)
{
  float eye[3] = {p.x, terrain_height_at(t, p.x, p.z) + p.height, p.z};
  float f[3] = {cosf(p.pitch) * sinf(p.yaw), sinf(p.pitch), cosf(p.pitch) * cosf(p.yaw)};
  // The right vector is the view direction crossed with world up, divided by its horizontal
  // length, which is the cosine of the pitch. A vertical view would make that length vanish, so
  // the "straight down" pose stops about 0.01 rad short, at -1.5607.
  float rl = sqrtf(f[2] * f[2] + f[0] * f[0]);
  float r[3] = {-f[2] / rl, 0.0f, f[0] / rl};
  float u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
  // The ground calls receive only the terrain, so the pose is stored there as well as in the GL
  // matrices.
  for (int a = 0; a < 3; a++) {
    t->camera[a] = eye[a];
    t->view_dir[a] = f[a];
  }
  // Half the window height at the near distance of 0.5: tan 30° * 0.5 = 0.289, a vertical field of
  // 60 degrees. The half width is 0.289 * 800 / 600 = 0.385.
  float hh = tanf(30.0f * 3.14159265f / 180.0f) * 0.5f, hw = hh * VIEW_W / VIEW_H;
  glViewport(0, 0, VIEW_W, VIEW_H);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-hw, hw, -hh, hh, 0.5, 8000.0);
  glMatrixMode(GL_MODELVIEW);
  // GL reads the matrix by columns, so right, up and minus forward form its rows. The loop then
  // fills the translation with the eye's negated projection on those three axes.
  float m[16] = {r[0], u[0], -f[0], 0, r[1], u[1], -f[1], 0, r[2], u[2], -f[2], 0, 0, 0, 0, 1};
  for (int a = 0; a < 3; a++) {
    m[12] -= m[a * 4 + 0] * eye[a];
    m[13] -= m[a * 4 + 1] * eye[a];
    m[14] -= m[a * 4 + 2] * eye[a];
  }
  glLoadMatrixf(m);
  glClearColor(1, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
}

static int fans_seen;
static void count_fan(const Terrain *, int, int, int, int, int, int) { fans_seen++; }

// Every tile as eight triangles around its centre, one array per block
// texture: the whole field at full detail with as few calls as it takes.
struct BruteForce {
  // Both are indexed by block, rows along z, and run in parallel: three floats of position and two
  // of texture for a vertex.
  std::vector<std::vector<float>> vertices, texcoords;
};

static void brute_build(const Terrain *t, BruteForce *b)
{
  int T = terrain_tiles(t), n = t->samples, blocks = terrain_blocks(t);
  b->vertices.assign((size_t)blocks * blocks, {});
  b->texcoords.assign((size_t)blocks * blocks, {});
  static const int ring[9][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};
  for (int tz = 0; tz < T; tz++)
    for (int tx = 0; tx < T; tx++) {
      int block = (tz >> 6) * blocks + (tx >> 6);
      // A tile spans two sample steps, so its centre has odd indices: tile 3 covers samples 6 to 8
      // around 7. The last tile reads sample 2T, so a row must hold at least 2T + 1 samples.
      int ci = 2 * tx + 1, cj = 2 * tz + 1;
      for (int k = 0; k < 8; k++) {
        int pts[3][2] = {{ci, cj}, {ci + ring[k][0], cj + ring[k][1]}, {ci + ring[k + 1][0], cj + ring[k + 1][1]}};
        for (auto &p : pts) {
          b->vertices[block].push_back(p[0] * t->cell_size);
          b->vertices[block].push_back(t->heights[p[0] + p[1] * n]);
          b->vertices[block].push_back(p[1] * t->cell_size);
          // A block is 64 tiles or 128 samples wide. Sample 128 belongs to two blocks: for tile 63
          // the masked 0 is raised to 1.0, the far edge of its texture, while for tile 64 it stays
          // 0.0. Without the correction the last tile would run backwards across the whole
          // texture.
          b->texcoords[block].push_back((p[0] & 127) / 128.0f + (p[0] == 128 * (tx >> 6) + 128 ? 1.0f : 0.0f));
          b->texcoords[block].push_back((p[1] & 127) / 128.0f + (p[1] == 128 * (tz >> 6) + 128 ? 1.0f : 0.0f));
        }
      }
    }
}

// Relies on block_textures having the same block order as the arrays.
static void brute_draw(const Terrain *t, const BruteForce &b)
{
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  for (size_t k = 0; k < b.vertices.size(); k++) {
    glBindTexture(GL_TEXTURE_2D, (GLuint)t->block_textures[k]);
    glVertexPointer(3, GL_FLOAT, 0, b.vertices[k].data());
    glTexCoordPointer(2, GL_FLOAT, 0, b.texcoords[k].data());
    glDrawArrays(GL_TRIANGLES, 0, (GLsizei)(b.vertices[k].size() / 3));
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

int main(int argc, char **argv)
{
  if (!getenv("DISPLAY")) {
    printf("ground bench: no display (run under Xvfb)\n");
    return 0;
  }
  const char *data = argc > 1 ? argv[1] : RUTVALE_DATAGEN_DIR;
  // Overwrites an inherited ZK_HOME, so the argument or the built-in folder decides.
  setenv("ZK_HOME", data, 1);
  file_reset_for_tests();
  GrixWindow *window = grix_gl_open("ground bench", VIEW_W, VIEW_H, 32, 8, 24, 0, 0);
  if (!window) {
    fprintf(stderr, "ground bench: no GL window\n");
    return 1;
  }
  gl_init_extensions();
  Terrain *t = &terrain_store;
  auto load_start = std::chrono::steady_clock::now();
  if (!terrain_load(t, "@rabbithill")) {
    fprintf(stderr, "ground bench: cannot load rabbithill from %s\n", data);
    return 1;
  }
  double load_time = seconds_since(load_start);
  printf("rabbithill: %d x %d samples, %s, GL_RENDERER %s; load %.0f ms\n", t->samples, t->samples,
         t->fbo ? "frame buffer object" : "back buffer", gl_renderer, load_time * 1e3);

  // The error pass: whole, and sliced as the frames run it.
  double whole = 1e9;
  for (int round = 0; round < 3; round++) {
    // A new edit generation makes the stored errors out of date, so that a round has a whole pass
    // to time.
    t->edit_generation++;
    auto start = std::chrono::steady_clock::now();
    ground_lod_errors(t, LOD_BUDGET_UNLIMITED);
    whole = std::min(whole, seconds_since(start));
  }
  t->edit_generation++;
  int frames = 0;
  double slice_worst = 0.0;
  auto sliced_start = std::chrono::steady_clock::now();
  for (;;) {
    auto start = std::chrono::steady_clock::now();
    int done = ground_lod_errors(t, LOD_FRAME_BUDGET);
    slice_worst = std::max(slice_worst, seconds_since(start));
    frames++;
    if (done) break;
  }
  double sliced = seconds_since(sliced_start);
  printf("error pass, whole (best of 3):          %9.2f ms\n", whole * 1e3);
  printf("error pass in %d slices of %d units:  %9.2f ms total, %.2f us a slice (worst %.2f us)\n",
         frames, LOD_FRAME_BUDGET, sliced * 1e3, sliced / frames * 1e6, slice_worst * 1e6);
  printf("  sliced / whole: %.2f\n", sliced / whole);

  BruteForce brute;
  brute_build(t, &brute);
  long long brute_triangles = 8LL * terrain_tiles(t) * terrain_tiles(t);
  const float e = t->extent;
  const Pose poses[] = {
      {"low, middle", e * 0.5f, 3.0f, e * 0.5f, 0.3f, -0.05f},
      {"low, along +x", e * 0.15f, 2.5f, e * 0.35f, 1.5708f, -0.02f},
      {"rider height, corner", 60.0f, 6.0f, 60.0f, 0.785f, -0.08f},
      {"high over the field", e * 0.5f, 400.0f, e * 0.1f, 0.0f, -0.6f},
      {"straight down", e * 0.45f, 150.0f, e * 0.55f, 0.7f, -1.5607f},
  };
  const int ROUNDS = 20;
  printf("%-22s %9s %9s %9s %10s %10s %7s %7s\n", "pose", "polygons", "tris", "brute", "quad ms",
         "brute ms", "tri x", "time x");
  int worst_polygons = 0;
  double min_ratio = 1e9;
  for (const Pose &p : poses) {
    set_camera(t, p);
    for (int k = 0; k < 120; k++) ground_update_rings(t);
    // Set again so that the counted draw starts from known matrices and cleared buffers, whatever
    // the ring updates left.
    set_camera(t, p);
    fans_seen = 0;
    // The observer is installed for this draw alone, which keeps the counting out of the timed
    // rounds.
    ground_fan_observer = count_fan;
    ground_draw(t);
    ground_fan_observer = nullptr;
    glFinish();
    int polygons = t->polygons_drawn;
    // The polygon count holds one more than the triangles for a fan: 900 polygons in 100 fans are
    // 800 triangles.
    int triangles = polygons - fans_seen;
    double quad = 1e9, full = 1e9;
    for (int round = 0; round < ROUNDS; round++) {
      set_camera(t, p);
      // GL queues its work. Finishing here keeps the clear out of the time, and finishing again
      // before the clock is read brings the drawing in.
      glFinish();
      auto start = std::chrono::steady_clock::now();
      ground_draw(t);
      glFinish();
      quad = std::min(quad, seconds_since(start));
    }
    for (int round = 0; round < ROUNDS / 4; round++) {
      set_camera(t, p);
      glFinish();
      auto start = std::chrono::steady_clock::now();
      brute_draw(t, brute);
      glFinish();
      full = std::min(full, seconds_since(start));
    }
    double ratio = (double)brute_triangles / triangles;
    worst_polygons = std::max(worst_polygons, polygons);
    min_ratio = std::min(min_ratio, ratio);
    printf("%-22s %9d %9d %9lld %10.3f %10.3f %7.1f %7.1f\n", p.name, polygons, triangles,
           brute_triangles, quad * 1e3, full * 1e3, ratio, full / quad);
  }
  printf("largest \"Ground polygons\": %d (goal at most 60000); fewest triangles against brute force: %.1f x (goal 10 x)\n",
         worst_polygons, min_ratio);
  terrain_free(t);
  return 0;
}
