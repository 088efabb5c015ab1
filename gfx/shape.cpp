/*
 * Reads sets of spheres from text files and makes placeable copies of them. shape_load keeps one
 * template per path in shape_cache, and shape_new clones that template into an instance which
 * keeps a pointer back to it. shape_place then writes the instance's sphere centres for a given
 * position and basis, starting from the template's body coordinates each time, so rounding errors
 * do not build up. A template must therefore outlive its instances and stay unchanged.
 */
#include "gfx/shape.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/console.h"
#include "base/mem.h"
#include "base/stream.h"

GrowArray shape_cache;
int shape_cache_ready = 0;

// One block holds the header, the spheres and then the name with its terminating zero, so a single
// free releases a shape.
static size_t shape_bytes(int count, size_t name_length) {
  return sizeof(Shape) + (size_t)count * sizeof(ShapeSphere) + name_length + 1;
}

static Shape *shape_read(const char *path) {
  Stream *stream = stream_open(path, "rb");
  if (!stream) return nullptr;
  int count = 0;
  if (stream_scanf(stream, "%d", &count) != 1) {
    stream_close(stream);
    return nullptr;
  }
  if (count < 0 || count > SHAPE_MAX_SPHERES) {
    console_printf("shape warning: bad sphere count %d in '%.900s'", count, path);
    stream_close(stream);
    return nullptr;
  }
  size_t length = strlen(path);
  Shape *shape = (Shape *)mem_alloc(shape_bytes(count, length));
  shape->count = count;
  shape->spheres = (ShapeSphere *)(shape + 1);
  char *name = (char *)(shape->spheres + count);
  memcpy(name, path, length + 1);
  shape->name = name;
  shape->template_shape = nullptr;
  shape->placed = 0;
  float bound = 0;
  for (int i = 0; i < count; i++) {
    ShapeSphere *s = &shape->spheres[i];
    if (stream_scanf(stream, "%f", &s->x) != 1 || stream_scanf(stream, "%f", &s->y) != 1 ||
        stream_scanf(stream, "%f", &s->z) != 1 ||
        stream_scanf(stream, "%f %f %f %f", &s->radius, &s->mu, &s->k, &s->c) != 4) {
      free(shape);
      stream_close(stream);
      return nullptr;
    }
    // A value the scanner took as infinite would reach the physics as NaN
    // forces; the shape is refused instead.
    const float *v = &s->x;
    // The seven values are checked as one run of floats starting at x, so x, y, z, radius, mu, k
    // and c must stay next to each other in the struct.
    for (int j = 0; j < 7; j++) {
      if (!std::isfinite(v[j])) {
        console_printf("shape warning: non-finite value in sphere %d of '%.900s'", i, path);
        free(shape);
        stream_close(stream);
        return nullptr;
      }
    }
    if (!(s->radius > 0.0f) || s->radius > SHAPE_MAX_RADIUS) {
      console_printf("shape warning: sphere %d of '%.900s' has radius %g", i, path, (double)s->radius);
      free(shape);
      stream_close(stream);
      return nullptr;
    }
    // The farthest any sphere reaches from the body origin: a centre at (3, 4, 0) with radius 2
    // gives 7. A shape without spheres keeps a bound of 0.
    float reach = sqrtf(s->x * s->x + s->y * s->y + s->z * s->z) + s->radius;
    if (reach > bound) bound = reach;
  }
  shape->bounding_radius = bound;
  stream_close(stream);
  return shape;
}

// The same path returns the same pointer, so callers share the template and must not free it. A
// failed read is not remembered, and the next call tries the file again.
Shape *shape_load(const char *path) {
  if (!path) return nullptr;
  if (!shape_cache_ready) {
    grow_array_create(&shape_cache, sizeof(Shape *));
    shape_cache_ready = 1;
  }
  for (int i = 0; i < shape_cache.count; i++) {
    Shape *cached = *(Shape **)grow_array_at(&shape_cache, i);
    if (strcmp(cached->name, path) == 0) return cached;
  }
  Shape *shape = shape_read(path);
  if (shape) grow_array_append(&shape_cache, &shape);
  return shape;
}

ShapeInstance *shape_new(const char *path) {
  Shape *templ = shape_load(path);
  if (!templ) return nullptr;
  size_t length = strlen(templ->name);
  size_t bytes = shape_bytes(templ->count, length);
  ShapeInstance *instance = (ShapeInstance *)mem_alloc(bytes);
  memcpy(instance, templ, bytes);
  // The copied pointers still lead into the template's block. Without these two lines, placing the
  // instance would overwrite the template's coordinates.
  instance->spheres = (ShapeSphere *)(instance + 1);
  instance->name = (const char *)(instance->spheres + instance->count);
  instance->template_shape = templ;
  instance->placed = 0;
  return instance;
}

const char *shape_name(const Shape *shape) { return shape->name; }

float shape_radius(const Shape *shape) { return shape->bounding_radius; }

void shape_place(ShapeInstance *instance, const float position[3], const float basis[9]) {
  const Shape *templ = instance->template_shape;
  if (!templ) return;  // a template keeps its body coordinates
  float pose[12];
  memcpy(pose, position, 3 * sizeof(float));
  memcpy(pose + 3, basis, 9 * sizeof(float));
  // The stored pose counts only once placed is 1. The comparison is of exact bytes, so an unmoved
  // instance costs no transform and the slightest change recomputes it.
  if (instance->placed == 1 && !memcmp(pose, instance->placed_pose, sizeof pose)) return;
  for (int i = 0; i < instance->count; i++) {
    const ShapeSphere *b = &templ->spheres[i];
    ShapeSphere *w = &instance->spheres[i];
    // The basis is row-major. With rows (0, -1, 0), (1, 0, 0), (0, 0, 1) and position (5, 0, 0), a
    // body centre of (1, 0, 0) lands at (5, 1, 0).
    w->x = basis[0] * b->x + basis[1] * b->y + basis[2] * b->z + position[0];
    w->y = basis[3] * b->x + basis[4] * b->y + basis[5] * b->z + position[1];
    w->z = basis[6] * b->x + basis[7] * b->y + basis[8] * b->z + position[2];
  }
  memcpy(instance->placed_pose, pose, sizeof pose);
  instance->placed = 1;
}
