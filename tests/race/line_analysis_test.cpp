// The line analysis: the successor test on hand-made line ends, the cost of
// a line per skill, and the chain costs and best chains against a search of
// every chain of a small store.
#include "race/line_analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "terrain/timing_gates.h"

namespace {

// The store and the section counts, for one test.
class LineStoreScope : public ::testing::Test {
 protected:
  void make(int first, int normal) {
    first_lap_sections = first;
    normal_lap_sections = normal;
    line_store_create(first + normal);
  }
  void TearDown() override {
    line_store_free();
    first_lap_sections = normal_lap_sections = 0;
  }
  static LineSlot *slot(int section, int i) {
    return &line_store.slots[section * LINE_SLOTS_PER_SECTION + i];
  }
  static void put(LineSlot *s, const std::vector<LineSample> &samples) {
    line_slot_clear(s);
    s->sample_count = (int)samples.size();
    s->samples = (LineSample *)malloc(samples.size() * sizeof(LineSample));
    for (size_t k = 0; k < samples.size(); k++) s->samples[k] = samples[k];
    s->serial = ++line_serial;
  }
};

// n samples 10 ft apart along +x from (x, z) at a speed.
std::vector<LineSample> straight(float x, float z, int n, float speed) {
  std::vector<LineSample> v;
  for (int k = 0; k < n; k++) v.push_back({x + 10.0f * k, 0, z, speed, 0});
  return v;
}

// n samples 10 ft of arc apart on a circle of radius r round (0, 0),
// counterclockwise from angle a.
std::vector<LineSample> arc(float r, float a, int n, float speed) {
  std::vector<LineSample> v;
  for (int k = 0; k < n; k++) {
    float t = a + 10.0f * k / r;
    v.push_back({r * std::cos(t), 0, r * std::sin(t), speed, 0});
  }
  return v;
}

TEST(LineCircle, ThroughThreePointsAndFarOffForPointsInLine) {
  LineSample a = {50, 3, 0, 0, 0}, b = {0, 7, 50, 0, 0}, c = {-50, 9, 0, 0, 0};
  float k[3];
  lines_circle_through(k, &a, &b, &c);
  EXPECT_NEAR(k[0], 0, 1e-3);
  EXPECT_NEAR(k[2], 0, 1e-3);
  EXPECT_EQ(k[1], 3);  // the first point's height
  LineSample p = {0, 0, 0, 0, 0}, q = {10, 0, 0, 0, 0}, r = {20, 0, 0, 0, 0};
  lines_circle_through(k, &p, &q, &r);
  // t = 1e6 along the normal (d.z, -d.x) = (0, -10) from the midpoint.
  EXPECT_FLOAT_EQ(k[0], 5);
  EXPECT_FLOAT_EQ(k[2], -1e7f);
}

TEST(LineSuccessor, StartsOnTheClosingCurveCarriesOnAndIsNotMuchSlower) {
  struct Case {
    const char *what;
    std::vector<LineSample> i, j;
    int follows;
  } cases[] = {
      {"straight on", straight(0, 0, 5, 40), straight(50, 0, 5, 40), 1},
      {"2 ft to the side", straight(0, 0, 5, 40), straight(50, 2, 5, 40), 1},
      {"3 ft to the side", straight(0, 0, 5, 40), straight(50, 3, 5, 40), 0},
      {"14 ft/s slower", straight(0, 0, 5, 40), straight(50, 0, 5, 26), 1},
      {"16 ft/s slower", straight(0, 0, 5, 40), straight(50, 0, 5, 24), 0},
      {"faster is fine", straight(0, 0, 5, 20), straight(50, 0, 5, 60), 1},
      {"airborne end, speed by magnitude", straight(0, 0, 5, -40), straight(50, 0, 5, 30), 1},
      {"on round the bend", arc(60, 0, 6, 30), arc(60, 0.8333f, 5, 30), 1},
      {"off the bend outward", arc(60, 0, 6, 30), {{60 * std::cos(0.8333f), 0, 60 * std::sin(0.8333f), 30, 0},
                                                    {70 * std::cos(0.8333f), 0, 70 * std::sin(0.8333f), 30, 0}},
       0},
      {"a line of two samples has no curve", straight(0, 0, 2, 40), straight(20, 0, 5, 40), 0},
      {"a successor of one sample", straight(0, 0, 5, 40), straight(50, 0, 1, 40), 0},
  };
  for (const Case &c : cases) {
    LineSlot a{}, b{};
    a.samples = const_cast<LineSample *>(c.i.data());
    a.sample_count = (int)c.i.size();
    b.samples = const_cast<LineSample *>(c.j.data());
    b.sample_count = (int)c.j.size();
    EXPECT_EQ(lines_follows(&a, &b), c.follows) << c.what;
  }
}

TEST(LineCost, BySkillType) {
  struct Case {
    int tests, failures, sum, type, cost;
  } cases[] = {
      // Novice and amateur ride only lines tested 5 times, experts once.
      {4, 0, 4000, LINE_SKILL_NOVICE, LINE_COST_UNTESTED},
      {4, 0, 4000, LINE_SKILL_AMATEUR, LINE_COST_UNTESTED},
      {0, 3, 0, LINE_SKILL_EXPERT, LINE_COST_UNTESTED},
      {1, 0, 1000, LINE_SKILL_EXPERT, 1000},
      // Mean section time plus the failure share of 5 s, weighed by skill.
      {5, 5, 5000, LINE_SKILL_NOVICE, 1000 + 320},
      {7, 1, 7000, LINE_SKILL_AMATEUR, 1000 + 91},  // 1/8 x 8/7 x 640 = 91.4
      {7, 1, 7000, LINE_SKILL_EXPERT, 1000 + 320},  // 1/8 x 4 x 640
      {5, 5, 5000, LINE_SKILL_EXPERT, 1000 + 640},  // clamped at one failure weight
      // Exploring prefers what was tried least.
      {20, 100, 0, LINE_SKILL_EXPLORE, 100000},
      {0, 0, 0, LINE_SKILL_EXPLORE, 0},
      {3, 1, 0, LINE_SKILL_EXPLORE, 7000},
      {1, 0, 0, LINE_SKILL_EXPLORE, 5000},
      {1, 4, 0, LINE_SKILL_EXPLORE, 9000},  // 17 has 5 bits; only 5 tries, not more
  };
  for (const Case &c : cases) {
    LineSlot s{};
    s.tests = c.tests;
    s.failures = c.failures;
    s.section_time_sum = c.sum;
    EXPECT_EQ(lines_line_cost(&s, c.type), c.cost)
        << c.tests << " tests " << c.failures << " failures type " << c.type;
  }
}

// A small store: one first-lap section and three normal-lap sections, three
// or four lines each in lanes, a few lanes apart, with tests and times made
// from a fixed generator so that the chain sums all differ.
class LineChains : public LineStoreScope {
 protected:
  static constexpr int SECTIONS = 4, FIRST = 1, NORMAL = 3;
  int lines[SECTIONS] = {3, 4, 3, 4};

