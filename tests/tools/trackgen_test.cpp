// The default track's course and the ground generated from it: the course
// is measured on its own description, the ground on the files the data-set
// builder wrote for this build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/trackgen/course.h"

namespace {

const float PI = 3.14159265f;

TEST(Course, ClosedLapOfRidingLengthInsideTheMiddle) {
  const Course &c = course_default();
  ASSERT_GT(c.line.size(), 100u);
  EXPECT_GE(c.length, 3000.0f);
  EXPECT_LE(c.length, 5000.0f);
  // Closed and evenly spaced: every step, the last back to the first, is
  // one step long, and the direction never jumps.
  float step = c.length / c.line.size();
  EXPECT_NEAR(step, COURSE_STEP, 0.01f);
  for (size_t k = 0; k < c.line.size(); k++) {
    const CoursePoint &a = c.line[k], &b = c.line[(k + 1) % c.line.size()];
    ASSERT_NEAR(std::hypot(b.x - a.x, b.z - a.z), step, 0.02f) << k;
    ASSERT_GT(a.tx * b.tx + a.tz * b.tz, std::cos(5.0f * PI / 180.0f)) << k;
    // The whole ridden width inside the middle 1536 ft.
    for (float side : {-1.0f, 1.0f}) {
      float x = a.x - a.tz * a.half_width * side, z = a.z + a.tx * a.half_width * side;
      ASSERT_TRUE(x > 256 && x < 1792 && z > 256 && z < 1792) << k << " " << x << "," << z;
    }
  }
  // Separate parts of the course keep well apart (their shoulders never
  // meet), the start pad's width included.
  EXPECT_GT(course_clearance(c, 300.0f), 2.0f * (c.pad_half_width + 20.0f));
}

TEST(Course, WidthsAndStartPad) {
  const Course &c = course_default();
  EXPECT_GE(c.pad_s1 - c.pad_s0, 150.0f);
  EXPECT_GE(2.0f * c.pad_half_width, 80.0f);
  EXPECT_GT(c.gate_s, c.pad_s0 + 10.0f);
  EXPECT_LT(c.gate_s, c.pad_s1);
  for (const CoursePoint &p : c.line) {
    if (p.s >= c.pad_s0 && p.s <= c.pad_s1) {
      ASSERT_FLOAT_EQ(p.half_width, c.pad_half_width) << p.s;
      ASSERT_EQ(p.curvature, 0.0f) << p.s;
    }
  }
  // Away from the pad and its tapers the course is 20-30 ft wide.
  int narrow = 0;
  for (const CoursePoint &p : c.line) {
    if (p.s < c.pad_s1 + 100.0f || p.s > c.length - 40.0f) continue;
    ASSERT_GE(2.0f * p.half_width, 20.0f) << p.s;
    ASSERT_LE(2.0f * p.half_width, 30.0f) << p.s;
    narrow++;
  }
  EXPECT_GT(narrow, static_cast<int>(c.line.size()) / 2);
  // Twenty gates across the pad, in order from left to right, apart.
  float last_lateral = -1e9f;
  for (int k = 0; k < COURSE_GATE_COUNT; k++) {
    float x, z, tx, tz, s, lateral;
    course_gate(c, k, &x, &z, &tx, &tz);
    ASSERT_TRUE(course_nearest(c, x, z, 100.0f, &s, &lateral));
    EXPECT_NEAR(s, c.gate_s, 0.5f);
    EXPECT_LT(std::fabs(lateral), c.pad_half_width - 2.0f);
    EXPECT_GT(lateral, last_lateral + 3.5f);
    last_lateral = lateral;
  }
}

TEST(Course, HasTheFeaturesRidersKnow) {
  const Course &c = course_default();
  int count[COURSE_FINISH + 1] = {};
  for (size_t i = 0; i < c.features.size(); i++) {
    const CourseFeature &f = c.features[i];
    count[f.kind]++;
    EXPECT_LT(f.s0, f.s1) << f.name;
    EXPECT_LE(f.s1, c.length) << f.name;
    if (i > 0) {
      EXPECT_LE(c.features[i - 1].s0, f.s0);
    }
    if (f.kind == COURSE_TABLETOP || f.kind == COURSE_DOUBLE || f.kind == COURSE_STEP_UP) {
      // Faces 20-35 degrees, landings longer than faces.
      float face = std::atan(f.lip / f.face) * 180.0f / PI;
      EXPECT_GE(face, 20.0f) << f.name;
      EXPECT_LE(face, 35.0f) << f.name;
      EXPECT_GT(f.landing, f.face) << f.name;
      // On a straight: no curvature under a jump.
      for (float s = f.s0; s <= f.s1; s += 4.0f) {
        ASSERT_EQ(course_at(c, s).curvature, 0.0f) << f.name << " " << s;
      }
    }
  }
  EXPECT_EQ(count[COURSE_START_PAD], 1);
  EXPECT_GE(count[COURSE_TABLETOP], 2);
  EXPECT_GE(count[COURSE_DOUBLE], 1);
  EXPECT_GE(count[COURSE_STEP_UP], 1);
  EXPECT_GE(count[COURSE_WHOOPS], 1);
  EXPECT_GE(count[COURSE_BERM], 3);
  EXPECT_GE(count[COURSE_FLAT_TURN], 2);
  EXPECT_GE(count[COURSE_MUD], 1);
  EXPECT_EQ(count[COURSE_FINISH], 1);
  std::printf("lap %.1f ft, clearance %.1f ft\n", c.length, course_clearance(c, 300.0f));
}

// Nearest points agree with a brute-force search over the line.
TEST(Course, NearestPointMatchesBruteForce) {
  const Course &c = course_default();
  uint32_t h = 12345;
  for (int n = 0; n < 400; n++) {
    h = h * 1664525u + 1013904223u;
    const CoursePoint &p = c.line[h % c.line.size()];
    h = h * 1664525u + 1013904223u;
    float off = (static_cast<float>(h >> 8) / 16777216.0f - 0.5f) * 80.0f;
    float x = p.x - p.tz * off, z = p.z + p.tx * off;
    float s, lateral;
    ASSERT_TRUE(course_nearest(c, x, z, 150.0f, &s, &lateral));
    float best = 1e30f;
    for (const CoursePoint &q : c.line) best = std::min(best, std::hypot(q.x - x, q.z - z));
    EXPECT_NEAR(std::fabs(lateral), best, 0.6f);
    CoursePoint at = course_at(c, s);
    EXPECT_NEAR(std::hypot(at.x - x, at.z - z), std::fabs(lateral), 0.1f);
  }
  float s, lateral;
  EXPECT_FALSE(course_nearest(c, 20.0f, 20.0f, 100.0f, &s, &lateral));
}

}  // namespace
