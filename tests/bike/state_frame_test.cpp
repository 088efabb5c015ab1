// State frames and snapshot rings: a rig packed, read into another rig and
// packed again keeps its bytes over poses that reach every range; decoded
// values within a quantum; the state byte's cases; the older 26-byte layout;
// the rings' lookup and interpolation; dead reckoning over the ground.
#include "bike/state_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/support/bike_fixture.h"

namespace {

// Checks the frame codec against bytes built by hand here. put, q_of and frame_of write a frame
// independently of the library, then frame_unpack loads it into a rig and frame_pack reads the rig
// back, so an error shared by packing and unpacking still shows up. Rig a is normally the source
// and rig b the receiver. The ring tests store packed frames by slot and tick and compare what a
// lookup returns with the stored or interpolated bytes.
constexpr double PI = 3.14159265358979323846;
constexpr float GROUND = 10.0f;

// Little-endian, lowest byte first: 0x123456 in 3 bytes is stored as 56 34 12. Bits above the
// given byte count are dropped, so the caller must keep v in range.
void put(unsigned char *p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; i++) p[i] = (unsigned char)(v >> (8 * i));
}
uint32_t get(const unsigned char *p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; i++) v |= (uint32_t)p[i] << (8 * i);
  return v;
}
// The test's own quantiser: nearest step of the range.
uint32_t q_of(double v, double lo, double hi, int bits) {
  // Out-of-range values clamp to the end steps instead of wrapping. A value halfway between two
  // steps rounds up: 0 in -1..1 at 16 bits is 32767.5 and becomes 32768, the number the version 4
  // test writes for a zero component.
  double f = (v - lo) / (hi - lo);
  f = f < 0 ? 0 : f > 1 ? 1 : f;
  return (uint32_t)std::lround(f * ((1u << bits) - 1));
}
// Inverse of q_of up to rounding: step 0 gives lo exactly and the top step gives hi, because the
// divisor is the highest step and not the number of steps.
double value_of(uint32_t q, double lo, double hi, int bits) {
  return lo + (double)q / ((1u << bits) - 1) * (hi - lo);
}

// What a pose asks of a frame, in plain units.
struct Pose {
  const char *name;
  double pos[3];
  double axis[3];  // orientation of the frame body: axis and angle
  double angle;
  // frame_of encodes steer directly as an angle in radians, limited to a quarter of PI each way;
  // the swingarm and fork values are multiplied by the model's travel first.
  double steer, swing_fraction, fork_fraction;  // fractions of the travel
  double offset[3];                             // rider minus frame
  double front, rear;                           // wheel angles
  int state;
  double rpm;
};

// Builds the 39-byte layout: position in 0-8, orientation in 9-16, steer, swingarm and fork in
// 17-19, rider offset in 20-25, a second orientation in 26-33, wheels in 34-35, state in 36 and
// rpm in 37-38. Height is measured from the terrain's lowest point, the other two coordinates from
// 0.
std::vector<unsigned char> frame_of(const Rider *r, const Pose &p, double extent, double floor) {
  std::vector<unsigned char> f(FRAME_SIZE_V5);
  put(&f[0], q_of(p.pos[0], 0, extent, 24), 3);
  put(&f[3], q_of(p.pos[1], floor, floor + extent, 24), 3);
  put(&f[6], q_of(p.pos[2], 0, extent, 24), 3);
  // The axis need not be unit length, but it must not be zero, since its length divides the sine
  // terms.
  double n = std::sqrt(p.axis[0] * p.axis[0] + p.axis[1] * p.axis[1] + p.axis[2] * p.axis[2]);
  double q[4] = {std::cos(p.angle / 2), std::sin(p.angle / 2) * p.axis[0] / n,
                 std::sin(p.angle / 2) * p.axis[1] / n, std::sin(p.angle / 2) * p.axis[2] / n};
  for (int i = 0; i < 4; i++) put(&f[9 + 2 * i], q_of(q[i], -1, 1, 16), 2);
  f[17] = (unsigned char)q_of(p.steer, -PI / 4, PI / 4, 8);
  // Travel runs from -travel to 0, hence the minus sign: an unused swingarm (fraction 0) is stored
  // as 255 and a fully used one as 0. The fork byte works the same way.
  f[18] = (unsigned char)q_of(-p.swing_fraction * r->model.swingarm_travel,
                              -r->model.swingarm_travel, 0, 8);
  f[19] = (unsigned char)q_of(-p.fork_fraction * r->model.fork_travel, -r->model.fork_travel, 0, 8);
  for (int k = 0; k < 3; k++) put(&f[20 + 2 * k], q_of(p.offset[k], -16, 16, 16), 2);
  // The same quaternion goes into both orientation fields, so these poses never turn the two
  // bodies against each other.
  for (int i = 0; i < 4; i++) put(&f[26 + 2 * i], q_of(q[i], -1, 1, 16), 2);
  f[34] = (unsigned char)q_of(p.front, -PI, PI, 8);
  f[35] = (unsigned char)q_of(p.rear, -PI, PI, 8);
  f[36] = (unsigned char)p.state;
  put(&f[37], q_of(p.rpm, 0, 32768, 16), 2);
  return f;
}

class StateFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    // Flat ground at a known height lets the dead reckoning test compare a wheel's lowest point
    // with a constant.
    fixture_terrain(6, 2.0f, [](float, float) { return GROUND; });
    a = fixture_bike(100, 100);
    // Placed away from a, so a field that an unpack failed to write would leave b packing
    // different bytes.
    b = fixture_bike(60, 60);
    // The clock starts at 0, where an unpack leaves velocities alone; a test that wants them
    // derived has to advance it.
    race_tick = 0;
  }
  void TearDown() override {
    bike_free(a);
    bike_free(b);
    fixture_terrain_free();
    race_tick = 0;
  }
  std::vector<unsigned char> pack(const Rider *r) {
    std::vector<unsigned char> f(FRAME_SIZE_V5);
    frame_pack(r, f.data());
    return f;
  }
  Rider *a = nullptr, *b = nullptr;
};

const double UP[3] = {0, 1, 0};
// In the state byte, low bits of 7 mean crashed; otherwise they hold the gear, bit 3 a foot down
// and the high nibble the throttle. 0x4B is thus third gear, foot down, throttle 4 of 15. The two
// extreme poses go beyond the ranges on purpose to exercise the clamping.
const Pose POSES[] = {
    {"upright", {100, 14, 100}, {0, 1, 0}, 0.3, 0, 0.2, 0.3, {0, 1.5, 0.5}, 0, 0, 0x21, 5000},
    {"crashed", {120, 12, 90}, {1, 0, 0.3}, 2.0, 0.1, 0, 0, {3, -1, 2}, 1, -1, 0x97, 1500},
    {"reversed", {50, 13, 70}, {0, 1, 0}, PI, -0.2, 0.5, 0.5, {0, 1.5, -0.4}, 2, 2, 0x4B, 9000},
    {"spinning wheels", {64, 20, 64}, {0.2, 1, 0}, -1.0, 0.3, 0.9, 0.1, {0.3, 1.2, 0}, -3.0, 3.0,
     0xF4, 12000},
    {"low extremes", {-50, -100, -50}, {0, 0, 1}, 0.0, -2, 0, 0, {-40, -40, -40}, -PI, -PI, 0x00, -5},
    {"high extremes", {1e6, 1e6, 1e6}, {1, 1, 1}, 3.0, 2, 1, 1, {40, 40, 40}, 3.1, 3.1, 0xFB, 1e6},
    {"long crash", {30, 11, 40}, {1, 0, 0}, PI / 2, 0, 0.5, 0.5, {0, -3, 0}, 0.5, 0.5, 0xF7, 100},
};

