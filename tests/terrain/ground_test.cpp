#include "terrain/ground.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "base/settings.h"
#include "gfx/image.h"
#include "gfx/mesh.h"
#include "terrain/ground_lod.h"
#include "terrain/ground_texture.h"
#include "terrain/terrain.h"
#include "tests/terrain/ground_fixture.h"

namespace {

// ---------------------------------------------------------------------------
// Captured fans
// ---------------------------------------------------------------------------

struct Fan {
  int level, x, z, first, count;
  std::vector<std::pair<int, int>> samples;  // centre first
};
std::vector<Fan> fans;

void capture(const Terrain *t, int level, int x, int z, int first, int count, int vertices) {
  Fan f{level, x, z, first, count, {}};
  for (int v = 0; v < vertices; v++)
    f.samples.push_back({(int)lroundf(ground_fan_vertices.position[v][0] / t->cell_size),
                         (int)lroundf(ground_fan_vertices.position[v][2] / t->cell_size)});
  fans.push_back(f);
}

std::vector<Fan> draw_captured(Terrain *t, const GroundPose &pose) {
  fans.clear();
  ground_fan_observer = capture;
  ground_render_pose(t, pose, 0);
  ground_fan_observer = nullptr;
  return fans;
}

// Checks the fans as a mesh: no fan over the vertex budget, none for a node
// whose four children are split, and no edge of one fan passing through a
// vertex of another (the T-junction that opens a crack). Returns twice the
// area covered, in square cells.
long long check_mesh(const Terrain *t, const std::vector<Fan> &list) {
  std::set<std::pair<int, int>> vertices;
  for (const Fan &f : list)
    for (auto s : f.samples) vertices.insert(s);
  long long area2 = 0;
  int L = t->log2_tiles;
  for (const Fan &f : list) {
    EXPECT_LE((int)f.samples.size(), GROUND_FAN_VERTICES_MAX);
    if (f.level < L) {
      int split = 0;
      for (int c = 0; c < 4; c++)
        split += ground_split_bit(t, f.level + 1, 2 * f.x + (c & 1), 2 * f.z + (c >> 1));
      EXPECT_LT(split, 4) << "fan of a node drawn by its children " << f.level;
    }
    auto centre = f.samples[0];
    for (size_t v = 1; v + 1 < f.samples.size(); v++) {
      auto a = f.samples[v], b = f.samples[v + 1];
      area2 += std::llabs((long long)(a.first - centre.first) * (b.second - centre.second) -
                          (long long)(a.second - centre.second) * (b.first - centre.first));
      // The outer edge a-b: its midpoint must not be some other fan's vertex.
      if ((a.first + b.first) % 2 == 0 && (a.second + b.second) % 2 == 0) {
        std::pair<int, int> mid = {(a.first + b.first) / 2, (a.second + b.second) / 2};
        EXPECT_FALSE(vertices.count(mid))
            << "T-junction at sample " << mid.first << "," << mid.second << " on the edge of node "
            << f.level << " (" << f.x << "," << f.z << ")";
        if (vertices.count(mid)) return area2;
      }
    }
  }
  return area2;
}

TEST(GroundGl, FansFormAWatertightMeshWithMidpointsOnlyTowardFinerNeighbours) {
  GROUND_GL_SETUP();
  Terrain *t = ground_rabbithill();
  ASSERT_NE(t, nullptr);
  int n = t->samples;
  // Straight down from high above: nothing is culled, so the fans must
  // cover the field exactly once.
  GroundPose top{"top", t->extent * 0.4f, 3000.0f, t->extent * 0.55f, 0.0f, -1.5707f, false};
  std::vector<Fan> list = draw_captured(t, top);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(check_mesh(t, list), 2LL * (n - 1) * (n - 1));
  // Low over the ground, looking across it: the finest levels show up.
  GroundPose low{"low", 700.0f, 3.0f, 900.0f, 2.2f, -0.05f, true};
  list = draw_captured(t, low);
  check_mesh(t, list);

  int polygons = 0, plain_tiles = 0;
  for (const Fan &f : list) {
    polygons += (int)f.samples.size() - 1;
    int h = (n - 1) >> (f.level + 1);
    int side = 1 << f.level;
    // Each midpoint emitted exactly when the neighbour across its edge is
    // split (or beyond the field); corners always.
    static const int dx[8] = {0, -1, -1, -1, 0, 1, 1, 1}, dz[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
    std::vector<std::pair<int, int>> want = {f.samples[0]};
    for (int m = 0; m < f.count; m++) {
      int d = (f.first + m) & 7;
      int nx = f.x + dx[d], nz = f.z + dz[d];
      bool outside = nx < 0 || nz < 0 || nx >= side || nz >= side;
      if (d % 2 == 0 && !outside && !ground_split_bit(t, f.level, nx, nz)) continue;
      want.push_back({f.samples[0].first + dx[d] * h, f.samples[0].second + dz[d] * h});
    }
    EXPECT_EQ(f.samples, want) << "node " << f.level << " (" << f.x << "," << f.z << ")";
    if (f.level == t->log2_tiles && f.count == 9) {
      bool any = false;
      for (int d = 0; d < 8; d += 2) any = any || ground_split_bit(t, f.level, f.x + dx[d], f.z + dz[d]);
      if (!any && f.x > 0 && f.z > 0 && f.x < side - 1 && f.z < side - 1) {
        plain_tiles++;
        EXPECT_EQ(f.samples.size(), 6u);  // centre, four corners, the first again
      }
    }
  }
  EXPECT_GT(plain_tiles, 0);
  EXPECT_EQ(t->polygons_drawn, polygons);
  // Near the camera everything is at tile level.
  int cx = t->camera_cell_x / 2, cz = t->camera_cell_z / 2;
  EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const Fan &f) {
    return f.level == t->log2_tiles && std::abs(f.x - cx) <= 1 && std::abs(f.z - cz) <= 1;
  }));

  // Immediate mode ("--novertexarrays") draws the very same pixels.
  std::vector<unsigned char> arrays = ground_render_pose(t, low, 0);
  no_vertex_arrays = 1;
  std::vector<unsigned char> immediate = ground_render_pose(t, low, 0);
  no_vertex_arrays = 0;
  EXPECT_TRUE(arrays == immediate);

  // The frame stamp skips 0 when it wraps.
  t->frame_stamp = INT_MAX;
  ground_render_pose(t, low, 0);
  EXPECT_EQ(t->frame_stamp, 1);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// ---------------------------------------------------------------------------
