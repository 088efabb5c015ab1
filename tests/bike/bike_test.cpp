// Bike assembly on the rigid-body engine, headless: masses, bodies and
// joints of the reference pose, model fallbacks, variant parts and skins,
// the number plate, the default set-up and the rig pose operations.
#include "bike/bike.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/file.h"
#include "platform/grix.h"
#include "bike/bike_pose.h"
#include "bike/physics.h"
#include "gfx/gl_ext.h"
#include "gfx/image.h"
#include "gfx/model.h"
#include "gfx/model_writer.h"
#include "gfx/texture.h"
#include "tests/support/test_files.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime supplies this function, so it is declared only in address-sanitized
// builds. The leak test reads it before and after a round of bikes.
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace {

// Reads the variable on each call, so the path follows whichever scratch folder is current.
// XDG_DATA_HOME must be set first, since a std::string cannot be built from a null pointer;
// SetUpTestSuite sets it before the first write.
std::string home() { return std::string(getenv("XDG_DATA_HOME")) + "/Rutvale/"; }

void write_text(const std::string &name, const std::string &text) {
  test_write_file(home() + name, text);
}

// Writes a very small model: one triangle over three vertices, lying in the z = 0 plane with its
// normals along +z. The tests that load it look at whether it was found and under which name, not
// at its geometry.
void write_model(const std::string &name) {
  Mesh *mesh = model_mesh_create(3, 1, 0, "part");
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  memcpy(mesh->positions, positions, sizeof positions);
  // Index 3 * i + 2 is the z component of vertex i, as normals are packed three floats to a
  // vertex.
  for (int i = 0; i < 3; i++) mesh->normals[3 * i + 2] = 1;
  const int triangles[3] = {0, 1, 2};
  memcpy(mesh->triangles, triangles, sizeof triangles);
  std::string path = home() + name;
  test_write_file(path, "");
  EXPECT_EQ(model_write_km_file(path.c_str(), mesh, MODEL_KM1, nullptr), 1);
  model_free_meshes(mesh);
}

// Writes a uniform grey 4 by 4 image with three bytes a pixel, 48 bytes in all. Only its name and
// presence matter to the tests.
void write_png(const std::string &name) {
  unsigned char pixels[4 * 4 * 3];
  memset(pixels, 128, sizeof pixels);
  std::string path = home() + name;
  test_write_file(path, "");
  EXPECT_EQ(image_write_png(path.c_str(), pixels, 4, 4, 3), 1);
}

// Walks the console ring from a value of console_next taken earlier up to the present one,
// wrapping at the end. With start at CONSOLE_LINES - 1 and console_next at 1 it returns the last
// slot and then slot 0. Equal indices mean no lines, so a test must print fewer than CONSOLE_LINES
// lines between the two readings.
std::vector<std::string> lines_since(int start) {
  std::vector<std::string> lines;
  for (int i = start; i != console_next; i = (i + 1) % CONSOLE_LINES)
    lines.push_back(console_lines[i]);
  return lines;
}

// Counts the lines that contain the text, not the occurrences: a line holding it twice adds one.
int count_lines(const std::vector<std::string> &lines, const std::string &text) {
  int n = 0;
  for (const std::string &line : lines) n += line.find(text) != std::string::npos;
  return n;
}

// ResourcesDefaultsAndShapes pairs this list by index with its own array of the rider's shapes, so
// the order here has to match that one.
const char *const SHAPES[] = {"generic_frame.shp",   "generic_fork_upper.shp",
                              "generic_fork_lower.shp", "generic_swingarm.shp",
                              "generic_rider.shp",   "front_wheel.shp",
                              "rear_wheel.shp"};

// The scratch home, the physics world and the resource caches are shared by the whole suite, not
// rebuilt for each test. Files written by one test are still there for the next, which is why
// added skins use variant names of their own.
class BikeTest : public ::testing::Test {
 protected:
  // The variable comes first, because home() and the file layer depend on it, and the reset
  // follows so that the file layer starts over with the new folder. Files and world must both be
  // in place before the first bike_create.
  static void SetUpTestSuite() {
    setenv("XDG_DATA_HOME", test_scratch_dir("bike").c_str(), 1);
    file_reset_for_tests();
    for (const char *shape : SHAPES) write_text(shape, "1\n0 0 0 0.25 0.5 2500 250\n");
    // Only the tr250 family gets bike parts of its own. ResourcesDefaultsAndShapes relies on vx125
    // having none, while the wheel and rider models below carry no family name and serve both.
    const char *parts[] = {"frame", "fork_upper", "fork_lower", "swingarm", "side_plates",
                           "front_plate"};
    for (const char *part : parts) write_model(std::string("tr250_") + part + ".km");
    for (const char *model : {"front_wheel", "rear_wheel", "rider_head", "rider_body",
                              "rider_body_fp", "rider_plate"})
      write_model(std::string(model) + ".km");
    for (const char *texture : {"tr250", "wheels", "rider_head", "rider_body"})
      write_png(std::string(texture) + ".png");
    physics_create_world();
  }
  static void TearDownTestSuite() { physics_shutdown(); }
};

// Straight-line distance between two points, used to see whether the two halves of a joint still
// meet.
double len3(const double *a, const double *b) {
  double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The tolerance is absolute and applies to each component by itself. Passing 0 asks for exact
// values, as the reset check on the rear wheel's velocity does.
void expect_vec(const double *got, double x, double y, double z, double tol = 1e-6) {
  EXPECT_NEAR(got[0], x, tol);
  EXPECT_NEAR(got[1], y, tol);
  EXPECT_NEAR(got[2], z, tol);
}

// Takes a direction of any length except zero and compares it as a unit vector: (0, 1, 1) is
// checked as (0, 0.7071, 0.7071). The sign counts, so an axis pointing the opposite way fails.
void expect_axis(const double *got, double x, double y, double z) {
  double l = sqrt(x * x + y * y + z * z);
  expect_vec(got, x / l, y / l, z / l, 1e-6);
}

// Solid-sphere and box inertias about their own centres.
double sphere_i(double m, double r) { return 0.4 * m * r * r; }

}  // namespace

// Compares a newly created bike with the positions in its own model record and with fixed anchor
// points. The order of bodies in each joint is checked as well as the pair, since the engine takes
// the sign of hinge angles and slider positions from it.
TEST_F(BikeTest, ReferencePoseBodiesAndJoints) {
  Rider *r = bike_create("tr250(2009)", 3, "7", nullptr, nullptr, nullptr, nullptr);
  const BikeModel &m = r->model;
  EXPECT_EQ(r->slot, 3);
  struct Body {
    int index;
    const float *pos;
  } bodies[] = {{BODY_FRAME, m.frame_pos},          {BODY_FRONT_WHEEL, m.front_wheel_geometry.pos},
                {BODY_REAR_WHEEL, m.rear_wheel_geometry.pos}, {BODY_FORK_UPPER, m.fork_upper_pos},
                {BODY_FORK_LOWER, m.fork_lower_pos},  {BODY_SWINGARM, m.swingarm_pos},
                {BODY_RIDER, m.rider_pos}};
  for (const Body &b : bodies) {
    SCOPED_TRACE(b.index);
    const double *p = dBodyGetPosition(r->bodies[b.index]);
    expect_vec(p, b.pos[0], b.pos[1], b.pos[2], 1e-12);
    // The engine stores a rotation as three rows of four, hence the stride of 4. The fourth value
    // in a row is padding and is left out of the comparison with the identity.
    const double *rot = dBodyGetRotation(r->bodies[b.index]);
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) EXPECT_NEAR(rot[4 * i + j], i == j, 1e-15);
    EXPECT_TRUE(dBodyIsEnabled(r->bodies[b.index]));
    // The previous position starts out equal to the current one, so a bike that has not been
    // stepped yet shows no movement between the two.
    EXPECT_FLOAT_EQ(r->prev_pos[b.index][1], b.pos[1]);
  }
  // Mode 1 makes the engine integrate a finite rotation for each step, which is more accurate for
  // bodies that spin fast. The wheels need it; the frame keeps the cheaper default.
  EXPECT_EQ(dBodyGetFiniteRotationMode(r->bodies[BODY_FRONT_WHEEL]), 1);
  EXPECT_EQ(dBodyGetFiniteRotationMode(r->bodies[BODY_REAR_WHEEL]), 1);
  EXPECT_EQ(dBodyGetFiniteRotationMode(r->bodies[BODY_FRAME]), 0);

  dJointID *j = r->joints;
  dVector3 v;
  struct Attach {
    int joint, type, body1, body2;
  } attach[] = {
      {JOINT_FRONT_AXLE, dJointTypeHinge, BODY_FORK_LOWER, BODY_FRONT_WHEEL},
      {JOINT_REAR_AXLE, dJointTypeHinge, BODY_SWINGARM, BODY_REAR_WHEEL},
      {JOINT_STEERING, dJointTypeHinge, BODY_FORK_UPPER, BODY_FRAME},
      {JOINT_FORK_SLIDER, dJointTypeSlider, BODY_FORK_UPPER, BODY_FORK_LOWER},
      {JOINT_SWINGARM, dJointTypeHinge, BODY_SWINGARM, BODY_FRAME},
      {JOINT_RIDER, dJointTypeHinge2, BODY_RIDER, BODY_FRAME},
  };
  for (const Attach &a : attach) {
    SCOPED_TRACE(a.joint);
    EXPECT_EQ(dJointGetType(j[a.joint]), a.type);
    EXPECT_EQ(dJointGetBody(j[a.joint], 0), r->bodies[a.body1]);
    EXPECT_EQ(dJointGetBody(j[a.joint], 1), r->bodies[a.body2]);
    // The engine keeps this pointer and writes the joint forces through it at each step. The array
    // is part of the Rider, so a Rider must not be moved in memory or released while its joints
    // are alive.
    EXPECT_EQ(dJointGetFeedback(j[a.joint]), &r->joint_feedback[a.joint]);
  }
  dJointGetHingeAnchor(j[JOINT_FRONT_AXLE], v);
  expect_vec(v, 0, 1.09, 1.11);
  dJointGetHingeAxis(j[JOINT_FRONT_AXLE], v);
  expect_axis(v, 1, 0, 0);
  dJointGetHingeAnchor(j[JOINT_REAR_AXLE], v);
  expect_vec(v, 0, 1.04, 6.0);
  dJointGetHingeAnchor(j[JOINT_STEERING], v);
  expect_vec(v, 0, 2.9, 2.16);
  // The steering axis runs from the lower fork body up to the upper one. Casting one operand makes
  // the whole subtraction double, so that no float rounding enters the expected direction.
  double sy = (double)m.fork_upper_pos[1] - m.fork_lower_pos[1];
  double sz = (double)m.fork_upper_pos[2] - m.fork_lower_pos[2];
  dJointGetHingeAxis(j[JOINT_STEERING], v);
  expect_axis(v, 0, sy, sz);
  // The bars turn 45 degrees to either side.
  EXPECT_NEAR(dJointGetHingeParam(j[JOINT_STEERING], dParamLoStop), -M_PI / 4, 1e-12);
  EXPECT_NEAR(dJointGetHingeParam(j[JOINT_STEERING], dParamHiStop), M_PI / 4, 1e-12);
  // The slider moves along the same line as the steering axis, and its position counts from the
  // pose in which it was set up, so it reads zero here. With the stops below, the travel runs from
  // -1 to just above 0.
  dJointGetSliderAxis(j[JOINT_FORK_SLIDER], v);
  expect_axis(v, 0, sy, sz);
  EXPECT_NEAR(dJointGetSliderPosition(j[JOINT_FORK_SLIDER]), 0, 1e-12);
  EXPECT_FLOAT_EQ(dJointGetSliderParam(j[JOINT_FORK_SLIDER], dParamLoStop), -1);
  // Full extension, with the hair of slack that keeps a fresh rig off the stop.
  EXPECT_NEAR(dJointGetSliderParam(j[JOINT_FORK_SLIDER], dParamHiStop), 0, 1e-5);
  // The pair of checks pins the stop between 0 and 1e-5: exactly zero would satisfy the near check
  // but fail this one. The swingarm's upper stop is held to the same rule.
  EXPECT_GT(dJointGetSliderParam(j[JOINT_FORK_SLIDER], dParamHiStop), 0);
  EXPECT_FLOAT_EQ(dJointGetSliderParam(j[JOINT_FORK_SLIDER], dParamBounce), 0);
  dJointGetHingeAnchor(j[JOINT_SWINGARM], v);
  expect_vec(v, 0, 1.58, 4.17);
  // About 31.5 degrees of swing, all on the negative side of the reference pose.
  EXPECT_FLOAT_EQ(dJointGetHingeParam(j[JOINT_SWINGARM], dParamLoStop), -0.55f);
  EXPECT_NEAR(dJointGetHingeParam(j[JOINT_SWINGARM], dParamHiStop), 0, 1e-5);
  EXPECT_GT(dJointGetHingeParam(j[JOINT_SWINGARM], dParamHiStop), 0);
  // The anchor is level with the rider but some 54 units ahead of him, as his body sits at z =
  // 4.12. Over so long an arm, a small turn about the x axis moves the rider almost straight up or
  // down, and a turn about the first axis moves him sideways.
  dJointGetHinge2Anchor(j[JOINT_RIDER], v);
  expect_vec(v, 0, 4.5, -50);
  dJointGetHinge2Axis1(j[JOINT_RIDER], v);
  expect_axis(v, 0, 1, 1);
  dJointGetHinge2Axis2(j[JOINT_RIDER], v);
  expect_axis(v, 1, 0, 0);
  // Equal stops at zero lock the first axis, which takes away the sideways movement and leaves the
  // turn about x.
  EXPECT_FLOAT_EQ(dJointGetHinge2Param(j[JOINT_RIDER], dParamLoStop), 0);
  EXPECT_FLOAT_EQ(dJointGetHinge2Param(j[JOINT_RIDER], dParamHiStop), 0);

  EXPECT_EQ(r->front_wheel.body, r->bodies[BODY_FRONT_WHEEL]);
  EXPECT_FLOAT_EQ(r->front_wheel.axis[0], 1);
  EXPECT_FLOAT_EQ(r->front_wheel.torus_radius, 0.8333333f);
  EXPECT_FLOAT_EQ(r->rear_wheel.torus_radius, 0.75f);
  bike_free(r);
}

