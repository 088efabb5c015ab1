// Collision shapes: solids described as sets of spheres, read from ".shp"
// text files and cached by name. Every user holds its own instance, whose
// sphere centres the collision code rewrites in world coordinates before
// each test while the template keeps the body-coordinate centres.
#pragma once

#include <cstdint>

#include "base/grow_array.h"

struct ShapeSphere {
  float x, y, z;  // body coordinates in a template, world in a posed instance
  float radius;
  float mu;  // friction coefficient
  float k;   // spring constant, lbf/ft
  float c;   // damper constant, lbf s/ft
};

// One allocation: this head, the spheres, then the name. An instance is a
// byte copy of its template's allocation with the pointers moved into the
// copy.
struct Shape {
  const char *name;      // the path it was loaded by
  int32_t count;         // spheres
  ShapeSphere *spheres;  // right after the head
  Shape *template_shape; // NULL in a template; the cached template in an instance
  float bounding_radius; // max over the spheres of |centre| + radius, at least 0
  // The pose of the last shape_place (position, then basis), valid when
  // placed is 1: the collision tests place one instance many times a tick
  // at one pose, and the spheres are then already where they belong.
  int32_t placed;
  float placed_pose[12];
};

typedef Shape ShapeInstance;

enum {
  // More spheres than any solid of the game needs; a larger count is a
  // damaged file, not a shape.
  SHAPE_MAX_SPHERES = 65536,
};

// No part of a bike, a rider or a track object is a sphere wider than this
// (ft): the contact search and the push a contact gives follow the radius.
constexpr float SHAPE_MAX_RADIUS = 64.0f;

extern GrowArray shape_cache;  // Shape *, templates in load order
extern int shape_cache_ready;

// The cached template of the path, reading the file on a miss; NULL when
// it cannot be read (failed loads are not cached, so they are retried).
Shape *shape_load(const char *path);
// A new instance of the path's template, owned by the caller and freed with
// one free(); NULL when the template cannot be had.
ShapeInstance *shape_new(const char *path);
const char *shape_name(const Shape *shape);
float shape_radius(const Shape *shape);
// Puts an instance's sphere centres into world coordinates from its
// template's body-coordinate centres: world = basis x centre + position,
// basis rows first. Whoever writes an instance's spheres otherwise clears
// its placed flag.
void shape_place(ShapeInstance *instance, const float position[3], const float basis[9]);