TEST_F(StateFrame, PackUnpackPackKeepsTheBytesOverEveryPose) {
  double extent = terrain->extent, floor = terrain->min_height;
  for (const Pose &p : POSES) {
    SCOPED_TRACE(p.name);
    std::vector<unsigned char> asked = frame_of(a, p, extent, floor);
    a->dab_position = b->dab_position = 0;  // the last pose's foot would still be sinking
    frame_unpack(a, asked.data(), 5, 0);
    std::vector<unsigned char> first = pack(a);
    frame_unpack(b, first.data(), 5, 0);
    std::vector<unsigned char> second = pack(b);
    // The second pass must be exact, while the first is only held to a tolerance: going through
    // the rig's bodies and joints may shift a requested value slightly, but a packed frame has to
    // reproduce itself.
    EXPECT_EQ(first, second);

    // What the rig now holds lies within one quantum of what was asked.
    auto near = [&](int at, int bytes, double lo, double hi, double want) {
      int bits = 8 * bytes;
      double step = (hi - lo) / ((1u << bits) - 1);
      // The wanted value is clamped just as frame_of clamps it, so a position of 1e6 is expected
      // at the terrain's far edge. One step of steer, for example, is PI/2 / 255, about 0.006 rad.
      double clamped = want < lo ? lo : want > hi ? hi : want;
      EXPECT_NEAR(value_of(get(&first[at], bytes), lo, hi, bits), clamped, step * 1.01)
          << "byte " << at;
    };
    near(0, 3, 0, extent, p.pos[0]);
    near(3, 3, floor, floor + extent, p.pos[1]);
    near(6, 3, 0, extent, p.pos[2]);
    near(17, 1, -PI / 4, PI / 4, p.steer);
    near(19, 1, -a->model.fork_travel, 0, -p.fork_fraction * a->model.fork_travel);
    for (int k = 0; k < 3; k++) near(20 + 2 * k, 2, -16, 16, p.offset[k]);
    near(37, 2, 0, 32768, p.rpm);
    // A crashed byte comes back with bit 3 cleared; otherwise the gear is capped at 5 and the
    // throttle and foot bits return unchanged.
    EXPECT_EQ(first[36], (p.state & 7) == 7 ? p.state & 0xF7 : std::min(p.state & 7, 5) |
                                                                    (p.state & 0xF8));
  }
  (void)UP;
}

TEST_F(StateFrame, ARigOffTheSimulationPacksStably) {
  // A bike dropped and left to bounce: a pose no table made.
  bike_rotate(a, 0, 0, 1, 0.2f);
  bike_translate(a, 0, 3, 0);
  a->throttle = 0.99f;
  a->gear = 2;
  for (int i = 0; i < 90; i++) fixture_tick(a);
  std::vector<unsigned char> first = pack(a);
  // 0.99 x 15 is 14.85, stored as 14.
  EXPECT_EQ(first[36] >> 4, 14) << "throttle nibble truncates";
  frame_unpack(b, first.data(), 5, 0);
  // This also requires that 14/15, once read back as a float, does not truncate to 13 when packed
  // again.
  EXPECT_EQ(pack(b), first);
  EXPECT_FLOAT_EQ(b->throttle, 14 / 15.0f);
}

