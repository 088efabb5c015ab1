// The default track's objects measured on its own course: gates on the pad,
// checkpoints whose half discs reach no other stretch, well-formed lap lists
// with a flat time-trial start, statues and billboards where they belong.
#include "tools/trackgen/track_objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

const Course &course() { return course_default(); }
const TrackObjects &objects() { return track_objects_default(); }

// Distance from the centre line and the course position of a point.
float lateral_of(float x, float z, float *s = nullptr) {
  float at, lateral;
  EXPECT_TRUE(course_nearest(course(), x, z, 150.0f, &at, &lateral)) << x << " " << z;
  if (s) *s = at;
  return lateral;
}

TEST(TrackObjectsTest, StartingGatesStandAcrossThePadFacingTheStraight) {
  const auto &gates = objects().gates;
  ASSERT_EQ(gates.size(), 20u);
  for (size_t k = 0; k < gates.size(); k++) {
    SCOPED_TRACE(k);
    float s;
    float lateral = lateral_of(gates[k].x, gates[k].z, &s);
    EXPECT_LE(std::fabs(lateral) + 2.0f, course().pad_half_width);
    EXPECT_GE(s, course().pad_s0);
    EXPECT_LE(s, course().pad_s1);
    CoursePoint p = course_at(course(), s);
    EXPECT_NEAR(-std::sin(gates[k].angle), p.tx, 1e-3);
    EXPECT_NEAR(-std::cos(gates[k].angle), p.tz, 1e-3);
    if (k > 0) {
      EXPECT_NEAR(std::hypot(gates[k].x - gates[k - 1].x, gates[k].z - gates[k - 1].z), 3.5f,
                  1e-3);
    }
  }
}

TEST(TrackObjectsTest, CheckpointsCoverTheTrackAndReachNoOtherStretch) {
  const auto &cps = objects().checkpoints;
  ASSERT_GE(cps.size(), 25u);
  ASSERT_LE(cps.size(), 40u);
  for (size_t i = 0; i < cps.size(); i++) {
    SCOPED_TRACE(i);
    CoursePoint p = course_at(course(), cps[i].s);
    EXPECT_GE(cps[i].half_width - p.half_width, 5.0f - 1e-3);
    EXPECT_LE(cps[i].half_width - p.half_width, 10.0f + 1e-3);
    EXPECT_NEAR(std::hypot(cps[i].dx, cps[i].dz), 1.0f, 1e-4);
    float other = -1;
    EXPECT_TRUE(track_objects_half_disc_clear(course(), cps[i], &other)) << "reaches s " << other;
  }
  // The rule itself: a checkpoint as wide as the field must fail it.
  ObjectCheckpoint wide = cps[0];
  wide.half_width = 900.0f;
  EXPECT_FALSE(track_objects_half_disc_clear(course(), wide, nullptr));
}

TEST(TrackObjectsTest, LapListsEndAtTheFinishAndTheSpawnIsFlatBeforeIt) {
  const TrackObjects &o = objects();
  int count = (int)o.checkpoints.size();
  auto index = [](int e) { return e % OBJECTS_NO_SECTION; };
  for (const std::vector<int> *list : {&o.first_lap, &o.normal_lap}) {
    ASSERT_GE(list->size(), 2u);
    int sections = 0;
    for (int e : *list) {
      EXPECT_TRUE(e >= 0 && index(e) < count && (e < OBJECTS_NO_SECTION || e < 2 * OBJECTS_NO_SECTION));
      sections += e < OBJECTS_NO_SECTION;
    }
    EXPECT_GE(sections, 1);
    EXPECT_LT(list->back(), OBJECTS_NO_SECTION);  // the finish starts a section
    EXPECT_NEAR(o.checkpoints[index(list->back())].s, course().finish_s, 1.0f);
  }
  // Every checkpoint is passed on a normal lap, each once, in course order.
  std::set<int> seen;
  float last_s = -1;
  for (size_t k = 0; k < o.normal_lap.size(); k++) {
    int i = index(o.normal_lap[k]);
    EXPECT_TRUE(seen.insert(i).second);
    float s = o.checkpoints[i].s;
    if (k > 0) {
      EXPECT_GT(s > last_s ? s : s + course().length, last_s);
    }
    last_s = k == 0 ? s - course().length : s;
  }
  EXPECT_EQ((int)seen.size(), count);

  // The time-trial start: first-lap entry F - 2.
  int spawn = index(o.first_lap[o.first_lap.size() - 2]);
  EXPECT_EQ(spawn, o.spawn_checkpoint);
  const ObjectCheckpoint &c = o.checkpoints[spawn];
  EXPECT_GE(course().finish_s - c.s, 150.0f);
  EXPECT_NEAR(lateral_of(c.x, c.z), 0.0f, 0.05f);
  for (const CourseFeature &f : course().features) {
    if (f.kind == COURSE_FINISH || f.kind == COURSE_START_PAD) continue;
    EXPECT_FALSE(f.s1 >= c.s - 40 && f.s0 <= c.s + 20) << f.name;
  }
}

TEST(TrackObjectsTest, StatuesStandOffTheTrackInsideTheMiddleOfTheField) {
  int facing = 0, upright = 0, leaning = 0, bales = 0;
  for (const ObjectStatue &s : objects().statues) {
    SCOPED_TRACE(s.model);
    EXPECT_GE(s.x, COURSE_EXTENT / 8);
    EXPECT_LE(s.x, COURSE_EXTENT * 7 / 8);
    EXPECT_GE(s.z, COURSE_EXTENT / 8);
    EXPECT_LE(s.z, COURSE_EXTENT * 7 / 8);
    float at;
    float lateral = lateral_of(s.x, s.z, &at);
    EXPECT_GT(std::fabs(lateral), course_at(course(), at).half_width + 2.0f);
    if (s.angle >= 3.25f)
      facing++;
    else if (s.angle <= -2 * M_PI)
      upright++;
    else
      leaning++;
    bales += s.model == "@bale.km";
  }
  EXPECT_GE(facing, 1);
  EXPECT_GE(upright, 1);
  EXPECT_GE(leaning, 1);
  EXPECT_GE(bales, 20);
}

TEST(TrackObjectsTest, BillboardsAndFlaggers) {
  int scenery = 0, tinted = 0, crowd = 0;
  for (const ObjectBillboard &b : objects().billboards) {
    bool near_start = std::hypot(b.x - objects().gates[10].x, b.z - objects().gates[10].z) < 300;
    if (b.texture.find("tree") != std::string::npos || b.texture.find("bush") != std::string::npos)
      scenery++;
    else
      EXPECT_TRUE(near_start) << b.texture;
    crowd += b.texture == "@crowd.png";
    tinted += b.texture[0] == '#';
  }
  EXPECT_GE(scenery, 100);
  EXPECT_LE(scenery, 300);
  EXPECT_GE(crowd, 4);
  EXPECT_GE(tinted, 4);

  const auto &yellow = objects().yellow_flaggers;
  EXPECT_GE(yellow.size(), 3u);
  EXPECT_LE(yellow.size(), 6u);
  for (const ObjectYellowFlagger &y : yellow) {
    EXPECT_GE(y.watched[0], 0) << y.jump;
    for (int w : y.watched) EXPECT_LT(w, (int)objects().checkpoints.size());
    EXPECT_EQ(y.alert.substr(y.alert.size() - 4), ".seq");
  }
}

}  // namespace