  void build(unsigned seed, int tested) {
    make(FIRST, NORMAL);
    unsigned x = seed;
    auto next = [&x]() { return x = x * 1103515245u + 12345u, (x >> 16) & 0x7fff; };
    for (int n = 0; n < SECTIONS; n++)
      for (int i = 0; i < lines[n]; i++) {
        // Lanes 0, 2, 4, 6 ft: a line follows one ending in its own or a
        // neighbouring lane; the section after the last is the first again.
        float lane_in = 2.0f * (next() % 4), lane_out = 2.0f * (next() % 4);
        std::vector<LineSample> v;
        float x0 = 100.0f * n;
        v.push_back({x0, 0, lane_in, 40, 0});
        v.push_back({x0 + 10, 0, lane_in, 40, 0});
        for (int k = 2; k < 6; k++) v.push_back({x0 + 10.0f * k, 0, lane_out, 40, 0});
        // The normal lap closes: its last section's lines end where the
        // first normal section begins, one lap length round (x mod 300).
        if (n == SECTIONS - 1)
          for (LineSample &p : v) p.x -= 300.0f;
        put(slot(n, i), v);
        LineSlot *s = slot(n, i);
        s->tests = tested ? 5 + (int)(next() % 20) : (int)(next() % 5);
        s->failures = (int)(next() % 6);
        s->section_time_sum = s->tests * (500 + (int)(next() % 700));
      }
  }
};

// Brute force over every chain: the matrix entry (s, j) of a run is the
// cheapest sum of line costs over lines s, ..., l of the run's sections
// where each line follows the one before and j (of the section after) follows l.
TEST_F(LineChains, MatrixIsTheCheapestOfEveryChain) {
  for (unsigned seed = 1; seed <= 6; seed++) {
    build(seed, 1);
    for (int type = 0; type < 4; type++) {
      static LineCostMatrix m;
      std::vector<LineBackStep> back(NORMAL);
      lines_chain_costs(back.data(), m, FIRST, NORMAL, type);
      int followers = 0, others = 0;
      for (int s = 0; s < LINE_SLOTS_PER_SECTION; s++)
        for (int j = 0; j < LINE_SLOTS_PER_SECTION; j++) {
          int64_t best = LINE_COST_NONE;
          for (int a = 0; a < lines[2]; a++)
            for (int b = 0; b < lines[3]; b++) {
              const LineSlot *p = slot(1, s), *q = slot(2, a), *r = slot(3, b), *e = slot(1, j);
              if (s >= lines[1] || j >= lines[1]) continue;
              if (!lines_follows(p, q) || !lines_follows(q, r) || !lines_follows(r, e)) continue;
              int64_t c = (int64_t)lines_line_cost(p, type) + lines_line_cost(q, type) +
                          lines_line_cost(r, type);
              if (c < best) best = c;
            }
          ASSERT_EQ(m[s][j], best) << "seed " << seed << " type " << type << " " << s << "->" << j;
          (best < LINE_COST_NONE ? followers : others)++;
        }
      EXPECT_GT(followers, 0) << "seed " << seed;
      EXPECT_GT(others, 0) << "seed " << seed;
    }
    line_store_free();
  }
}

// The best closed chain round the normal lap and the first-lap line that
// leads into it, found by trying them all; entries name lines tested 5
// times, so a store of lines tested less gives zeros.
TEST_F(LineChains, BestChainsAreTheCheapestClosedLoopAndItsLeadIn) {
  int checked = 0;
  for (unsigned seed = 1; seed <= 12; seed++) {
    for (int tested = 0; tested < 2; tested++) {
      build(seed, tested);
      for (int skill = 0; skill < LINE_SKILLS; skill++) {
        int64_t best = LINE_COST_NONE, second = LINE_COST_NONE;
        int pick[SECTIONS] = {};
        for (int a = 0; a < lines[1]; a++)
          for (int b = 0; b < lines[2]; b++)
            for (int c = 0; c < lines[3]; c++) {
              if (!lines_follows(slot(1, a), slot(2, b)) || !lines_follows(slot(2, b), slot(3, c)) ||
                  !lines_follows(slot(3, c), slot(1, a)))
                continue;
              int64_t cost = (int64_t)lines_line_cost(slot(1, a), skill) +
                             lines_line_cost(slot(2, b), skill) + lines_line_cost(slot(3, c), skill);
              if (cost < best) {
                second = best;
                best = cost;
                pick[1] = a, pick[2] = b, pick[3] = c;
              } else if (cost < second) {
                second = cost;
              }
            }
        int64_t lead = LINE_COST_NONE, lead_second = LINE_COST_NONE;
        for (int v = 0; v < lines[0] && best < LINE_COST_NONE; v++) {
          if (!lines_follows(slot(0, v), slot(1, pick[1]))) continue;
          int64_t cost = lines_line_cost(slot(0, v), skill);
          if (cost < lead) {
            lead_second = lead;
            lead = cost;
            pick[0] = v;
          } else if (cost < lead_second) {
            lead_second = cost;
          }
        }
        // Ties make the answer depend on the order of search: skip those.
        if (best < LINE_COST_NONE && (best == second || lead == lead_second)) continue;
        int block[SECTIONS];
        lines_best_chains(block, skill);
        for (int n = 0; n < SECTIONS; n++) {
          int expect = 0;
          bool chain = n == 0 ? lead < LINE_COST_NONE : best < LINE_COST_NONE;
          if (chain && slot(n, pick[n])->tests >= LINE_CHAIN_TESTS) expect = slot(n, pick[n])->serial;
          EXPECT_EQ(block[n], expect) << "seed " << seed << " skill " << skill << " section " << n;
          if (!tested) {
            EXPECT_EQ(block[n], 0);
          }
        }
        checked += best < LINE_COST_NONE;
      }
      line_store_free();
    }
  }
  EXPECT_GT(checked, 10);  // most stores do have a closed chain
}

TEST_F(LineChains, AnalyzeFillsEachSkillsBlock) {
  build(3, 1);
  lines_analyze();
  for (int skill = 0; skill < LINE_SKILLS; skill++) {
    int block[SECTIONS];
    lines_best_chains(block, skill);
    for (int n = 0; n < SECTIONS; n++) EXPECT_EQ(line_best_chains[skill * SECTIONS + n], block[n]);
  }
}

// A pick's shared matrix is the one a computation of its own gives, also
// after the store changed under it: a line tested once more, a line whose
// end moved, a line gone, a store built afresh.
TEST_F(LineChains, PickCostsAreThoseOfTheirOwnComputationAsTheStoreChanges) {
  auto same = [](int first, int count, int type) {
    static LineCostMatrix own;
    for (auto &row : own)
      for (int32_t &c : row) c = LINE_COST_NONE;
    lines_chain_costs(nullptr, own, first, count, type);
    const LineCostMatrix *shared = lines_pick_chain_costs(first, count, type);
    for (int s = 0; s < LINE_SLOTS_PER_SECTION; s++)
      for (int j = 0; j < LINE_SLOTS_PER_SECTION; j++)
        if ((*shared)[s][j] != own[s][j]) return false;
    return true;
  };
  for (unsigned seed = 1; seed <= 4; seed++) {
    build(seed, 1);
    for (int type = 0; type < 4; type++) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " type " << type);
      EXPECT_TRUE(same(FIRST, NORMAL, type));
      EXPECT_TRUE(same(FIRST, NORMAL, type));  // the kept one
      EXPECT_TRUE(same(0, 8, type));           // round the lap twice
      slot(1, 0)->tests += 1;
      slot(1, 0)->section_time_sum += 3000;
      EXPECT_TRUE(same(FIRST, NORMAL, type)) << "tested once more";
      LineSlot *s = slot(2, 1);
      s->samples[s->sample_count - 1].z += 2.0f;
      EXPECT_TRUE(same(FIRST, NORMAL, type)) << "an end moved";
      s->samples[0].speed = -s->samples[0].speed;
      EXPECT_TRUE(same(FIRST, NORMAL, type)) << "a start airborne";
      line_slot_clear(slot(3, 0));
      EXPECT_TRUE(same(FIRST, NORMAL, type)) << "a line gone";
    }
    // The next seed builds another store, its serials counted from 1 again.
    line_store_free();
  }
}

}  // namespace