// Packing cases: a running crash timer overrides gear and throttle, so 512 with third gear and
// full throttle gives 0xF7. Gear 9 is stored as 6, which keeps 7 free as the crash mark. Half
// throttle is 7.5 and truncates to 7; negative and NaN throttles store 0.
TEST_F(StateFrame, StateByteCases) {
  struct Case {
    int crash_timer, gear;
    float dab, throttle;
    int byte;
  } cases[] = {
      {1, 0, 0, 0, 0x07},   {512, 3, 0, 1, 0xF7}, {0, 2, 0, 1, 0xF2},
      {0, 2, 0.5f, 0, 0x0A}, {0, 9, 0, 0.5f, 0x76}, {0, 0, 0, -1, 0x00},
      {0, 1, 0, NAN, 0x01},  {1 << 30, 0, 0, 0, 0xF7},
  };
  for (const Case &c : cases) {
    a->crash_timer = c.crash_timer;
    a->gear = c.gear;
    a->dab_position = c.dab;
    a->throttle = c.throttle;
    EXPECT_EQ(pack(a)[36], c.byte) << c.crash_timer << " " << c.gear;
  }
  a->crash_timer = 0;

  std::vector<unsigned char> f = pack(a);
  struct Read {
    int byte, crash_timer, gear;
  };
  // Gear 6 is more than any bike has: it reads as the highest real gear.
  int top = 5;
  while (top > 0 && b->model.gear_ratios[top] <= 0) top--;
  // The order matters: the two crashed bytes come first and detach the rider, so the later riding
  // bytes prove that it is attached again. A gear of -1 means the gear is not checked.
  Read reads[] = {{0xF7, 128, -1}, {0x07, 1, -1}, {0x16, 0, top}, {0x03, 0, 3}};
  for (const Read &r : reads) {
    f[36] = (unsigned char)r.byte;
    frame_unpack(b, f.data(), 5, 0);
    EXPECT_EQ(b->crash_timer, r.crash_timer) << r.byte;
    if (r.gear >= 0) {
      EXPECT_EQ(b->gear, r.gear) << r.byte;
    }
    if (r.crash_timer > 0) {
      EXPECT_EQ(b->throttle, 0);
      EXPECT_GT(b->dab_position, 0);
      EXPECT_EQ(dJointGetBody(b->joints[JOINT_RIDER], 0), nullptr) << "rider let go";
    } else {
      EXPECT_EQ(dJointGetBody(b->joints[JOINT_RIDER], 0), b->bodies[BODY_RIDER]) << "re-attached";
    }
  }
}

TEST_F(StateFrame, FrameSizesAndAnUnknownVersionReadsTheLongLayout) {
  EXPECT_EQ(frame_size(4), 26);
  EXPECT_EQ(frame_size(5), 39);
  EXPECT_EQ(frame_size(6), 0);
  EXPECT_EQ(frame_size(0), 0);
  std::vector<unsigned char> f = pack(a);
  // frame_size gives 0 for version 6, yet the unpack must still read these bytes as the 39-byte
  // layout, which the equal repack proves.
  frame_unpack(b, f.data(), 6, 0);
  EXPECT_EQ(pack(b), f);
}

TEST_F(StateFrame, VersionFourFrameDecodes) {
  const BikeModel *m = &b->model;
  double extent = terrain->extent, floor = terrain->min_height;
  unsigned char f[FRAME_SIZE_V4] = {};
  put(f + 0, q_of(200, 0, extent, 24), 3);
  put(f + 3, q_of(15, floor, floor + extent, 24), 3);
  put(f + 6, q_of(50, 0, extent, 24), 3);
  // 65535 is +1 for the first component; 32768 is the nearest step to zero, about 0.000015, so the
  // orientation is identity only to within rounding.
  put(f + 9, 65535, 2);  // identity orientation
  put(f + 11, 32768, 2);
  put(f + 13, 32768, 2);
  put(f + 15, 32768, 2);
  f[17] = 128;
  f[18] = 255;
  f[19] = 255;
  f[20] = 255;  // the rider at the top of its travel
  // 191 of 255 over -PI..PI is about 1.565 rad and 64 is its mirror image, -1.565.
  f[21] = 191;  // front wheel about +pi/2
  f[22] = 64;
  f[23] = 0x83;  // third gear, half throttle
  // 32767 of 65535 over 0..32768 is 16383.75 rpm, hence the tolerance of 1 around 16384 below.
  put(f + 24, 32767, 2);
  frame_unpack(b, f, 4, 0);
  const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
  EXPECT_NEAR(p[0], 200, 1e-3);
  EXPECT_NEAR(p[1], 15, 1e-3);
  EXPECT_NEAR(p[2], 50, 1e-3);
  double fr[3], rr[3];
  bike_reference_position(b, BODY_FRAME, fr);
  bike_reference_position(b, BODY_RIDER, rr);
  const float *ax = m->rider_travel_axis;
  // The travel axis may not be unit length, so it is normalised before being scaled by the top of
  // the travel range. The offset can be compared in world axes only because the frame's
  // orientation is identity.
  double al = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
  const dReal *rp = dBodyGetPosition(b->bodies[BODY_RIDER]);
  for (int k = 0; k < 3; k++)
    EXPECT_NEAR(rp[k] - p[k], rr[k] - fr[k] + ax[k] / al * m->rider_travel_range[1], 1e-3);
  EXPECT_EQ(b->gear, 3);
  EXPECT_NEAR(b->throttle, 8 / 15.0f, 1e-6);
  EXPECT_NEAR(b->engine_speed * 60 / (2 * PI), 16384, 1);
  EXPECT_NEAR(dJointGetHingeAngle(b->joints[JOINT_FRONT_AXLE]), value_of(191, -PI, PI, 8), 1e-4);
  EXPECT_NEAR(dJointGetHingeAngle(b->joints[JOINT_REAR_AXLE]), value_of(64, -PI, PI, 8), 1e-4);
  EXPECT_NEAR(dJointGetSliderPosition(b->joints[JOINT_FORK_SLIDER]), 0, 1e-6);
}