// Rebuilds the masses and inertias by hand from the model figures and the parallel-axis rule, then
// compares them with what the bodies hold. The inertia matrix is stored in rows of four, so 0, 5
// and 10 are the diagonal, 1 is the xy term and 6 the yz term.
TEST_F(BikeTest, MassesAgainstTheirAnalyticSums) {
  for (const char *name : {"tr250(2009)", "vx125"}) {
    SCOPED_TRACE(name);
    Rider *r = bike_create(name, 0, "1", nullptr, nullptr, nullptr, nullptr);
    const BikeModel &m = r->model;
    dMass mass;

    // Frame: a box with two thirds of the rider.
    dBodyGetMass(r->bodies[BODY_FRAME], &mass);
    // The rider's weight is split: two thirds ride rigidly with the frame and the last third sits
    // on the separate rider body.
    double fm = (double)m.frame_mass + 2.0 / 3.0 * m.rider_mass;
    const double bx = m.frame_box[0], by = m.frame_box[1], bz = m.frame_box[2];
    EXPECT_NEAR(mass.mass, fm, 1e-9);
    // For a solid box, the inertia about an axis depends on the two sides across it, so the x term
    // uses y and z.
    EXPECT_NEAR(mass.I[0], fm / 12 * (by * by + bz * bz), 1e-9);
    EXPECT_NEAR(mass.I[5], fm / 12 * (bx * bx + bz * bz), 1e-9);
    EXPECT_NEAR(mass.I[10], fm / 12 * (bx * bx + by * by), 1e-9);

    // Rider: a one-foot sphere with the last third.
    dBodyGetMass(r->bodies[BODY_RIDER], &mass);
    EXPECT_NEAR(mass.mass, m.rider_mass / 3.0, 1e-9);
    EXPECT_NEAR(mass.I[0], sphere_i(m.rider_mass / 3.0, 1), 1e-9);

    // Wheels: hub sphere and sixteen tyre spheres on the torus circle.
    for (int w = 0; w < 2; w++) {
      const WheelGeometry &s = w ? m.rear_wheel_geometry : m.front_wheel_geometry;
      dBodyGetMass(r->bodies[w ? BODY_REAR_WHEEL : BODY_FRONT_WHEEL], &mass);
      // The tyre is sixteen equal spheres, evenly spaced on a circle of radius R around the hub.
      double mt = s.tyre_mass / 16.0, R = s.torus_radius;
      // The inertia of the spheres about their own centres is the same about any axis, so this
      // part is common to all three diagonal terms.
      double own = sphere_i(s.hub_mass, s.hub_radius) + 16 * sphere_i(mt, s.tyre_radius);
      EXPECT_NEAR(mass.mass, (double)s.hub_mass + s.tyre_mass, 1e-9);
      EXPECT_NEAR(mass.I[0], own + 16 * mt * R * R, 1e-9);  // about the axle
      // About a diameter the squared distances of sixteen evenly spaced points add up to 8 R²,
      // half of the 16 R² about the axle.
      EXPECT_NEAR(mass.I[5], own + 8 * mt * R * R, 1e-9);
      EXPECT_NEAR(mass.I[10], own + 8 * mt * R * R, 1e-9);
      // With even spacing the contributions on opposite sides cancel, so the products of inertia
      // vanish and the centre of mass stays on the hub.
      EXPECT_NEAR(mass.I[1], 0, 1e-12);
      EXPECT_NEAR(mass.I[6], 0, 1e-12);
      for (int k = 0; k < 3; k++) EXPECT_NEAR(r->mass_offset[w ? 2 : 1][k], 0, 1e-12);
    }

    // Fork: two legs, each a cylinder along y off the centre by half the
    // spacing, turned by the rake; the same record on both fork bodies.
    double legs = m.fork_mass, half = legs / 2, rad = m.fork_leg_spacing / 8.0;
    double lgth = 2.0 / 3.0 * m.fork_length, off = m.fork_leg_spacing / 2.0;
    // The legs are moved apart along x, and a shift along an axis adds nothing to the inertia
    // about that axis. So only iy and iz receive the half * off * off term.
    double ix = 2 * (half / 12 * (3 * rad * rad + lgth * lgth));
    double iy = 2 * (0.5 * half * rad * rad + half * off * off);
    double iz = 2 * (half / 12 * (3 * rad * rad + lgth * lgth) + half * off * off);
    // Both differences go from the upper body to the lower one, and their ratio gives the lean of
    // the fork from the vertical. The value checked further down, 0.4672, is about 26.8 degrees
    // and holds for both models of the loop.
    double rake = atan(((double)m.fork_lower_pos[2] - m.fork_upper_pos[2]) /
                       ((double)m.fork_lower_pos[1] - m.fork_upper_pos[1]));
    double c = cos(rake), s = sin(rake);
    // R diag(ix, iy, iz) R^T for a turn about x.
    double e_yy = c * c * iy + s * s * iz, e_zz = s * s * iy + c * c * iz, e_yz = c * s * (iy - iz);
    // Each of the two fork bodies carries the full fork_mass, which is why the total further down
    // counts legs twice.
    for (int b : {BODY_FORK_UPPER, BODY_FORK_LOWER}) {
      dBodyGetMass(r->bodies[b], &mass);
      EXPECT_NEAR(mass.mass, legs, 1e-9);
      EXPECT_NEAR(mass.I[0], ix, 1e-9);
      EXPECT_NEAR(mass.I[5], e_yy, 1e-9);
      EXPECT_NEAR(mass.I[10], e_zz, 1e-9);
      // The sign of the yz term depends on which way the turn is taken, so only its size is
      // compared.
      EXPECT_NEAR(fabs(mass.I[6]), fabs(e_yz), 1e-9);
    }
    EXPECT_NEAR(rake, 0.4672, 1e-4);

    // Swingarm: two boxes along the arm, off the centre by half the frame
    // width, turned to the arm's slope.
    dBodyGetMass(r->bodies[BODY_SWINGARM], &mass);
    // In the model swingarm_mass is the mass of one arm, so the body weighs twice that. Each arm
    // is a square bar, a quarter of the frame width thick and as long as the distance from pivot
    // to rear axle.
    double sm = m.swingarm_mass, side = m.frame_box[0] / 4.0;
    double dy = (double)m.rear_wheel_geometry.pos[1] - m.swingarm_pivot[1];
    double dz = (double)m.rear_wheel_geometry.pos[2] - m.swingarm_pivot[2];
    double L = sqrt(dy * dy + dz * dz), so = m.frame_box[0] / 2.0;
    // As with the fork, the two arms are offset along x, so the offset term appears in syy and szz
    // but not here.
    double sx = 2 * (sm / 12 * (side * side + L * L));
    double syy = 2 * (sm / 12 * (side * side + L * L) + sm * so * so);
    double szz = 2 * (sm / 12 * (2 * side * side) + sm * so * so);
    // The slope of the arm out of the horizontal. With the anchors of the reference pose, dy is
    // 1.04 - 1.58 = -0.54 and dz is 6.0 - 4.17 = 1.83, which gives about 0.287, or 16.4 degrees.
    // The sine and cosine are squared below, so the sign of the angle has no effect on these
    // checks.
    double a = -atan(dy / dz);
    c = cos(a), s = sin(a);
    EXPECT_NEAR(mass.mass, 2 * sm, 1e-9);
    EXPECT_NEAR(mass.I[0], sx, 1e-9);
    EXPECT_NEAR(mass.I[5], c * c * syy + s * s * szz, 1e-9);
    EXPECT_NEAR(mass.I[10], s * s * syy + c * c * szz, 1e-9);

    // fm already holds two thirds of the rider, so only the remaining third is added. Fork and
    // swingarm count twice for the reasons given above.
    double total = fm + m.rider_mass / 3.0 + m.front_wheel_geometry.hub_mass +
                   m.front_wheel_geometry.tyre_mass + m.rear_wheel_geometry.hub_mass +
                   m.rear_wheel_geometry.tyre_mass + 2 * legs + 2 * sm;
    EXPECT_NEAR(r->total_mass, total, 1e-5);
    if (m.engine_kind == ENGINE_FOUR_STROKE) {
      EXPECT_NEAR(r->total_mass, 12.68625f, 1e-5);
    }

    // Shifting the rider's mass moves it between the two bodies only.
    rider_set_mass_distribution(r, 0.5f);
    dBodyGetMass(r->bodies[BODY_RIDER], &mass);
    EXPECT_NEAR(mass.mass, 0.5 * m.rider_mass, 1e-6);
    dBodyGetMass(r->bodies[BODY_FRAME], &mass);
    EXPECT_NEAR(mass.mass, 0.5 * m.rider_mass + m.frame_mass, 1e-6);
    bike_free(r);
  }
}

