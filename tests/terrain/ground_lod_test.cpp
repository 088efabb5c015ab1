#include "terrain/ground_lod.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "terrain/terrain.h"
#include "tests/terrain/terrain_fixture.h"

// The run-wide setting the terrain's detail factor is taken from at load.
extern float ground_detail_factor;

namespace {

// Rolling ground with a few sharp spikes, so deviations differ from node to
// node and level to level.
TrackFixture bumpy_field(const char *name, unsigned seed) {
  TrackFixture f;
  f.dir = test_case_dir("ground_lod") / name;
  std::filesystem::create_directories(f.dir);
  int n = f.n();
  f.samples.resize((size_t)n * n);
  std::mt19937 rng(seed);
  for (int j = 0; j < n; j++)
    for (int i = 0; i < n; i++) {
      double v = 0.5 + 0.2 * sin(i * 0.071) * cos(j * 0.053) + 0.1 * sin((i - 2 * j) * 0.21);
      f.samples[(size_t)j * n + i] = (uint16_t)(v * 65535.0);
    }
  for (int k = 0; k < 40; k++) f.samples[rng() % f.samples.size()] = (uint16_t)(rng() & 0xffff);
  f.write_minimal();
  return f;
}

// Every node's error worked out on its own: the largest distance of any
// sample inside the node from the plane of the coarse triangle above it
// (found by barycentric weights), then raised bottom-up by the children and
// the finer neighbours of the children.
std::vector<double> brute_force_errors(const Terrain *t) {
  int L = t->log2_tiles, n = t->samples;
  std::vector<double> out((size_t)terrain_node_count(L), 0.0);
  auto H = [&](int i, int j) { return (double)t->heights[i + j * n]; };
  auto at = [&](int k, int x, int z) -> double {
    if (x < 0 || z < 0 || x >= (1 << k) || z >= (1 << k)) return 0.0;
    return out[(size_t)quad_node_index(k, x, z)];
  };
  for (int k = L; k >= 0; k--) {
    int D = (n - 1) >> k;
    for (int z = 0; z < (1 << k); z++)
      for (int x = 0; x < (1 << k); x++) {
        int x0 = x * D, z0 = z * D, x1 = x0 + D, z1 = z0 + D;
        // The two triangles as corner lists; the first corner is the
        // right angle.
        int tri[2][3][2];
        if (((x ^ z) & 1) == 0) {
          int a[2][3][2] = {{{x0, z0}, {x1, z0}, {x0, z1}}, {{x1, z1}, {x0, z1}, {x1, z0}}};
          memcpy(tri, a, sizeof tri);
        } else {
          int a[2][3][2] = {{{x1, z0}, {x0, z0}, {x1, z1}}, {{x0, z1}, {x1, z1}, {x0, z0}}};
          memcpy(tri, a, sizeof tri);
        }
        double worst = 0.0;
        for (int j = z0; j <= z1; j++)
          for (int i = x0; i <= x1; i++)
            for (auto &c : tri) {
              double ax = c[0][0], az = c[0][1];
              double ux = c[1][0] - ax, uz = c[1][1] - az, vx = c[2][0] - ax, vz = c[2][1] - az;
              double det = ux * vz - uz * vx;
              double wu = ((i - ax) * vz - (j - az) * vx) / det;
              double wv = (ux * (j - az) - uz * (i - ax)) / det;
              if (wu < -1e-9 || wv < -1e-9 || wu + wv > 1 + 1e-9) continue;
              double plane = H(c[0][0], c[0][1]) + wu * (H(c[1][0], c[1][1]) - H(c[0][0], c[0][1])) +
                             wv * (H(c[2][0], c[2][1]) - H(c[0][0], c[0][1]));
              worst = std::max(worst, fabs(H(i, j) - plane));
            }
        double side = (double)t->extent / (1 << k);
        double e = worst / t->detail_factor + side * 0.70710677;
        double E = e * e;
        if (k < L) {
          int cx = 2 * x, cz = 2 * z;
          double m = 0.0;
          const int ring[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
          for (auto &o : ring) m = std::max(m, at(k + 1, cx + o[0], cz + o[1]));
          double reach = sqrt(m) + side / 2 * 3.1622776985168457 * 0.50048828125;
          E = std::max({E, reach * reach, at(k + 1, cx, cz), at(k + 1, cx + 1, cz),
                        at(k + 1, cx, cz + 1), at(k + 1, cx + 1, cz + 1)});
        }
        out[(size_t)quad_node_index(k, x, z)] = E;
      }
  }
  return out;
}

std::vector<float> errors(const Terrain *t) {
  return std::vector<float>(t->lod_error, t->lod_error + terrain_node_count(t->log2_tiles));
}

TEST(GroundLod, LoadComputesEveryNodeAsTheBruteForceDoes) {
  TrackFixture f = bumpy_field("brute", 5);
  ASSERT_EQ(terrain_load(&terrain_store, f.dir.c_str()), 1);
  Terrain *t = &terrain_store;
  ASSERT_EQ(t->log2_tiles, 7);
  EXPECT_EQ(t->lod_pass_generation, t->edit_generation);
  std::vector<double> want = brute_force_errors(t);
  for (size_t k = 0; k < want.size(); k++)
    // Compared as distances: the deviation is divided by the detail factor,
    // which magnifies the float rounding of the heights.
    ASSERT_NEAR(sqrt(t->lod_error[k]), sqrt(want[k]), 0.01) << "node " << k;
  // Some nodes are raised well beyond their own size by the spikes.
  EXPECT_GT(*std::max_element(want.begin() + quad_level_offset[7], want.end()),
            4.0 * std::pow(t->extent / 128 * 0.70710677, 2));
  terrain_free(t);
}

TEST(GroundLod, InterruptedPassesGiveTheSameErrorsAndKeepTheOldOnesMeanwhile) {
  TrackFixture f = bumpy_field("sliced", 9);
  ASSERT_EQ(terrain_load(&terrain_store, f.dir.c_str()), 1);
  Terrain *t = &terrain_store;
  const std::vector<float> whole = errors(t);
  for (int budget : {0, 1, 9, 10, 11, 57, 1000, LOD_FRAME_BUDGET * 7}) {
    SCOPED_TRACE(budget);
    // The errors of a different field, so a pass that wrote into the
    // array being read, or swapped too early, shows.
    std::fill(t->lod_error, t->lod_error + whole.size(), 1.0f);
    std::fill(t->lod_error_next, t->lod_error_next + whole.size(), -5.0f);
    t->edit_generation++;
    int calls = 0;
    while (!ground_lod_errors(t, budget)) {
      calls++;
      ASSERT_EQ(t->lod_pass_generation, -t->edit_generation);
      ASSERT_EQ(t->lod_error[calls % whole.size()], 1.0f);
      ASSERT_LT(calls, 1 << 20);
    }
    EXPECT_GT(calls, 0);
    EXPECT_EQ(t->lod_pass_generation, t->edit_generation);
    EXPECT_EQ(t->lod_level, 7);
    EXPECT_EQ(0, memcmp(t->lod_error, whole.data(), whole.size() * sizeof(float)));
  }
  // Budget 0 stops after the first row that leaves it negative: a tile's
  // triangle has two rows, the first costing 10 + 1 units, the last none,
  // so each call ends one row into a triangle.
  t->edit_generation++;
  for (int k = 0; k < 3; k++) ASSERT_EQ(ground_lod_errors(t, 0), 0);
  EXPECT_EQ(t->lod_level, 7);
  EXPECT_EQ(t->lod_node_x, 1);
  EXPECT_EQ(t->lod_half, 0);
  EXPECT_EQ(t->lod_row, 1);
  EXPECT_EQ(ground_lod_errors(t, LOD_BUDGET_UNLIMITED), 1);
  terrain_free(t);
}

// Samples a pass has scanned when it stands at its kept position: every
// node of the finer levels whole (two triangles of rows of D - r + 1
// samples), then this level's nodes before the current one, its finished
// half and finished rows.
long long samples_scanned(const Terrain *t) {
  int L = t->log2_tiles, n1 = t->samples - 1;
  auto triangle = [](long long D, long long rows) {
    long long sum = 0;
    for (long long r = 0; r < rows; r++) sum += D - r + 1;
    return sum;
  };
  long long total = 0;
  for (int k = L; k > t->lod_level; k--) {
    long long D = 2 * (n1 >> (k + 1));
    total += (1ll << 2 * k) * 2 * triangle(D, D);
  }
  int k = t->lod_level;
  long long D = 2 * (n1 >> (k + 1));
  long long nodes = (long long)t->lod_node_z * (1 << k) + t->lod_node_x;
  total += nodes * 2 * triangle(D, D) + t->lod_half * triangle(D, D) + triangle(D, t->lod_row);
  return total;
}

// A frame's share of the pass is bounded by its budget at every level: a
// row costs the samples it scans, so the coarse levels' long rows are spread
// over many frames rather than done in one.
TEST(GroundLod, EachFramesShareOfThePassStaysWithinItsBudget) {
  TrackFixture f = bumpy_field("budget", 3);
  ASSERT_EQ(terrain_load(&terrain_store, f.dir.c_str()), 1);
  Terrain *t = &terrain_store;
  t->edit_generation++;
  long long worst = 0, before = 0;
  int calls = 0;
  for (;;) {
    int done = ground_lod_errors(t, LOD_FRAME_BUDGET);
    if (done) break;
    long long now = samples_scanned(t);
    worst = std::max(worst, now - before);
    before = now;
    ASSERT_LT(++calls, 1 << 20);
  }
  // A row's samples are its cost plus two; one row may run past the budget.
  EXPECT_LE(worst, 3 * LOD_FRAME_BUDGET + 2 * t->samples);
  EXPECT_GT(calls, 100);
  terrain_free(t);
}

// The detail factor divides every deviation: zero, a negative value or a
// NaN (a "--detail 0") is held to a small positive floor, so the errors stay
// finite and distant nodes are not all split.
TEST(GroundLod, DetailFactorHasAPositiveFloor) {
  TrackFixture f = bumpy_field("floor", 4);
  float saved = ground_detail_factor;
  for (float factor : {0.0f, -1.0f, NAN}) {
    SCOPED_TRACE(factor);
    ground_detail_factor = factor;
    ASSERT_EQ(terrain_load(&terrain_store, f.dir.c_str()), 1);
    Terrain *t = &terrain_store;
    EXPECT_GT(t->detail_factor, 0.0f);
    for (int k = 0; k < terrain_node_count(t->log2_tiles); k++)
      ASSERT_TRUE(std::isfinite(t->lod_error[k])) << "node " << k;
    terrain_free(t);
  }
  ground_detail_factor = saved;
}

TEST(GroundLod, EditsStartANewPassAndARaisedSampleRaisesItsNodes) {
  TrackFixture f;
  f.dir = test_case_dir("ground_lod") / "flat";
  std::filesystem::create_directories(f.dir);
  f.flat_samples(30000);
  f.write_minimal();
  ASSERT_EQ(terrain_load(&terrain_store, f.dir.c_str()), 1);
  Terrain *t = &terrain_store;
  // Flat: every node of a level alike.
  for (int k = 0; k <= 7; k++)
    for (int i = quad_level_offset[k]; i < quad_level_offset[k] + (1 << 2 * k); i++)
      ASSERT_EQ(t->lod_error[i], t->lod_error[quad_level_offset[k]]) << k;
  const std::vector<float> flat = errors(t);

  // Up to date: nothing to do, nothing changes.
  EXPECT_EQ(ground_lod_errors(t, 0), 1);
  EXPECT_EQ(0, memcmp(t->lod_error, flat.data(), flat.size() * sizeof(float)));

  // An edit the caller has not announced is not seen; the announced one is.
  int n = t->samples, si = 101, sj = 60;
  t->heights[si + sj * n] += 3.0f;
  EXPECT_EQ(ground_lod_errors(t, LOD_BUDGET_UNLIMITED), 1);
  EXPECT_EQ(0, memcmp(t->lod_error, flat.data(), flat.size() * sizeof(float)));
  t->edit_generation++;
  EXPECT_EQ(ground_lod_errors(t, 100), 0);
  // An edit during the pass: the pass finishes under its own generation and
  // the next call starts another.
  t->edit_generation++;
  while (!ground_lod_errors(t, 5000)) {
  }
  EXPECT_EQ(t->lod_pass_generation, t->edit_generation - 1);
  EXPECT_EQ(ground_lod_errors(t, 100), 0);
  EXPECT_EQ(ground_lod_errors(t, LOD_BUDGET_UNLIMITED), 1);
  EXPECT_EQ(t->lod_pass_generation, t->edit_generation);

  // Every node holding the sample is raised, and the neighbour rule raises
  // the nodes beside the raised tile's parent.
  for (int k = 0; k <= 7; k++) {
    int D = (n - 1) >> k;
    int x = si / D, z = sj / D;
    EXPECT_GT(t->lod_error[quad_node_index(k, x, z)], flat[quad_node_index(k, x, z)]) << k;
  }
  // Level 6 nodes whose children touch the raised tile (50, 30) from the
  // low side: x 24 across its low-x edge, z 14 across its low-z edge.
  int px = 25, pz = 15;
  EXPECT_GT(t->lod_error[quad_node_index(6, px - 1, pz)], flat[quad_node_index(6, px - 1, pz)]);
  EXPECT_GT(t->lod_error[quad_node_index(6, px, pz - 1)], flat[quad_node_index(6, px, pz - 1)]);
  // Far away nothing changes.
  EXPECT_EQ(t->lod_error[quad_node_index(7, 0, 127)], flat[quad_node_index(7, 0, 127)]);
  terrain_free(t);
}

}  // namespace