TEST_F(StateFrame, VelocitiesCarryThePreviousPoseOnlyOnceTheClockRuns) {
  std::vector<unsigned char> f = pack(a);
  frame_unpack(b, f.data(), 5, 1);
  // Two ticks at 1 ft a tick along x, turned a little about y.
  bike_translate(a, 2, 0, 0);
  // A marker speed that no pose difference here would produce, so a kept velocity can be told from
  // a computed one.
  dBodySetLinearVel(b->bodies[BODY_FRAME], 7, 7, 7);
  std::vector<unsigned char> g = pack(a);
  frame_unpack(b, g.data(), 5, 0);
  EXPECT_EQ(dBodyGetLinearVel(b->bodies[BODY_FRAME])[0], 7) << "no steps: velocity kept";
  // Puts b back at the first pose. Without it the last read of g would start from g's own position
  // and find no movement.
  frame_unpack(b, f.data(), 5, 1);
  EXPECT_EQ(dBodyGetLinearVel(b->bodies[BODY_FRAME])[0], 7) << "clock at 0: velocity kept";
  race_tick = 10;
  frame_unpack(b, g.data(), 5, 2);
  // 2 ft over 2 steps is 1 ft a tick. The step count passed to the unpack is the divisor, not the
  // change in race_tick.
  EXPECT_NEAR(dBodyGetLinearVel(b->bodies[BODY_FRAME])[0], 1.0 / TICK_SECONDS, 0.05);
  EXPECT_NEAR(dBodyGetLinearVel(b->bodies[BODY_FRAME])[1], 0, 0.05);
  EXPECT_NEAR(dBodyGetAngularVel(b->bodies[BODY_FRAME])[1], 0, 1e-3);
  const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
  // The pose just read becomes the previous pose, the starting point for the next velocity.
  EXPECT_EQ(b->prev_pos[BODY_FRAME][0], (float)p[0]);
}

TEST(StateFrameRotation, RotationBetweenOrientations) {
  // The last component brings the quaternion to unit length: the root of 0.09, or 0.3.
  float same[4] = {0.9f, 0.1f, 0.3f, std::sqrt(1 - 0.81f - 0.01f - 0.09f)};
  float w[3];
  bike_rotation_between(w, same, same);
  EXPECT_EQ(w[0], 0);
  EXPECT_EQ(w[1], 0);
  EXPECT_EQ(w[2], 0);
  struct Case {
    float axis[3];
    float angle;
  } cases[] = {{{0, 1, 0}, 0.05f}, {{1, 0, 0}, -0.2f}, {{0.6f, 0, 0.8f}, 0.3f}};
  for (const Case &c : cases) {
    float from[4] = {1, 0, 0, 0};
    float to[4] = {std::cos(c.angle / 2), std::sin(c.angle / 2) * c.axis[0],
                   std::sin(c.angle / 2) * c.axis[1], std::sin(c.angle / 2) * c.axis[2]};
    bike_rotation_between(w, from, to);
    // The result is an angular velocity that covers the whole turn in one tick, so multiplying by
    // the tick length gives back axis times angle.
    for (int k = 0; k < 3; k++) EXPECT_NEAR(w[k] * TICK_SECONDS, c.axis[k] * c.angle, 1e-3);
  }
  float m[9];
  // The arguments are the half angle's cosine and sine. The signs of m[2] and m[6] fix the matrix
  // as row by row; a transposed one would swap them.
  bike_quat_to_matrix(m, std::cos(0.5f), 0, std::sin(0.5f), 0);  // 1 rad about y
  EXPECT_NEAR(m[0], std::cos(1.0f), 1e-6);
  EXPECT_NEAR(m[2], std::sin(1.0f), 1e-6);
  EXPECT_NEAR(m[6], -std::sin(1.0f), 1e-6);
}