// Tests the default set-up first on a bare record and then as part of a complete bike, together
// with the number plate and its memory.
TEST_F(BikeTest, DefaultSetupAndNumber) {
  // The memory is filled with a pattern rather than zeros, so a field that bike_setup_defaults
  // leaves alone holds junk and cannot pass for a default. The model is copied in first because
  // the defaults are worked out from it. No bodies or joints exist here, so plain free is the
  // right release.
  Rider *r = (Rider *)malloc(sizeof(Rider));
  memset(r, 0xA5, sizeof *r);
  r->model = *bike_models[0];
  bike_setup_defaults(r);
  // An exact comparison: the flags have to be assigned as a whole, because bits merely added to
  // the pattern would leave others of 0xA5 standing.
  EXPECT_EQ(r->flags, 0x0D);
  // The drive ratio is 51 over 13, about 3.92.
  EXPECT_FLOAT_EQ(r->final_drive, 51.0f / 13.0f);
  EXPECT_FLOAT_EQ(r->max_dab_speed, 30);
  // The spring rate lies halfway between the two figures, at about 604.8.
  EXPECT_FLOAT_EQ(r->fork_spring_rate, 0.5f * (510.6964f + 698.8477f));
  EXPECT_FLOAT_EQ(r->fork_oil_level, 0.4166667f);
  EXPECT_FLOAT_EQ(r->shock_preload, 0.01375f);
  EXPECT_FLOAT_EQ(r->roll_limit_angle, (float)(M_PI / 4));
  EXPECT_FLOAT_EQ(r->steering_strength, 75);
  free(r);

  // Once for the texture cache, then counted.
  bike_free(bike_create("s125", 0, "1", nullptr, nullptr, nullptr, nullptr));
  // Taken after a first bike has come and gone, so the shared textures are already counted and the
  // later difference is the plate alone.
  int memory = texture_memory_used;
  r = bike_create("s125", 39, "123456789", nullptr, nullptr, nullptr, nullptr);
  // A number keeps at most seven characters; the nine given here are cut at the end.
  EXPECT_STREQ(rider_get_number(r), "1234567");
  EXPECT_EQ(r->slot, 39);
  EXPECT_FLOAT_EQ(r->final_drive, 50.0f / 12.0f);
  EXPECT_FLOAT_EQ(r->engine_inertia, r->model.engine_inertia);
  EXPECT_EQ(r->lap_ticks.element_size, 4);
  EXPECT_EQ(r->recording[1].element_size, 20);
  EXPECT_EQ(r->autopilot_line.capacity, 16);
  EXPECT_EQ(r->autopilot_limit_tick, -1000000);
  EXPECT_EQ(r->last_contact_tick, -1);
  EXPECT_FLOAT_EQ(r->recovery, 1000);
  // The plate's mip chain is counted headless too, and given back in full.
  EXPECT_EQ(texture_memory_used - memory, texture_chain_bytes(128, 128, 4));
  bike_free(r);
  EXPECT_EQ(texture_memory_used, memory);
}

