// Small 3-vector helpers for the bike dynamics: the program's own physics
// arithmetic is in 32-bit floats, while the rigid-body engine hands out and
// takes doubles, so these also convert at that border.
#pragma once

#include <cmath>

#include <ode/ode.h>

struct V3 {
  float x, y, z;
};

inline V3 v3(float x, float y, float z) { return V3{x, y, z}; }
inline V3 v3_from(const dReal *d) { return V3{(float)d[0], (float)d[1], (float)d[2]}; }
inline V3 v3_from(const float *f) { return V3{f[0], f[1], f[2]}; }
inline void v3_store(float *out, V3 a) {
  out[0] = a.x;
  out[1] = a.y;
  out[2] = a.z;
}
inline V3 operator+(V3 a, V3 b) { return V3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return V3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator-(V3 a) { return V3{-a.x, -a.y, -a.z}; }
inline V3 operator*(V3 a, float s) { return V3{a.x * s, a.y * s, a.z * s}; }
inline V3 operator*(float s, V3 a) { return V3{a.x * s, a.y * s, a.z * s}; }
inline float v3_dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 v3_cross(V3 a, V3 b) {
  return V3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float v3_len2(V3 a) { return v3_dot(a, a); }
inline float v3_len(V3 a) { return std::sqrt(v3_dot(a, a)); }
// The same on plain arrays, for code that keeps its vectors as float[3].
inline float dot3(const float a[3], const float b[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline void sub3(float out[3], const float a[3], const float b[3]) {
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
}
inline void cross3(float out[3], const float a[3], const float b[3]) {
  float x = a[1] * b[2] - a[2] * b[1];
  float y = a[2] * b[0] - a[0] * b[2];
  float z = a[0] * b[1] - a[1] * b[0];
  out[0] = x;
  out[1] = y;
  out[2] = z;
}
inline bool v3_finite(V3 a) {
  return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

inline float clampf(float v, float lo, float hi) {
  // NaN becomes lo, so a bad value never travels on.
  if (!(v >= lo)) return lo;
  if (v > hi) return hi;
  return v;
}

// Body state in floats.
inline V3 body_pos(dBodyID b) { return v3_from(dBodyGetPosition(b)); }
inline V3 body_lvel(dBodyID b) { return v3_from(dBodyGetLinearVel(b)); }
inline V3 body_avel(dBodyID b) { return v3_from(dBodyGetAngularVel(b)); }
// A body point (body coordinates) in world coordinates.
inline V3 body_point(dBodyID b, V3 p) {
  dVector3 r;
  dBodyGetRelPointPos(b, p.x, p.y, p.z, r);
  return v3_from(r);
}
// Velocity of a world point moving with the body.
inline V3 body_point_vel(dBodyID b, V3 p) {
  dVector3 r;
  dBodyGetPointVel(b, p.x, p.y, p.z, r);
  return v3_from(r);
}
inline V3 body_to_world(dBodyID b, V3 v) {
  dVector3 r;
  dBodyVectorToWorld(b, v.x, v.y, v.z, r);
  return v3_from(r);
}
inline V3 body_from_world(dBodyID b, V3 v) {
  dVector3 r;
  dBodyVectorFromWorld(b, v.x, v.y, v.z, r);
  return v3_from(r);
}
// One axis of the body in world coordinates (column of its rotation).
inline V3 body_axis(dBodyID b, int i) {
  const dReal *R = dBodyGetRotation(b);
  return V3{(float)R[i], (float)R[4 + i], (float)R[8 + i]};
}
// The body's 3 x 3 rotation, rows first, from the engine's 3 x 4 layout.
inline void body_basis(dBodyID b, float basis[9]) {
  const dReal *R = dBodyGetRotation(b);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) basis[i * 3 + j] = (float)R[i * 4 + j];
}
inline void body_add_force(dBodyID b, V3 f) { dBodyAddForce(b, f.x, f.y, f.z); }
inline void body_add_torque(dBodyID b, V3 t) { dBodyAddTorque(b, t.x, t.y, t.z); }