// ---------------------------------------------------------------------------
// Rings
// ---------------------------------------------------------------------------

class Snapshot : public StateFrame {
 protected:
  void SetUp() override {
    StateFrame::SetUp();
    // Rings and the rider table are global, so frames or riders left by another test would change
    // what an empty slot returns.
    snapshot_reset();
    for (int s = 0; s < MAX_RIDERS; s++) rider_table[s] = nullptr;
  }
  void TearDown() override {
    // Cleared before the base class frees the rigs, so no slot is left pointing at a freed rider.
    for (int s = 0; s < MAX_RIDERS; s++) rider_table[s] = nullptr;
    StateFrame::TearDown();
  }
  std::vector<unsigned char> at(int slot, int tick) {
    std::vector<unsigned char> f(FRAME_SIZE_V5);
    snapshot_frame_at(slot, f.data(), tick);
    return f;
  }
};

TEST_F(Snapshot, LookupPicksExactInterpolatedOldestAndNewest) {
  std::vector<unsigned char> f100 = pack(a);
  bike_translate(a, 4, 0, 0);
  std::vector<unsigned char> f104 = pack(a);
  snapshot_append(3, 100, f100.data());
  snapshot_append(3, 104, f104.data());
  EXPECT_EQ(at(3, 100), f100);
  EXPECT_EQ(at(3, 104), f104);
  std::vector<unsigned char> half(FRAME_SIZE_V5);
  frame_interpolate(half.data(), f100.data(), f104.data(), 0.5f);
  EXPECT_EQ(at(3, 102), half);
  double x100 = get(&f100[0], 3), x104 = get(&f104[0], 3);
  // Tick 102 is halfway from 100 to 104, so x is the mean of the two stored steps, give or take
  // one for rounding.
  EXPECT_NEAR(get(&half[0], 3), (x100 + x104) / 2, 1);
  EXPECT_EQ(at(3, 200), f104) << "past the newest: the newest";

  // Older than everything a ring not yet full holds: its oldest frame; an
  // empty ring gives the live rider, or zeros for an empty slot.
  EXPECT_EQ(at(3, 50), f100);
  EXPECT_EQ(at(7, 50), std::vector<unsigned char>(FRAME_SIZE_V5, 0));
  rider_table[7] = b;
  EXPECT_EQ(at(7, 50), pack(b));

  // The newest tick again changes nothing.
  snapshot_append(3, 104, f100.data());
  EXPECT_EQ(at(3, 104), f104);
  // Two stored frames since the reset leave the counter at 2; the repeated tick must not advance
  // it.
  EXPECT_EQ(snapshot_newest[3], 2);
}

TEST_F(Snapshot, AFullRingWrapsAndKeepsTheLast128) {
  std::vector<unsigned char> f = pack(a);
  for (int t = 0; t < 300; t++) {
    // The tick is written into the x bytes as a label. The largest, 299000, fits easily in 24
    // bits.
    put(&f[0], (uint32_t)t * 1000, 3);
    snapshot_append(0, t, f.data());
  }
  EXPECT_EQ(get(&at(0, 250)[0], 3), 250000u);
  EXPECT_EQ(get(&at(0, 173)[0], 3), 173000u);
  // Ticks 0 to 299 were added and 128 are kept, so 172 is the first one left.
  EXPECT_EQ(get(&at(0, 172)[0], 3), 172000u) << "the oldest held frame";
  // Nothing that old is held: the live state (none here).
  EXPECT_EQ(at(0, 171), std::vector<unsigned char>(FRAME_SIZE_V5, 0));
}