// Crack detector and the sheet of poses
// ---------------------------------------------------------------------------

// The place of steepest slope on a coarse grid, and the uphill heading.
void steepest(const Terrain *t, float *x, float *z, float *uphill) {
  float best = -1.0f;
  for (float pz = 100.0f; pz < t->extent - 100.0f; pz += 16.0f)
    for (float px = 100.0f; px < t->extent - 100.0f; px += 16.0f) {
      float gx = terrain_height_at(t, px + 4, pz) - terrain_height_at(t, px - 4, pz);
      float gz = terrain_height_at(t, px, pz + 4) - terrain_height_at(t, px, pz - 4);
      float g = gx * gx + gz * gz;
      if (g > best) {
        best = g;
        *x = px;
        *z = pz;
        *uphill = atan2f(gx, gz);
      }
    }
}

struct PoseResult {
  int required = 0, cracks = 0;
};

// Pixels whose ray, from a camera inside the field, reaches a plane below
// every height while still over the field must show ground: the ray has
// crossed the surface on the way.
PoseResult find_cracks(const Terrain *t, const GroundCamera &c, const std::vector<unsigned char> &px) {
  PoseResult r;
  const float margin = 4.0f, e = t->extent;
  if (c.eye[0] < margin || c.eye[2] < margin || c.eye[0] > e - margin || c.eye[2] > e - margin)
    return r;
  float floor_y = t->min_height - 1.0f;
  for (int y = 0; y < GROUND_VIEW_H; y++)
    for (int x = 0; x < GROUND_VIEW_W; x++) {
      float d[3];
      ground_pixel_ray(c, x, y, d);
      if (d[1] >= 0.0f) continue;
      float s = (floor_y - c.eye[1]) / d[1];
      float hx = c.eye[0] + s * d[0], hz = c.eye[2] + s * d[2];
      if (hx < margin || hz < margin || hx > e - margin || hz > e - margin) continue;
      // Beyond the far plane the ground is clipped, not cracked.
      if (s * sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) > GROUND_FAR * 0.9f) continue;
      r.required++;
      const unsigned char *p = &px[((size_t)y * GROUND_VIEW_W + x) * 3];
      if (p[0] == 255 && p[1] == 0 && p[2] == 255) {
        if (r.cracks < 5) ADD_FAILURE() << "magenta at pixel " << x << "," << y;
        r.cracks++;
      }
    }
  return r;
}