// A name that is not an exact match still yields a bike, with one console line telling what was
// used. In these cases a name containing 125 becomes t125, and the others, the empty name
// included, become vx250f(2009).
TEST_F(BikeTest, UnknownNamesFallBack) {
  struct Case {
    const char *asked, *got;
  } cases[] = {
      {"vx250f", "vx250f(2009)"}, {"tr125", "t125"}, {"mystery", "vx250f(2009)"},
      {"x125y", "t125"},         {"", "vx250f(2009)"},
  };
  for (const Case &c : cases) {
    int start = console_next;
    Rider *r = bike_create(c.asked, 0, "1", nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(rider_get_model_name(r), c.got);
    std::string expect =
        std::string("bike info for '") + c.asked + "' not found using '" + c.got + "' instead";
    EXPECT_EQ(count_lines(lines_since(start), expect), 1) << c.asked;
    bike_free(r);
  }
  // An exact name must pass without the message, which shows that the line belongs to the fallback
  // only.
  int start = console_next;
  Rider *r = bike_create("t125", 0, "1", nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(count_lines(lines_since(start), "not found"), 0);
  bike_free(r);
}

// Checks which models, textures and shapes a bike ends up with, first for a family whose files are
// all present and then for one that has no parts of its own.
TEST_F(BikeTest, ResourcesDefaultsAndShapes) {
  int start = console_next;
  Rider *r = bike_create("tr250(2009)", 0, "1", nullptr, nullptr, nullptr, nullptr);
  // The fixture set has every tr250 part: no warning at all.
  EXPECT_EQ(count_lines(lines_since(start), "Warning"), 0);
  EXPECT_NE(r->frame_model, nullptr);
  EXPECT_NE(r->side_plates_model, nullptr);
  EXPECT_NE(r->rider_body_fp_model, nullptr);
  EXPECT_NE(r->head_model, nullptr);
  EXPECT_STREQ(rider_get_bike_texture_name(r), "@tr250.png");
  EXPECT_STREQ(rider_get_wheel_texture_name(r), "@wheels.png");
  EXPECT_STREQ(rider_get_rider_texture_name(r), "@rider_body.png");
  EXPECT_STREQ(rider_get_head_texture_name(r), "@rider_head.png");
  EXPECT_EQ(r->bike_texture, 0);  // headless: found, but no GL name
  EXPECT_EQ(r->bike_normal_map, 0);
  // In the same order as SHAPES, so that index i names the file expected for each instance.
  ShapeInstance *shapes[] = {r->frame_shape, r->fork_upper_shape, r->fork_lower_shape,
                             r->swingarm_shape, r->rider_shape, r->front_wheel_shape,
                             r->rear_wheel_shape};
  for (int i = 0; i < 7; i++) {
    ASSERT_NE(shapes[i], nullptr) << i;
    EXPECT_STREQ(shape_name(shapes[i]), (std::string("@") + SHAPES[i]).c_str());
    EXPECT_NE(shapes[i]->template_shape, nullptr);
  }
  bike_free(r);

  // A model of another family finds none of its parts: every group falls
  // back to the defaults, which are missing too.
  start = console_next;
  r = bike_create("vx125", 0, "1", nullptr, nullptr, nullptr, nullptr);
  std::vector<std::string> lines = lines_since(start);
  EXPECT_EQ(r->frame_model, nullptr);
  // The wheels form a group apart from the bike parts, so they load normally although the frame is
  // missing.
  EXPECT_NE(r->front_wheel_model, nullptr);
  // The warning comes twice: once for the parts asked for and once for the defaults, which have
  // the same names when no skin is chosen.
  EXPECT_EQ(count_lines(lines, "Warning: Can't load @vx125_frame.km"), 2);
  bike_free(r);
}

// Covers how a skin's file name selects variant parts, which names are accepted as skins, and what
// a bike falls back to when parts are missing.
TEST_F(BikeTest, VariantPartsAndSkinNames) {
  // The variant is the text between the first and second dash of the texture's file name, here
  // "red". It goes in front of the extension, which is replaced by the one given. The result is
  // allocated and the caller frees it.
  char *v = bike_variant_path("@tr250_frame.km", "tr250-red-custom.png", ".km");
  EXPECT_STREQ(v, "@tr250_frame-red.km");
  free(v);
  // The folder of the texture is not carried into the result, and the new extension may be
  // anything.
  v = bike_variant_path("@tr250.png", "@skins/tr250-blue-x.png", ".foo");
  EXPECT_STREQ(v, "@tr250-blue.foo");
  free(v);
  // One dash alone gives no variant, so the answer is null.
  EXPECT_EQ(bike_variant_path("@tr250_frame.km", "tr250-red.png", ".km"), nullptr);
  // A dot in a folder name does not count as an extension; like the plain "@frame" below, this
  // path has none to replace.
  EXPECT_EQ(bike_variant_path("@dir.x/frame", "a-b-c.png", ".km"), nullptr);
  EXPECT_EQ(bike_variant_path("@frame", "a-b-c.png", ".km"), nullptr);
  v = bike_replace_suffix("@tr250.png", ".png", "_norm.png");
  EXPECT_STREQ(v, "@tr250_norm.png");
  free(v);
  // A path that does not end in the suffix to be replaced gives null, not an unchanged copy.
  EXPECT_EQ(bike_replace_suffix("@tr250.ppm", ".png", "_norm.png"), nullptr);

  // An accepted name starts with "@", may have a folder, has a file name beginning with the prefix
  // and ends in .png. Names that climb with "..", start at the root after the "@" or belong to
  // another family are refused.
  struct Skin {
    const char *name, *prefix;
    int ok;
  } skins[] = {
      {"@tr250-red-custom.png", "tr250-", 1},  {"@skins/tr250-red.png", "tr250-", 1},
      {"tr250-red.png", "tr250-", 0},          {"@../tr250-red.png", "tr250-", 0},
      {"@skins/../../tr250-x.png", "tr250-", 0}, {"@/etc/tr250-x.png", "tr250-", 0},
      {"@tr250-red.km", "tr250-", 0},          {"@vx125-red.png", "tr250-", 0},
      {"@a\\..\\tr250-x.png", "tr250-", 0},    {"@wheels-gold.png", "wheels-", 1},
  };
  for (const Skin &s : skins) EXPECT_EQ(bike_skin_name_ok(s.name, s.prefix), s.ok) << s.name;

  // A variant whose frame exists neither in the data folders nor beside
  // the texture: the bike group falls back to the model's own texture.
  write_png("tr250-red-custom.png");
  int start = console_next;
  Rider *r = bike_create("tr250(2009)", 0, "1", nullptr, nullptr, "@tr250-red-custom.png",
                         nullptr);
  std::vector<std::string> lines = lines_since(start);
  // The variant "red" comes from the texture name. Both parts are tried and reported once before
  // the group gives up.
  EXPECT_EQ(count_lines(lines, "Warning: Can't load @tr250_frame-red.km"), 1);
  EXPECT_EQ(count_lines(lines, "Warning: Can't load @tr250_swingarm-red.km"), 1);
  // Texture and parts change together: without its frame the skin is dropped too, so the plain
  // models are not painted with it.
  EXPECT_STREQ(rider_get_bike_texture_name(r), "@tr250.png");
  EXPECT_NE(r->frame_model, nullptr);
  EXPECT_STREQ(model_name(r->frame_model), "@tr250_frame.km");
  bike_free(r);

  // A skin in a folder of its own with its variant parts beside it.
  write_png("skins/tr250-blue-x.png");
  // Only the frame is supplied, and only beside the texture, so this also shows that the texture's
  // folder is searched.
  write_model("skins/tr250_frame-blue.km");
  start = console_next;
  r = bike_create("tr250(2009)", 0, "1", nullptr, nullptr, "@skins/tr250-blue-x.png", nullptr);
  lines = lines_since(start);
  EXPECT_STREQ(rider_get_bike_texture_name(r), "@skins/tr250-blue-x.png");
  ASSERT_NE(r->frame_model, nullptr);
  EXPECT_STREQ(model_name(r->frame_model), "@skins/tr250_frame-blue.km");
  // One warning names both places that were tried for the part.
  EXPECT_EQ(count_lines(lines, "Warning: Can't load @tr250_fork_upper-blue.km or "
                               "@skins/tr250_fork_upper-blue.km"), 1);
  // Once the variant frame is found the skin stays, and a part missing from it remains null. The
  // standard fork is not mixed in, so code using the models has to cope with a null part.
  EXPECT_EQ(r->fork_upper_model, nullptr);
  bike_free(r);

  // Texture choices that are not skins of ours never reach the files.
  start = console_next;
  r = bike_create("tr250(2009)", 0, "1", "/etc/passwd", "@../../x.png", "@tr250-x.km",
                  "@wheels-../../../y.png");
  lines = lines_since(start);
  // One message for each of the four refused names, after which each texture is the model's own.
  EXPECT_EQ(count_lines(lines, "not a skin"), 4);
  EXPECT_STREQ(rider_get_rider_texture_name(r), "@rider_body.png");
  EXPECT_STREQ(rider_get_head_texture_name(r), "@rider_head.png");
  EXPECT_STREQ(rider_get_bike_texture_name(r), "@tr250.png");
  EXPECT_STREQ(rider_get_wheel_texture_name(r), "@wheels.png");
  bike_free(r);
}

// Creates the whole range of models twice. The first round lets the caches fill; the second must
// return texture memory, and under the sanitizer the heap too, to exactly where it began.
TEST_F(BikeTest, EveryModelCreatesAndFreesWithoutLeaks) {
  // The first round fills the caches (shapes, models, textures, names).
  for (int i = 0; bike_models[i]; i++)
    bike_free(bike_create(bike_models[i]->name, i, "12", nullptr, nullptr, nullptr, nullptr));
  std::vector<Rider *> riders;
  // Space for the pointers is taken before the heap is measured, so the vector's growth cannot
  // show up as a leak.
  riders.reserve(BIKE_MODEL_COUNT);
  int memory = texture_memory_used;
#if defined(__SANITIZE_ADDRESS__)
  size_t before = __sanitizer_get_current_allocated_bytes();
#endif
  // The bikes of this round are all alive together before the first is freed, so releasing one
  // must not disturb what the others share.
  for (int i = 0; bike_models[i]; i++)
    riders.push_back(bike_create(bike_models[i]->name, i, "12", nullptr, nullptr, nullptr,
                                 nullptr));
  for (Rider *r : riders) {
    EXPECT_GT(r->total_mass, 12);
    bike_free(r);
  }
#if defined(__SANITIZE_ADDRESS__)
  // Console lines and interned names are the only things that may stay.
  EXPECT_EQ(__sanitizer_get_current_allocated_bytes(), before);
#endif
  EXPECT_EQ(texture_memory_used, memory);
}

// Runs the operations that place and freeze the whole rig on a single bike, in sequence. Each
// block starts from a reset or sets the state it needs.
TEST_F(BikeTest, RigPoseOperations) {
  Rider *r = bike_create("tr250(2009)", 0, "1", nullptr, nullptr, nullptr, nullptr);
  // Reset, then turn half round about y: the rig's placements.
  bike_reset(r);
  // Half a turn about the vertical through the world origin takes (x, y, z) to (-x, y, -z), so the
  // frame goes from z = 3.6 to -3.6 and keeps its height.
  bike_rotate(r, 0, 1, 0, (float)M_PI);
  expect_vec(dBodyGetPosition(r->bodies[BODY_FRAME]), 0, 1.98, -3.6, 1e-6);
  expect_vec(dBodyGetPosition(r->bodies[BODY_FRONT_WHEEL]), 0, 1.09, -1.11, 1e-6);
  const double *r0 = dBodyGetRotation(r->bodies[BODY_FRAME]);
  // Exact equality is asked for: the bodies start with the same orientation and get the same turn,
  // so not even rounding may separate them.
  for (int i = 1; i < RIDER_BODIES; i++) {
    const double *ri = dBodyGetRotation(r->bodies[i]);
    for (int k = 0; k < 12; k++) EXPECT_EQ(ri[k], r0[k]);
  }

  // Reset, move and turn: every body keeps its pose relative to the frame.
  bike_reset(r);
  // Positions as seen from the frame, taken before the move. Comparing them afterwards shows
  // whether the rig moved as one rigid piece.
  double rel[RIDER_BODIES][3];
  for (int i = 0; i < RIDER_BODIES; i++) {
    dVector3 p;
    const double *w = dBodyGetPosition(r->bodies[i]);
    dBodyGetPosRelPoint(r->bodies[BODY_FRAME], w[0], w[1], w[2], p);
    for (int k = 0; k < 3; k++) rel[i][k] = p[k];
  }
  // The axis is deliberately general and not of unit length (about 1.06), so the operation has to
  // cope with an axis that is not normalised.
  bike_rotate(r, 0.3f, 1, -0.2f, 2.1f);
  bike_translate(r, 100, -3, 250);
  for (int i = 0; i < RIDER_BODIES; i++) {
    SCOPED_TRACE(i);
    dVector3 p;
    const double *w = dBodyGetPosition(r->bodies[i]);
    dBodyGetPosRelPoint(r->bodies[BODY_FRAME], w[0], w[1], w[2], p);
    expect_vec(p, rel[i][0], rel[i][1], rel[i][2], 1e-5);
  }
  dVector3 anchor1, anchor2;
  // The engine returns the anchor once as fixed to the first body and once as fixed to the second.
  // The two points drift apart if the bodies are moved out of step, so a small distance means the
  // joint is still closed.
  dJointGetHingeAnchor(r->joints[JOINT_SWINGARM], anchor1);
  dJointGetHingeAnchor2(r->joints[JOINT_SWINGARM], anchor2);
  EXPECT_LT(len3(anchor1, anchor2), 1e-5);

  // Velocities survive a save and restore; disabled bodies stay disabled.
  for (int i = 0; i < RIDER_BODIES; i++) {
    // The values differ from body to body, so a restore that mixed up the indices would be
    // noticed.
    dBodySetLinearVel(r->bodies[i], i, 2.5, -i);
    dBodySetAngularVel(r->bodies[i], 0.1 * i, -1, 3);
  }
  bike_save_velocities(r);
  for (int i = 0; i < RIDER_BODIES; i++) dBodySetLinearVel(r->bodies[i], 9, 9, 9);
  bike_restore_velocities(r);
  for (int i = 0; i < RIDER_BODIES; i++) {
    expect_vec(dBodyGetLinearVel(r->bodies[i]), i, 2.5, -i, 1e-6);
    expect_vec(dBodyGetAngularVel(r->bodies[i]), (float)(0.1 * i), -1, 3, 1e-6);
  }
  bike_disable(r);
  for (int i = 0; i < RIDER_BODIES; i++) EXPECT_FALSE(dBodyIsEnabled(r->bodies[i]));
  bike_enable(r);
  for (int i = 0; i < RIDER_BODIES; i++) EXPECT_TRUE(dBodyIsEnabled(r->bodies[i]));

  // A bailed rider: seat joint let go, crashed, mid-race. The reset puts
  // the rider back on the bike and clears the race state.
  dJointAttach(r->joints[JOINT_RIDER], nullptr, nullptr);
  // Far from the bike, so the position check after the reset cannot pass by chance.
  dBodySetPosition(r->bodies[BODY_RIDER], 40, 0, 40);
  r->crash_timer = 200;
  r->gates_passed = 9;
  r->throttle = 1;
  r->flags = 0x80;
  r->joint_feedback[2].f1[0] = 5;
  rider_set_gate_tick(r, 3, 77);
  bike_reset(r);
  // The reset has to attach the joint with the rider first and the frame second, as at creation.
  EXPECT_EQ(dJointGetBody(r->joints[JOINT_RIDER], 0), r->bodies[BODY_RIDER]);
  EXPECT_EQ(dJointGetBody(r->joints[JOINT_RIDER], 1), r->bodies[BODY_FRAME]);
  expect_vec(dBodyGetPosition(r->bodies[BODY_RIDER]), 0, 4.5, 4.12, 1e-6);
  expect_vec(dBodyGetLinearVel(r->bodies[BODY_REAR_WHEEL]), 0, 0, 0, 0);
  EXPECT_EQ(r->crash_timer, 0);
  EXPECT_EQ(r->gates_passed, 0);
  EXPECT_EQ(r->lap_ticks.count, 0);
  EXPECT_FLOAT_EQ(r->throttle, 0);
  EXPECT_EQ(r->flags, 0x80);  // set-up is not the reset's
  EXPECT_EQ(r->joint_feedback[2].f1[0], 0);
  // The previous position is reset along with the body; otherwise it would still lie far from the
  // new one.
  EXPECT_FLOAT_EQ(r->prev_pos[BODY_RIDER][2], 4.12f);

  // The rig stands after a world step from the reference pose (no NaN).
  dWorldStep(physics_world, TICK_SECONDS);
  // A badly posed joint or mass tends to show up after a step as infinite or undefined
  // coordinates, so finite values are all that is asked.
  for (int i = 0; i < RIDER_BODIES; i++)
    for (int k = 0; k < 3; k++) EXPECT_TRUE(std::isfinite(dBodyGetPosition(r->bodies[i])[k]));
  bike_free(r);
}

// The generated data set (the base archive of this build), when it has been
// built: every model finds all its parts, shapes and textures.
TEST_F(BikeTest, EveryModelFromTheGeneratedSet) {
  std::string archive = std::string(RUTVALE_GAME_DIR) + "/zzzz.wox";
  // The archive is built separately, so its absence skips the test instead of failing it.
  if (!std::filesystem::exists(archive)) GTEST_SKIP() << "no base archive built";
  // Copied into a string because the setenv that follows may invalidate the pointer getenv
  // returned.
  std::string saved_home = getenv("XDG_DATA_HOME");
  // An empty home, so only the archive answers.
  setenv("XDG_DATA_HOME", test_scratch_dir("bike_set").c_str(), 1);
  setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
  // Needed after both variables have changed, so that the file layer stops using the suite's
  // scratch folder.
  file_reset_for_tests();
  for (int i = 0; bike_models[i]; i++) {
    SCOPED_TRACE(bike_models[i]->name);
    int start = console_next;
    Rider *r = bike_create(bike_models[i]->name, i, "12", nullptr, nullptr, nullptr, nullptr);
    std::vector<std::string> lines = lines_since(start);
    // The first console line is added to a failure message as a hint to what was missing.
    EXPECT_EQ(count_lines(lines, "Warning"), 0) << (lines.empty() ? "" : lines[0]);
    EXPECT_EQ(count_lines(lines, "not found"), 0);
    Mesh *models[] = {r->frame_model, r->fork_upper_model, r->fork_lower_model,
                      r->swingarm_model, r->front_wheel_model, r->rear_wheel_model,
                      r->head_model, r->rider_body_model, r->side_plates_model,
                      r->front_plate_model};
    for (Mesh *m : models) EXPECT_NE(m, nullptr);
    ShapeInstance *shapes[] = {r->frame_shape, r->fork_upper_shape, r->fork_lower_shape,
                               r->swingarm_shape, r->rider_shape, r->front_wheel_shape,
                               r->rear_wheel_shape};
    for (ShapeInstance *s : shapes) {
      ASSERT_NE(s, nullptr);
      EXPECT_GT(s->count, 0);
    }
    for (const char *t : {r->model.bike_texture_path, r->model.wheel_texture_path,
                          r->model.rider_texture_path, r->model.head_texture_path})
      EXPECT_NE(texture_find(t), nullptr) << t;
    bike_free(r);
  }
  // The suite's own home comes back, since the GL test after this one writes its files there and
  // loads the fixture models.
  setenv("XDG_DATA_HOME", saved_home.c_str(), 1);
  unsetenv("ZK_HOME");
  file_reset_for_tests();
}

// ---------------------------------------------------------------------------
// Under a GL context (last: the window stays open to the end of the process,
// and the tests above expect none)
// ---------------------------------------------------------------------------

TEST_F(BikeTest, UnderGlTexturesMapsAndThePlate) {
  // Repeats the texture checks with a real context, where names are nonzero and the plate is an
  // actual GL texture.
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  static GrixWindow *window = grix_gl_open("bike test", 64, 64, 32, 8, 16, 0, 0);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(grix_gl_current(), 1);
  // A skin with its own normal map, and a specular map for its variant.
  write_png("tr250-gl-x.png");
  // The normal map is named after the complete skin, the specular map after its variant only, so
  // skins that share "gl" also share the specular map.
  write_png("tr250-gl-x_norm.png");
  write_png("tr250-gl_spec.png");
  // Without this frame the bike would fall back to @tr250.png, as the red skin does, and none of
  // the maps would be looked up for the skin.
  write_model("tr250_frame-gl.km");

  Rider *r = bike_create("tr250(2009)", 0, "42", nullptr, nullptr, "@tr250-gl-x.png", nullptr);
  EXPECT_STREQ(rider_get_bike_texture_name(r), "@tr250-gl-x.png");
  ASSERT_NE(r->bike_texture, 0);
  EXPECT_STREQ(texture_name(r->bike_texture), "@tr250-gl-x.png");
  ASSERT_NE(r->bike_normal_map, 0);
  EXPECT_STREQ(texture_name(r->bike_normal_map), "@tr250-gl-x_norm.png");
  ASSERT_NE(r->bike_specular_map, 0);
  EXPECT_STREQ(texture_name(r->bike_specular_map), "@tr250-gl_spec.png");
  EXPECT_EQ(r->wheel_normal_map, 0);  // none in the set: normal

  // The name is copied out because it is still needed after bike_free has released the rider.
  GLuint plate = (GLuint)r->number_texture;
  ASSERT_NE(plate, 0u);
  // GL reports a name as a texture only once it has been bound, so this shows more than that a
  // number was reserved.
  EXPECT_TRUE(glIsTexture(plate));
  GLint w = 0;
  glBindTexture(GL_TEXTURE_2D, plate);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(w, 128);
  int memory = texture_memory_used;
  bike_free(r);
  EXPECT_FALSE(glIsTexture(plate));
  // Only the plate belongs to the bike. The skin and its maps stay in the cache, so the drop is
  // exactly one plate chain.
  EXPECT_EQ(memory - texture_memory_used, texture_chain_bytes(128, 128, 4));

  // With shader programs on, too few texture units give no maps at all.
  int shaders = gl_has_fragment_shader, units = gl_texture_units;
  // The two globals are overridden to imitate other hardware. With two units the normal map is
  // still found but the specular map is not; with one unit the normal map goes as well.
  gl_has_fragment_shader = 1;
  gl_texture_units = 2;
  EXPECT_NE(bike_find_normal_map("@tr250-gl-x.png", "@tr250.png"), 0);
  EXPECT_EQ(bike_find_specular_map("@tr250-gl-x.png", "@tr250-gl.foo"), 0);
  gl_texture_units = 1;
  EXPECT_EQ(bike_find_normal_map("@tr250-gl-x.png", "@tr250.png"), 0);
  // The real values are put back, as these globals are shared by whatever runs later in the
  // process.
  gl_has_fragment_shader = shaders;
  gl_texture_units = units;
}