TEST_F(Snapshot, WheelsWrapForwardAndOppositeQuaternionsAgree) {
  std::vector<unsigned char> x = pack(a), y = x, out(FRAME_SIZE_V5);
  x[34] = 250;
  y[34] = 5;
  frame_interpolate(out.data(), x.data(), y.data(), 0.5f);
  // From 250 to 5 the short way runs forward through the wrap, with its middle near 255 or 0. A
  // plain average would give 127.
  EXPECT_TRUE(out[34] >= 254 || out[34] <= 1) << (int)out[34];
  x[35] = 100;
  y[35] = 90;  // turned back a little
  frame_interpolate(out.data(), x.data(), y.data(), 0.5f);
  // A small step back must stay a step back: treating 90 as almost a full turn ahead would give
  // 223.
  EXPECT_EQ(out[35], 95);

  // -q for both quaternions of y.
  for (int i = 0; i < 4; i++) {
    // Subtracting from 65535 negates a stored component exactly. q and -q are the same rotation,
    // but blending them directly would shrink towards zero.
    put(&y[9 + 2 * i], 65535 - get(&x[9 + 2 * i], 2), 2);
    put(&y[26 + 2 * i], 65535 - get(&x[26 + 2 * i], 2), 2);
  }
  auto quat = [](const unsigned char *p, double q[4]) {
    for (int i = 0; i < 4; i++) q[i] = get(p + 2 * i, 2) / 65535.0 * 2 - 1;
  };
  double qx[4], qo[4];
  quat(&x[9], qx);
  for (float t : {0.0f, 0.3f, 1.0f}) {
    frame_interpolate(out.data(), x.data(), y.data(), t);
    for (int at : {9, 26}) {
      quat(&out[at], qo);
      // qx has to follow the quaternion under test: the one at byte 26 is loaded here and the one
      // at byte 9 is restored before the next t.
      if (at == 26) quat(&x[26], qx);
      double dot = qo[0] * qx[0] + qo[1] * qx[1] + qo[2] * qx[2] + qo[3] * qx[3];
      EXPECT_NEAR(std::fabs(dot), 1, 1e-4) << "same orientation at " << t;
    }
    quat(&x[9], qx);
  }
}

TEST_F(Snapshot, DeadReckoningLiftsOutOfTheGroundButNeverPullsDown) {
  // Moving down into the ground at 20 ft/s.
  std::vector<unsigned char> f = pack(a);
  frame_unpack(b, f.data(), 5, 0);
  dBodySetLinearVel(b->bodies[BODY_FRAME], 10, -20, 0);
  float before[RIDER_BODIES][3];
  memcpy(before, b->prev_pos, sizeof before);
  bike_extrapolate(b, 64);
  dVector3 down;
  // The wheel's radius is taken along the frame's own down direction and turned into world axes,
  // giving the point that must rest on the ground.
  dBodyVectorToWorld(b->bodies[BODY_FRAME], 0, -b->rear_wheel.torus_radius, 0, down);
  const dReal *rw = dBodyGetPosition(b->bodies[BODY_REAR_WHEEL]);
  EXPECT_NEAR(rw[1] + down[1], GROUND, 1e-3) << "rear wheel on the ground";
  // The lift out of the ground is vertical only; the forward shift is kept in full.
  EXPECT_NEAR(rw[0], before[BODY_REAR_WHEEL][0] + 10 * 64 * TICK_SECONDS, 1e-3);
  EXPECT_EQ(memcmp(before, b->prev_pos, sizeof before), 0) << "from the same last pose";

  // Rising: the plain shift.
  dBodySetLinearVel(b->bodies[BODY_FRAME], 0, 8, 0);
  bike_extrapolate(b, 16);
  for (int i = 0; i < RIDER_BODIES; i++)
    EXPECT_NEAR(dBodyGetPosition(b->bodies[i])[1], before[i][1] + 8 * 16 * TICK_SECONDS, 1e-3);
}

}  // namespace
