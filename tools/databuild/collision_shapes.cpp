// The bikes' collision shapes: spheres in each body's frame that follow the
// drawn parts ("generic_frame.shp", "generic_fork_upper.shp",
// "generic_fork_lower.shp", "generic_swingarm.shp", "generic_rider.shp")
// and rings of spheres round the tyres ("front_wheel.shp",
// "rear_wheel.shp") for bike against bike.
//
// The spring and damper values keep the contact joints soft enough for the
// 128 Hz step with these masses (ERP about 0.1 to 0.2, CFM above 1e-3), and
// the rider is softer still so a brush against another bike does not fling
// it off.
#include <cmath>
#include <cstdio>

#include "tools/databuild/bike_rig.h"
#include "tools/databuild/databuild.h"

namespace {

struct Sphere {
  V3 centre;  // world position in the reference pose
  float radius;
};

struct Surface {
  float mu, k, c;
};

void shape_write(const std::string &path, const std::vector<Sphere> &spheres, V3 body, Surface s) {
  std::string text = std::to_string(spheres.size()) + "\n";
  for (const Sphere &sphere : spheres) {
    V3 p = sphere.centre - body;
    char line[160];
    snprintf(line, sizeof line, "%f %f %f %f %f %f %f\n", p.x, p.y, p.z, sphere.radius, s.mu, s.k, s.c);
    text += line;
  }
  databuild_write_text(path, text);
}

std::vector<Sphere> mirrored(std::initializer_list<Sphere> right) {
  std::vector<Sphere> both;
  for (Sphere s : right) {
    both.push_back(s);
    s.centre.x = -s.centre.x;
    both.push_back(s);
  }
  return both;
}

std::vector<Sphere> operator+(std::vector<Sphere> a, const std::vector<Sphere> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void tyre_ring(const std::string &path, float torus_radius, V3 axle) {
  std::vector<Sphere> ring;
  const int count = 12;
  for (int i = 0; i < count; i++) {
    float a = 2 * 3.14159265f * i / count;
    ring.push_back({axle + V3{0, torus_radius * std::cos(a), torus_radius * std::sin(a)}, rig::tyre_radius});
  }
  shape_write(path, ring, axle, {1.0f, 12000, 600});
}

}  // namespace

void collision_shapes_build(const std::string &out_dir, std::string *) {
  using namespace rig;
  // Skid plate, engine, tank, seat, rear fender, shrouds, silencer, pegs.
  std::vector<Sphere> frame = {{{0, 1.16f, 3.1f}, 0.24f},  {{0, 1.14f, 3.75f}, 0.24f}, {{0, 1.65f, 3.4f}, 0.35f},
                               {{0, 2.3f, 2.5f}, 0.2f},    {{0, 3.02f, 3.0f}, 0.25f},  {{0, 3.15f, 3.9f}, 0.2f},
                               {{0, 3.16f, 4.7f}, 0.2f},   {{0, 3.16f, 5.4f}, 0.18f},  {{0, 3.0f, 6.45f}, 0.18f},
                               {{0, 2.93f, 6.9f}, 0.14f},  {{0.46f, 2.6f, 5.55f}, 0.14f}};
  frame = frame + mirrored({{{0.3f, 2.85f, 2.75f}, 0.13f}, {{0.62f, 1.42f, 4.18f}, 0.06f}});
  shape_write(out_dir + "/" + member_name(model().frame_shape_path), frame, frame_pos, {0.5f, 8000, 400});

  // Bar ends, front plate and fender.
  V3 grip = fork_upper_pos + grip_points[1];
  std::vector<Sphere> upper = mirrored({{grip + V3{0.1f, 0.01f, 0.02f}, 0.08f}});
  upper = upper + std::vector<Sphere>{{fork_upper_pos + V3{0, 0.4f, -0.12f}, 0.2f},
                                      {{0, 2.47f, 0.78f}, 0.14f},
                                      {{0, 2.3f, 0.38f}, 0.11f}};
  shape_write(out_dir + "/" + member_name(model().fork_upper_shape_path), upper, fork_upper_pos, {0.6f, 8000, 400});

  // Bottoms and middles of the fork legs.
  std::vector<Sphere> lower = mirrored({{fork_leg_point(1, fork_axle_t() + 0.1f), 0.1f},
                                        {fork_leg_point(1, -1.2f), 0.09f}});
  shape_write(out_dir + "/" + member_name(model().fork_lower_shape_path), lower, fork_lower_pos, {0.6f, 8000, 400});

  // Arms, cross brace and axle ends.
  std::vector<Sphere> arm = mirrored({{{0.35f, 1.32f, 5.2f}, 0.1f}, {{0.37f, 1.08f, 5.95f}, 0.09f}});
  arm = arm + std::vector<Sphere>{{{0, 1.5f, 4.6f}, 0.12f}};
  shape_write(out_dir + "/" + member_name(model().swingarm_shape_path), arm, swingarm_pos, {0.5f, 8000, 400});

  // Helmet, chest and seat of the pants.
  std::vector<Sphere> rider = {{rider_pos + head_point + V3{0, 0.25f, -0.12f}, 0.42f},
                               {rider_pos + V3{0, 0.3f, -0.4f}, 0.48f},
                               {rider_pos + V3{0, -0.45f, 0.45f}, 0.42f}};
  shape_write(out_dir + "/" + member_name(model().rider_shape_path), rider, rider_pos, {0.8f, 5000, 300});

  tyre_ring(out_dir + "/" + member_name(model().front_wheel_shape_path), front_torus_radius, front_axle);
  tyre_ring(out_dir + "/" + member_name(model().rear_wheel_shape_path), rear_torus_radius, rear_axle);
}