TEST(GroundGl, DefaultTrackDrawsWithoutCracksFromEveryPose) {
  GROUND_GL_SETUP();
  Terrain *t = ground_rabbithill();
  ASSERT_NE(t, nullptr);
  float sx = 0, sz = 0, up = 0;
  steepest(t, &sx, &sz, &up);
  const float e = t->extent;
  const float pi = 3.14159265f;
  const GroundPose poses[] = {
      {"low over the middle", e * 0.5f, 3.0f, e * 0.5f, 0.3f, -0.05f, true},
      {"low along +x", e * 0.15f, 2.5f, e * 0.35f, pi / 2, -0.02f, true},
      {"up the steepest slope", sx, 4.0f, sz, up, 0.05f, true},
      {"down the steepest slope", sx, 4.0f, sz, up + pi, -0.15f, true},
      {"high over the field", e * 0.5f, 400.0f, e * 0.1f, 0.0f, -0.6f, true},
      {"straight down", e * 0.45f, 150.0f, e * 0.55f, 0.7f, -1.5607f, true},
      {"low in a corner", 40.0f, 5.0f, 40.0f, pi / 4, -0.1f, true},
      {"at the edge looking out", e - 20.0f, 6.0f, e * 0.5f, pi / 2 - 0.3f, -0.2f, true},
      {"outside the field", -300.0f, 250.0f, -300.0f, pi / 4, -0.3f, false},
      {"start area, its lines and arrows", 760.0f, 60.0f, 440.0f, -0.54f, -0.6f, true},
  };
  const int columns = 5, rows = (int)(sizeof poses / sizeof poses[0] + columns - 1) / columns;
  const int W = GROUND_VIEW_W, H = GROUND_VIEW_H;
  std::vector<unsigned char> sheet((size_t)W * columns * H * rows * 3, 0);
  int k = 0;
  for (const GroundPose &p : poses) {
    SCOPED_TRACE(p.name);
    GroundCamera camera;
    // Enough frames for every ring texture of the new place.
    std::vector<unsigned char> pixels = ground_render_pose(t, p, 100, &camera);
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    PoseResult r = find_cracks(t, camera, pixels);
    EXPECT_EQ(r.cracks, 0);
    // The check is not empty: most poses look at ground in the field.
    if (strcmp(p.name, "outside the field") != 0) {
      EXPECT_GT(r.required, strncmp(p.name, "at the edge", 11) == 0 ? 100 : W * H / 10);
    }
    EXPECT_GT(t->polygons_drawn, 0);
    EXPECT_LE(t->polygons_drawn, 60000);
    int ox = (k % columns) * W, oy = (k / columns) * H;
    for (int y = 0; y < H; y++)
      memcpy(&sheet[(((size_t)oy + y) * W * columns + ox) * 3], &pixels[(size_t)(H - 1 - y) * W * 3],
             (size_t)W * 3);
    k++;
  }
  std::string name = std::string(RUTVALE_BINARY_DIR) + "/test-ground-poses-" + ground_path_tag() + ".png";
  EXPECT_EQ(image_write_png(name.c_str(), sheet.data(), W * columns, H * rows, 3), 1);
}

TEST(GroundGl, BackBufferPathInAChild) {
  ground_run_back_buffer_child("GroundGl.Default*:GroundGl.Fans*");
}

}  // namespace
