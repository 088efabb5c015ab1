// Every generated track ridden as the build ships it: one lap by the race
// runner's gate controller at full throttle in automatic, from the gate
// drop to the finish, must land every jump (on its table, its landing or
// its plateau, never on the flat past the landing) and never bail; the
// first jump, which every rider of a race meets straight from the gate at
// full throttle, it clears onto the landing's down slope. The figures (lap
// time, speeds at the jumps, where each came down) are printed for the
// record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/file.h"
#include "bike/physics.h"
#include "bike/rider.h"
#include "game/command_line.h"
#include "game/track_list.h"
#include "menu/option.h"
#include "race/race.h"
#include "race/timing.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "tests/support/test_files.h"
#include "tools/race_drive.h"
#include "tools/trackgen/course.h"

namespace {

struct JumpRide {
  const CourseFeature *jump;
  float speed = -1;   // at the foot of the face (ft/s)
  float landed = -1;  // past the lip where the first wheel came down
  bool flew = false;
};

class TrackLap : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
    setenv("XDG_DATA_HOME", test_scratch_dir("track_lap_home").c_str(), 1);
    file_reset_for_tests();
    track_list_build();
    physics_create_world();
  }
  static void TearDownTestSuite() {
    race_free_riders();
    if (track_dir) track_unload();
    track_dir = nullptr;
    file_reset_for_tests();
  }
};

// How high a wheel's axle stands over the ground under it.
float clearance(const Rider *r, int body) {
  const dReal *p = dBodyGetPosition(r->bodies[body]);
  return (float)p[1] - terrain_height_at(terrain, (float)p[0], (float)p[2]);
}

// Both wheels well clear of the ground: in the air.
bool flying(const Rider *r, const float rest[2]) {
  return clearance(r, BODY_FRONT_WHEEL) > rest[0] + 0.75f && clearance(r, BODY_REAR_WHEEL) > rest[1] + 0.75f;
}

TEST_P(TrackLap, FullThrottleGateLapLandsEveryJump) {
  const Course &course = course_of(GetParam());
  SCOPED_TRACE(course.recipe->folder);
  int choice = track_list_find(course.recipe->folder);
  ASSERT_GE(choice, 0);
  track_choice.value = choice;
  int lineup[RACE_LINEUP_SLOTS] = {LINEUP_HUMAN};
  race_tick = 1;
  ASSERT_TRUE(race_reset(lineup, 0, 0, 0, 1, 0));
  race_drive_setup();
  Rider *r = nullptr;
  for (int s = 0; s < MAX_RIDERS; s++)
    if (rider_table[s]) r = rider_table[s];
  ASSERT_NE(r, nullptr);

  const float rest[2] = {clearance(r, BODY_FRONT_WHEEL), clearance(r, BODY_REAR_WHEEL)};
  std::vector<JumpRide> jumps;
  for (const CourseFeature &f : course.features)
    if (f.kind == COURSE_TABLETOP || f.kind == COURSE_DOUBLE || f.kind == COURSE_STEP_UP) jumps.push_back({&f});
  int bails = 0, ticks = 0;
  bool was_down = false, airborne = false;
  int in_air_from = -1;  // the jump being flown
  float last_s = -1;
  const int limit = 60 * 128 * 4;
  for (; ticks < limit && !r->finished; ticks++) {
    race_drive_all(1.0f);
    race_step();
    bool down = r->crash_timer > 0;
    if (down && !was_down) {
      bails++;
      const dReal *p = dBodyGetPosition(r->bodies[BODY_FRAME]);
      ADD_FAILURE() << "bailed at s " << last_s << " (" << p[0] << ", " << p[2] << ") tick " << ticks;
    }
    was_down = down;
    if (race_tick <= race_start_tick) continue;
    const dReal *p = dBodyGetPosition(r->bodies[BODY_FRAME]);
    const dReal *v = dBodyGetLinearVel(r->bodies[BODY_FRAME]);
    float s, lateral;
    if (!course_nearest(course, (float)p[0], (float)p[2], 60.0f, &s, &lateral)) continue;
    float speed = (float)std::sqrt(v[0] * v[0] + v[2] * v[2]);
    for (size_t j = 0; j < jumps.size(); j++) {
      const CourseFeature &f = *jumps[j].jump;
      // Riding on over the foot of the face, on the course (a bike that
      // ran wide and comes round again takes the jump later).
      bool on = std::fabs(lateral) < course_at(course, s).half_width + 4.0f;
      if (on && last_s >= 0 && last_s < f.s0 && s >= f.s0 && s - last_s < 3.0f) {
        jumps[j].speed = speed;
        jumps[j].flew = false;
        jumps[j].landed = -1;
      }
      float lip = f.s0 + f.face;
      if (!airborne && flying(r, rest) && s > lip - 2 && s < f.s1 && jumps[j].speed > 0 && !jumps[j].flew) {
        airborne = true;
        in_air_from = (int)j;
      }
    }
    if (airborne && !flying(r, rest)) {
      airborne = false;
      JumpRide &jr = jumps[in_air_from];
      float past = s - (jr.jump->s0 + jr.jump->face);
      // A short hop off the lip is not the flight.
      if (past > 6.0f || s > jr.jump->s1) {
        jr.landed = past;
        jr.flew = true;
      }
    }
    last_s = s;
  }
  EXPECT_TRUE(r->finished) << "not round in " << ticks << " ticks";
  EXPECT_EQ(bails, 0);
  float lap = (r->finished ? ticks : 0) / 128.0f;
  std::printf("%s: lap %.0f ft, gate controller %.1f s at full throttle\n", course.recipe->folder, course.length, lap);
  for (const JumpRide &j : jumps) {
    const CourseFeature &f = *j.jump;
    float end = f.table + f.landing;
    std::printf("  %-14s approach %5.1f ft/s (profile %5.1f), landed %5.1f ft past the lip "
                "(table to %5.1f, landing to %5.1f, sized %5.1f)\n",
                f.name, j.speed, f.approach_speed, j.landed, f.table, end, f.touchdown);
    EXPECT_GT(j.speed, 0.0f) << f.name << " never reached";
    if (!j.flew) continue;
    // On the table, the landing or the plateau: never past its end.
    EXPECT_LT(j.landed, end + 2.0f) << f.name;
    // The profile is the most the course allows: a ridden approach stays
    // about within it.
    EXPECT_LT(j.speed, f.approach_speed * 1.1f + 3.0f) << f.name;
  }
  // The first jump: over the table (or the step-up's wall) and down
  // between the landing's top edge and its foot.
  ASSERT_FALSE(jumps.empty());
  const JumpRide &first = jumps.front();
  EXPECT_TRUE(first.flew) << first.jump->name;
  EXPECT_GT(first.landed, first.jump->table) << first.jump->name;
  EXPECT_LT(first.landed, first.jump->table + first.jump->landing) << first.jump->name;
}

INSTANTIATE_TEST_SUITE_P(Tracks, TrackLap, ::testing::Range(0, static_cast<int>(TRACK_RECIPE_COUNT)),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return std::string(track_recipes[info.param].folder);
                         });

}  // namespace
