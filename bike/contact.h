// Contact generation: once per tick, before the world step, every simulated
// bike is collided with the ground, the track's statues and the other
// bikes. Detection is our own (the kernels of contact_geometry); what
// reaches the rigid-body engine are contact joints in contact_group, made
// soft from a spring and a damper, or in penalty mode plain forces.
#pragma once

#include <ode/ode.h>

struct Rider;
struct Shape;
struct ShapeSphere;
struct Terrain;
struct WheelContact;
struct ContactPoint;
typedef Shape ShapeInstance;

// Bits of the bike's parts, as the bike-level tests report them.
enum {
  PART_FRAME = 0x1,
  PART_FRONT_WHEEL = 0x2,
  PART_REAR_WHEEL = 0x4,
  PART_FORK_UPPER = 0x8,
  PART_FORK_LOWER = 0x10,
  PART_SWINGARM = 0x20,
  PART_RIDER = 0x40,
};

// Surface mode bits of the contact records.
enum {
  CONTACT_MODE_FDIR1 = 0x2,
  CONTACT_MODE_SOFT_ERP = 0x8,
  CONTACT_MODE_SOFT_CFM = 0x10,
  CONTACT_MODE_APPROX1 = 0x3000,
  CONTACT_MODE_SOFT = CONTACT_MODE_SOFT_ERP | CONTACT_MODE_SOFT_CFM,
  CONTACT_MODE_SOLID = CONTACT_MODE_APPROX1 | CONTACT_MODE_SOFT,
};

// A bike slower than this (ft/s, compared squared) counts as stopped.
constexpr float BIKE_SLOW_SPEED = 5.0f;
// A crash runs this many ticks at least.
constexpr int BIKE_CRASH_TICKS = 512;

// ERP and CFM of a spring k (lbf/ft) and damper c (lbf s/ft) over one tick;
// 0 when neither is positive (no constraint can be made of them).
int contact_soft_params(float k, float c, float *erp, float *cfm);
// One soft contact joint in contact_group between body1 (pushed along the
// normal) and body2 (0 = the world); returns the joint or 0.
dJointID contact_joint_add(dBodyID body1, dBodyID body2, const float point[3],
                           const float normal[3], float depth, int mode, float mu, float k,
                           float c, const float *fdir1);

int contact_find_wheel(const Terrain *terrain, const WheelContact *wheel, float point[3],
                       float normal[3], float *depth);
int contact_add_wheel(const Terrain *terrain, WheelContact *wheel, float friction_scale);
int contact_find_sphere(const Terrain *terrain, const float centre[3], float radius,
                        float point[3], float normal[3], float *depth);
// Friction coefficient of a tile type at squared contact speed v2, and the
// rolling resistance pair {a, b} at speed q.
float contact_tile_friction(const Terrain *terrain, int type, float v2);
void contact_tile_roll(const Terrain *terrain, int type, float q, float pair[2]);
// The tile type under a world point.
int contact_tile_type(const Terrain *terrain, float x, float z);

int contact_sphere_sphere(const ShapeSphere *a, dBodyID body_a, const ShapeSphere *b,
                          dBodyID body_b, int penalty, ContactPoint *out);
int shape_collide_shape(ShapeInstance *a, dBodyID body_a, const float pos_a[3],
                        const float basis_a[9], ShapeInstance *b, dBodyID body_b,
                        const float pos_b[3], const float basis_b[9], int penalty);
int shape_collide_wheel(ShapeInstance *shape, dBodyID body, const float pos[3],
                        const float basis[9], WheelContact *wheel, int penalty);
int shape_collide_terrain(ShapeInstance *shape, dBodyID body, const float pos[3],
                          const float basis[9], const Terrain *terrain);

int bike_collide_ground(Rider *rider);
int bike_collide_shape(Rider *rider, ShapeInstance *shape, dBodyID body, const float pos[3],
                       const float basis[9], int penalty);
int bike_collide_object(Rider *rider, ShapeInstance *shape, dBodyID body, const float pos[3],
                        const float basis[9]);
int bike_collide_bike(Rider *a, Rider *b);
void bike_collide_world(Rider *rider);
// bike_collide_world for each rider of the list, the riders side by side on
// the world's stepping threads; the contact joints are made afterwards in
// the order the calls one after another would make them, so the world
// steps the same whatever the threads.
void bike_collide_world_all(Rider *const *riders, int count);
int bike_collide_replayed(Rider *rider);
// For sorting rider-table entries (Rider *): the faster frame first.
int bike_speed_compare(const void *a, const void *b);

// The rider comes off: joint detached, feet started, crash timer set.
void bike_bail(Rider *rider);
