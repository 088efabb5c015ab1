// Procedural solids for the generated models: closed pieces (sweeps of a
// cross-section along a path, surfaces of revolution, blocks) collected into
// the sub-meshes of one ".km" model. Every piece is closed and wound
// outwards on its own; normals are smoothed within a piece and kept sharp
// at its caps, so low polygon counts still shade cleanly.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

struct V3 {
  float x, y, z;
};

inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline V3 operator*(float s, V3 a) { return a * s; }
inline float v3_dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 v3_cross(V3 a, V3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float v3_length(V3 a) { return std::sqrt(v3_dot(a, a)); }
inline V3 v3_unit(V3 a) {
  float l = v3_length(a);
  return l > 0 ? a * (1.0f / l) : V3{0, 0, 0};
}
inline V3 v3_lerp(V3 a, V3 b, float t) { return a + (b - a) * t; }

enum { SOLID_BONES = 9 };

struct SolidVertex {
  V3 p, n;
  float u, v;  // file convention: v = 1 at the top row of the image
  float w[SOLID_BONES];
};

// One sub-mesh: its material and its triangles.
struct SolidMesh {
  float shininess = 24.0f, intensity = 1.0f;
  float specular[3] = {0.35f, 0.35f, 0.35f};
  std::vector<SolidVertex> vertices;
  std::vector<int> triangles;
};

// A rectangle of the texture atlas in pixels from its top-left corner.
struct AtlasRect {
  float x0, y0, x1, y1;
};

// Texture coordinates of a point on a piece: s runs along the piece (0..1),
// t round it (0..1); p is the position, n a rough outward direction.
using SolidUv = std::function<void(V3 p, V3 n, float s, float t, float *u, float *v)>;
// Bone weights of a point (skinned models).
using SolidWeights = std::function<void(V3 p, float *w)>;

// How a piece maps the atlas and, for skinned models, its bones.
struct SolidPaint {
  SolidUv uv;
  SolidWeights weights;  // empty: no bones
};

// The rect stretched along s (u) and round t (v).
SolidPaint paint_wrap(AtlasRect rect, int atlas_size);
// A side view: u from z (front at the rect's left), v from y, over the box
// z0..z1, y0..y1 of the model; the two sides show the same picture.
SolidPaint paint_side(AtlasRect rect, int atlas_size, float z0, float z1, float y0, float y1);
// One texel's colour at the rect's centre for the whole piece.
SolidPaint paint_flat(AtlasRect rect, int atlas_size);

// One cross-section of a sweep: a closed outline of points in the section
// plane (x across, y along the section's up), the same count in every
// section of a piece.
using Outline = std::vector<std::pair<float, float>>;
Outline outline_circle(int sides, float rx, float ry);
// A rectangle of half-sides hx, hy with rounded corners of radius r, each
// corner made of `corner` points.
Outline outline_round_rect(float hx, float hy, float r, int corner);

// A station of a sweep: the outline placed at `centre`, its x axis along
// `across`, its y axis along `up` (both scaled by the outline's numbers).
struct Station {
  V3 centre, across, up;
  Outline outline;
};

// How a sweep's ends are closed: not at all (a ring whose last station
// repeats its first), by a fan from the first corner (convex outlines), or
// round the station's centre (star-shaped ones).
enum { CAPS_NONE, CAPS_CONVEX, CAPS_CENTRE };
// Adds the sweep through the stations, closed by flat caps at both ends.
void solid_sweep(SolidMesh *mesh, const std::vector<Station> &stations, const SolidPaint &paint,
                 int caps = CAPS_CONVEX);
// A tube of circular section along a path with one radius per point; the
// section's up follows `up_hint` as far as the path allows.
void solid_tube(SolidMesh *mesh, const std::vector<V3> &path, const std::vector<float> &radii,
                int sides, V3 up_hint, const SolidPaint &paint);
// Stations along a path with their outlines (one per point).
std::vector<Station> stations_along(const std::vector<V3> &path, const std::vector<Outline> &outlines,
                                    V3 up_hint);
// A surface of revolution about the axis through `centre` along `axis`: the
// profile is a list of (radius, height along the axis) from one end to the
// other; ends with a radius above 0 get caps.
void solid_lathe(SolidMesh *mesh, V3 centre, V3 axis, const std::vector<std::pair<float, float>> &profile,
                 int sides, const SolidPaint &paint);
// A block with rounded edges: centre, half sizes, corner radius; its axes
// are x, y, z turned about x by `pitch` (radians, positive nose up).
// `corner` points per rounded edge: 1 makes a chamfered box.
void solid_block(SolidMesh *mesh, V3 centre, V3 half, float radius, float pitch,
                 const SolidPaint &paint, int corner = 1);
// A thin curved panel: the path is the panel's spine, each point with its
// half width (across, along `across`) and the panel's thickness.
void solid_panel(SolidMesh *mesh, const std::vector<V3> &path, const std::vector<float> &half_widths,
                 float thickness, V3 across, const SolidPaint &paint);

// A flat slab: the outline (points (a, b), star-shaped about its centre)
// lies in the plane through `origin` spanned by `a_axis` and `b_axis` and is
// extruded along `n_axis` from n0 to n1, with softened edges.
void solid_slab(SolidMesh *mesh, V3 origin, V3 a_axis, V3 b_axis, V3 n_axis,
                const std::vector<std::pair<float, float>> &outline, float n0, float n1,
                const SolidPaint &paint);
// The same for a slab standing beside the centre plane: the outline in
// world (z, y), extruded along x from x0 to x1.
void solid_slab_x(SolidMesh *mesh, const std::vector<std::pair<float, float>> &zy, float x0, float x1,
                  const SolidPaint &paint);
// Moves every vertex (a part is built in world coordinates of the
// reference pose and then moved into its body's frame).
void solid_translate(SolidMesh *mesh, V3 by);
// Appends the pieces of `from`.
void solid_append(SolidMesh *to, const SolidMesh &from);

// Copies every piece of `from` mirrored in x (the other side of the bike).
void solid_mirror_x(SolidMesh *to, const SolidMesh &from);

// Writes the sub-meshes as one model file ("KM1", or "KM2" when the pieces
// carry bones) under `path`.
void solid_write(const std::string &path, const std::vector<const SolidMesh *> &meshes);
int solid_triangle_count(const std::vector<const SolidMesh *> &meshes);
