// Procedural solids: sweeps, surfaces of revolution, blocks and slabs.
#include "tools/databuild/solid.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>

#include "gfx/model.h"
#include "gfx/model_writer.h"
#include "tools/databuild/databuild.h"

// Builds closed triangle meshes from cross-sections and writes them out as one model file. The
// shape builders turn their input into a list of stations and hand it to solid_sweep, which
// appends a vertex grid and its end caps to the mesh. solid_finish_piece then settles winding and
// normals for that piece alone, so builders need not care which way their axes turn. A paint
// supplies texture coordinates and optional bone weights while vertices are made. Finished meshes
// can be moved, joined or mirrored before solid_write copies them into a linked list of model
// meshes.
static const float solid_pi = 3.14159265358979f;

// Covers all from first_vertex and first_triangle to the ends of the two vectors, so it has to run
// before another piece is added. Vertices from first_cap_vertex on belong to the caps.
static void solid_finish_piece(SolidMesh *mesh, size_t first_vertex, size_t first_triangle,
                               size_t first_cap_vertex);

SolidPaint paint_wrap(AtlasRect r, int size) {
  SolidPaint paint;
  float inv = 1.0f / size;
  paint.uv = [r, inv](V3, V3, float s, float t, float *u, float *v) {
    *u = (r.x0 + (r.x1 - r.x0) * s) * inv;
    *v = 1.0f - (r.y0 + (r.y1 - r.y0) * t) * inv;
  };
  return paint;
}

// Ignores s and t and projects by position alone, so the caps take their colours from the same
// side picture. z0 and z1 must differ, as must y0 and y1, since both spans are divisors.
SolidPaint paint_side(AtlasRect r, int size, float z0, float z1, float y0, float y1) {
  SolidPaint paint;
  float inv = 1.0f / size;
  paint.uv = [=](V3 p, V3, float, float, float *u, float *v) {
    float s = (p.z - z0) / (z1 - z0), t = (y1 - p.y) / (y1 - y0);
    // Points outside the box are held at the rect's border, so they don't pick up neighbouring
    // pictures in the atlas.
    s = s < 0 ? 0 : (s > 1 ? 1 : s);
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    *u = (r.x0 + (r.x1 - r.x0) * s) * inv;
    *v = 1.0f - (r.y0 + (r.y1 - r.y0) * t) * inv;
  };
  return paint;
}

SolidPaint paint_flat(AtlasRect r, int size) {
  SolidPaint paint;
  float u0 = (r.x0 + r.x1) * 0.5f / size, v0 = 1.0f - (r.y0 + r.y1) * 0.5f / size;
  paint.uv = [u0, v0](V3, V3, float, float, float *u, float *v) {
    *u = u0;
    *v = v0;
  };
  return paint;
}

// The first point is not repeated at the end; solid_sweep closes the ring itself. Radii of 0 put
// every point on the centre, which the sweep treats as a pole.
Outline outline_circle(int sides, float rx, float ry) {
  Outline o;
  for (int j = 0; j < sides; j++) {
    float a = 2 * solid_pi * j / sides;
    o.push_back({rx * std::cos(a), ry * std::sin(a)});
  }
  return o;
}

Outline outline_round_rect(float hx, float hy, float r, int corner) {
  Outline o;
  // A radius larger than a half side would push the corner centres past the middle and cross the
  // outline over itself.
  if (r > hx) r = hx;
  if (r > hy) r = hy;
  const float cx[4] = {hx - r, -(hx - r), -(hx - r), hx - r};
  const float cy[4] = {hy - r, hy - r, -(hy - r), -(hy - r)};
  for (int c = 0; c < 4; c++) {
    for (int k = 0; k < corner; k++) {
      // A single point sits at the middle of its quarter turn, which also avoids dividing by zero;
      // three points stand at 0, 45 and 90 degrees. With hx = 1, r = 0.2 and one point, x is 0.8 +
      // 0.2 * 0.707 = 0.94, a little inside hx.
      float a = solid_pi * 0.5f * (c + (corner == 1 ? 0.5f : k / (float)(corner - 1)));
      o.push_back({cx[c] + r * std::cos(a), cy[c] + r * std::sin(a)});
    }
  }
  return o;
}

static bool outline_is_point(const Outline &o) {
  for (const auto &q : o) {
    if (std::fabs(q.first) > 1e-6f || std::fabs(q.second) > 1e-6f) return false;
  }
  return true;
}

void solid_sweep(SolidMesh *mesh, const std::vector<Station> &stations, const SolidPaint &paint,
                 int caps) {
  size_t first_vertex = mesh->vertices.size(), first_triangle = mesh->triangles.size();
  int k_count = (int)stations.size();
  int n = (int)stations[0].outline.size();
  // Grid with a duplicated seam column so the texture wraps without a jump.
  auto point = [&](int k, int j) {
    const Station &s = stations[k];
    // Column n wraps to outline point 0: same place as column 0, but painted with t = 1 instead of
    // 0.
    const auto &q = s.outline[j % n];
    return s.centre + s.across * q.first + s.up * q.second;
  };
  for (int k = 0; k < k_count; k++) {
    for (int j = 0; j <= n; j++) {
      // Zeroed weights matter: solid_write takes a mesh with no weight other than 0 as having no
      // bones.
      SolidVertex vertex{};
      vertex.p = point(k, j);
      V3 out = v3_unit(vertex.p - stations[k].centre);
      // s advances by station number, not by distance: five stations give 0, 0.25, 0.5, 0.75 and 1
      // however unevenly they are spaced.
      paint.uv(vertex.p, out, k_count > 1 ? k / (float)(k_count - 1) : 0, j / (float)n, &vertex.u,
               &vertex.v);
      if (paint.weights) paint.weights(vertex.p, vertex.w);
      mesh->vertices.push_back(vertex);
    }
  }
  // Each station owns n + 1 vertices. With 8 sides, station 2, column 3 is first_vertex + 2 * 9 +
  // 3 = first_vertex + 21.
  auto index = [&](int k, int j) { return (int)first_vertex + k * (n + 1) + j; };
  bool pole_start = outline_is_point(stations[0].outline);
  bool pole_end = outline_is_point(stations[k_count - 1].outline);
  for (int k = 0; k + 1 < k_count; k++) {
    for (int j = 0; j < n; j++) {
      int a = index(k, j), b = index(k + 1, j), c = index(k + 1, j + 1), d = index(k, j + 1);
      // Each grid cell is two triangles. This one has two corners on station k, so at a starting
      // pole it would have no area; the next has two on station k + 1 and is dropped at an end
      // pole.
      if (!(k == 0 && pole_start)) mesh->triangles.insert(mesh->triangles.end(), {a, c, d});
      if (!(k + 1 == k_count - 1 && pole_end)) mesh->triangles.insert(mesh->triangles.end(), {a, b, c});
    }
  }
  // Taken after the grid and before the caps: solid_finish_piece uses this boundary to keep smooth
  // side normals apart from flat cap normals.
  size_t first_cap_vertex = mesh->vertices.size();
  if (caps != CAPS_NONE) {
    for (int end = 0; end < 2; end++) {
      int k = end == 0 ? 0 : k_count - 1;
      // The sides already meet at a pole, so it needs no cap. Any other end reads its neighbour
      // station, so capping needs at least two stations.
      if ((end == 0 && pole_start) || (end == 1 && pole_end)) continue;
      // The cap faces away from its neighbour station.
      V3 outward = v3_unit(end == 0 ? stations[0].centre - stations[1].centre
                                    : stations[k].centre - stations[k - 1].centre);
      // Convex outlines of up to a dozen corners close with a fan from
      // their first corner; larger ones round a centre vertex (whose place
      // is the station's centre).
      bool central = n > 12 || caps == CAPS_CENTRE;
      int base = (int)mesh->vertices.size();
      if (central) {
        SolidVertex c{};
        c.p = stations[k].centre;
        paint.uv(c.p, outward, (float)end, 0.5f, &c.u, &c.v);
        if (paint.weights) paint.weights(c.p, c.w);
        mesh->vertices.push_back(c);
      }
      int rim = (int)mesh->vertices.size();
      for (int j = 0; j < n; j++) {
        // The rim is copied rather than shared so that the cap can have its own normal and texture
        // coordinates; the bone weights come along unchanged. The copy is by value because
        // push_back may move the vector's storage.
        SolidVertex r = mesh->vertices[index(k, j)];
        paint.uv(r.p, outward, (float)end, j / (float)n, &r.u, &r.v);
        mesh->vertices.push_back(r);
      }
      // Round a centre there are n triangles, the last wrapping to rim point 0. From the first
      // corner there are n - 2: four corners give (0, 1, 2) and (0, 2, 3).
      for (int j = central ? 0 : 1; j < (central ? n : n - 1); j++) {
        int c = central ? base : rim;
        int p0 = rim + j, p1 = rim + (j + 1) % n;
        // The two ends wind oppositely, each matching the side triangles along its rim. The whole
        // piece is thus consistent and solid_finish_piece can turn it with one decision.
        if (end == 0) {
          mesh->triangles.insert(mesh->triangles.end(), {c, p0, p1});
        } else {
          mesh->triangles.insert(mesh->triangles.end(), {c, p1, p0});
        }
      }
    }
  }
  solid_finish_piece(mesh, first_vertex, first_triangle, first_cap_vertex);
}

std::vector<Station> stations_along(const std::vector<V3> &path, const std::vector<Outline> &outlines,
                                    V3 up_hint) {
  std::vector<Station> stations;
  V3 last_up = v3_unit(up_hint);
  for (size_t k = 0; k < path.size(); k++) {
    // The direction at a point runs from its previous to its next neighbour, which splits the
    // angle at bends; the first and last points use their single segment.
    V3 a = path[k > 0 ? k - 1 : k], b = path[k + 1 < path.size() ? k + 1 : k];
    V3 t = v3_unit(b - a);
    V3 up = up_hint - t * v3_dot(t, up_hint);
    // Where the path runs along the hint nothing is left of it after the projection, so the
    // previous station's up is carried on. last_up starts as the hint itself, so this helps only
    // from the second station on.
    if (v3_length(up) < 1e-3f) up = last_up - t * v3_dot(t, last_up);
    up = v3_unit(up);
    last_up = up;
    V3 across = v3_unit(v3_cross(up, t));
    stations.push_back({path[k], across, up, outlines[k]});
  }
  return stations;
}

void solid_tube(SolidMesh *mesh, const std::vector<V3> &path, const std::vector<float> &radii,
                int sides, V3 up_hint, const SolidPaint &paint) {
  std::vector<Outline> outlines;
  for (float r : radii) outlines.push_back(outline_circle(sides, r, r));
  solid_sweep(mesh, stations_along(path, outlines, up_hint), paint);
}

void solid_lathe(SolidMesh *mesh, V3 centre, V3 axis, const std::vector<std::pair<float, float>> &profile,
                 int sides, const SolidPaint &paint) {
  axis = v3_unit(axis);
  // The helper must not be nearly parallel to the axis, or the cross product would vanish. Within
  // about 26 degrees of y, x is used instead.
  V3 helper = std::fabs(axis.y) < 0.9f ? V3{0, 1, 0} : V3{1, 0, 0};
  V3 across = v3_unit(v3_cross(helper, axis));
  V3 up = v3_cross(axis, across);
  std::vector<Station> stations;
  for (const auto &rh : profile) {
    stations.push_back({centre + axis * rh.second, across, up, outline_circle(sides, rh.first, rh.first)});
  }
  solid_sweep(mesh, stations, paint);
}

void solid_block(SolidMesh *mesh, V3 centre, V3 half, float radius, float pitch,
                 const SolidPaint &paint, int corner) {
  float c = std::cos(pitch), s = std::sin(pitch);
  // Pitch turns the nose (-z) up: y' = y c - z s... applied to the axes.
  V3 ay = {0, c, s}, az = {0, -s, c}, ax = {1, 0, 0};
  float r = radius;
  float inset = r * 0.6f;
  std::vector<Station> stations;
  // The two outer sections are smaller than the inner ones, which bevels the ends. With half.z = 1
  // and radius 0.2 the sections lie at -1, -0.92, 0.92 and 1, the outer ones 0.12 smaller on each
  // side. The radius must be small enough for these sections to keep a positive size.
  const float zs[4] = {-half.z, -half.z + r * 0.4f, half.z - r * 0.4f, half.z};
  for (int k = 0; k < 4; k++) {
    bool end = k == 0 || k == 3;
    float hx = half.x - (end ? inset : 0), hy = half.y - (end ? inset : 0);
    stations.push_back({centre + az * zs[k], ax, ay, outline_round_rect(hx, hy, end ? r * 0.5f : r, corner)});
  }
  solid_sweep(mesh, stations, paint);
}

void solid_panel(SolidMesh *mesh, const std::vector<V3> &path, const std::vector<float> &half_widths,
                 float thickness, V3 across, const SolidPaint &paint) {
  std::vector<Station> stations;
  across = v3_unit(across);
  for (size_t k = 0; k < path.size(); k++) {
    V3 a = path[k > 0 ? k - 1 : k], b = path[k + 1 < path.size() ? k + 1 : k];
    V3 t = v3_unit(b - a);
    V3 normal = v3_unit(v3_cross(t, across));
    // This is `across` with its part along the path removed, so the section stays square to the
    // spine. `across` must therefore not run along the path.
    V3 side = v3_unit(v3_cross(normal, t));
    float w = half_widths[k];
    stations.push_back({path[k], side, normal,
                        outline_round_rect(w, thickness * 0.5f, thickness * 0.45f, 1)});
  }
  solid_sweep(mesh, stations, paint);
}

void solid_slab(SolidMesh *mesh, V3 origin, V3 a_axis, V3 b_axis, V3 n_axis,
                const std::vector<std::pair<float, float>> &outline, float n0, float n1,
                const SolidPaint &paint) {
  // The average of the corners becomes the station centre, from which the cap fans start.
  float ca = 0, cb = 0;
  for (const auto &q : outline) ca += q.first, cb += q.second;
  ca /= (float)outline.size();
  cb /= (float)outline.size();
  V3 centre = origin + a_axis * ca + b_axis * cb;
  // Sharp corners are cut by a small chamfer, so the wall's smoothed
  // normals never lean past the faces beside them.
  Outline full;
  size_t count = outline.size();
  for (size_t i = 0; i < count; i++) {
    const auto &prev = outline[(i + count - 1) % count], &q = outline[i], &next = outline[(i + 1) % count];
    float ax = q.first - prev.first, ay = q.second - prev.second;
    float bx = next.first - q.first, by = next.second - q.second;
    float la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    // Cosine of the change of direction: 1 straight on, 0 at a right angle. Below 0.2, a turn of
    // more than about 78 degrees, the corner is cut. A repeated point gives 0 / 0, which fails the
    // comparison and leaves the point uncut.
    float turn = (ax * bx + ay * by) / (la * lb);
    // Each cut takes 0.025 from an edge, so an edge over 0.06 long can lose both ends and still
    // keep its direction.
    if (turn < 0.2f && la > 0.06f && lb > 0.06f) {
      full.push_back({q.first - ax / la * 0.025f - ca, q.second - ay / la * 0.025f - cb});
      full.push_back({q.first + bx / lb * 0.025f - ca, q.second + by / lb * 0.025f - cb});
    } else {
      full.push_back({q.first - ca, q.second - cb});
    }
  }
  // Both ends share one outline, which keeps the walls straight. The outline may be concave, so
  // the caps go round the centre whatever the number of corners.
  std::vector<Station> stations = {
      {centre + n_axis * n0, a_axis, b_axis, full},
      {centre + n_axis * n1, a_axis, b_axis, full},
  };
  solid_sweep(mesh, stations, paint, CAPS_CENTRE);
}

void solid_slab_x(SolidMesh *mesh, const std::vector<std::pair<float, float>> &zy, float x0, float x1,
                  const SolidPaint &paint) {
  // With z as the first axis and y as the second the frame is left-handed against x;
  // solid_finish_piece puts the winding right.
  solid_slab(mesh, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}, zy, x0, x1, paint);
}

// Normals are directions and stay valid under a shift. Everything already in the mesh moves, not
// just the last piece.
void solid_translate(SolidMesh *mesh, V3 by) {
  for (SolidVertex &v : mesh->vertices) v.p = v.p + by;
}

// Indices are shifted past the vertices already present. The material of `to` is kept, and `from`
// must be a different mesh because `to` grows while it is read.
void solid_append(SolidMesh *to, const SolidMesh &from) {
  int base = (int)to->vertices.size();
  to->vertices.insert(to->vertices.end(), from.vertices.begin(), from.vertices.end());
  for (int t : from.triangles) to->triangles.push_back(base + t);
}

void solid_mirror_x(SolidMesh *to, const SolidMesh &from) {
  int base = (int)to->vertices.size();
  // Texture coordinates and bone weights are copied as they are, so a mirrored point shows the
  // same texel and follows the same bones.
  for (SolidVertex v : from.vertices) {
    v.p.x = -v.p.x;
    v.n.x = -v.n.x;
    to->vertices.push_back(v);
  }
  // Mirroring turns the winding: swap two corners to keep faces outward.
  for (size_t i = 0; i < from.triangles.size(); i += 3) {
    to->triangles.insert(to->triangles.end(), {base + from.triangles[i], base + from.triangles[i + 2],
                                               base + from.triangles[i + 1]});
  }
}

// Turns the piece outward (a closed piece has positive volume when its
// faces point out) and gives it smooth normals on the sides, flat ones on
// the caps.
static void solid_finish_piece(SolidMesh *mesh, size_t first_vertex, size_t first_triangle,
                               size_t first_cap_vertex) {
  std::vector<SolidVertex> &vs = mesh->vertices;
  std::vector<int> &ts = mesh->triangles;
  V3 centroid = {0, 0, 0};
  for (size_t i = first_vertex; i < vs.size(); i++) centroid = centroid + vs[i].p;
  centroid = centroid * (1.0f / (float)(vs.size() - first_vertex));
  double volume = 0;
  for (size_t i = first_triangle; i < ts.size(); i += 3) {
    V3 a = vs[ts[i]].p - centroid, b = vs[ts[i + 1]].p - centroid, c = vs[ts[i + 2]].p - centroid;
    // Each term is six times the signed volume of a tetrahedron from the centroid; only the sign
    // of the sum is used.
    volume += v3_dot(a, v3_cross(b, c));
  }
  if (volume < 0) {
    for (size_t i = first_triangle; i < ts.size(); i += 3) std::swap(ts[i + 1], ts[i + 2]);
  }
  // Side vertices that share a place (the seam, a pole) share one normal.
  std::map<std::tuple<long, long, long>, V3> sums;
  // Rounding to 1/8192 of a unit lets places that differ only by float error share a key: 0.5 and
  // 0.50003 both give 4096.
  auto key = [](V3 p) {
    return std::make_tuple(std::lround(p.x * 8192.0f), std::lround(p.y * 8192.0f), std::lround(p.z * 8192.0f));
  };
  for (size_t i = first_vertex; i < vs.size(); i++) vs[i].n = {0, 0, 0};
  // Has to follow the winding swap, since the corner order decides which way each face normal
  // points.
  for (size_t i = first_triangle; i < ts.size(); i += 3) {
    V3 a = vs[ts[i]].p, b = vs[ts[i + 1]].p, c = vs[ts[i + 2]].p;
    V3 face = v3_cross(b - a, c - a);  // length: twice the area, a fair weight
    for (int k = 0; k < 3; k++) {
      size_t v = (size_t)ts[i + k];
      // Cap vertices lie on the same places as the side's rim, so they stay out of the shared
      // sums; otherwise the edge would be shaded round.
      if (v < first_cap_vertex) {
        sums[key(vs[v].p)] = sums[key(vs[v].p)] + face;
      } else {
        vs[v].n = vs[v].n + face;
      }
    }
  }
  for (size_t i = first_vertex; i < vs.size(); i++) {
    V3 n = i < first_cap_vertex ? sums[key(vs[i].p)] : vs[i].n;
    n = v3_unit(n);
    // Faces without area, or ones that cancel out, leave no direction; a fixed unit normal stands
    // in.
    if (v3_length(n) == 0) n = {0, 1, 0};
    vs[i].n = n;
  }
}

int solid_triangle_count(const std::vector<const SolidMesh *> &meshes) {
  int count = 0;
  for (const SolidMesh *m : meshes) count += (int)m->triangles.size() / 3;
  return count;
}

void solid_write(const std::string &path, const std::vector<const SolidMesh *> &meshes) {
  // Decided over all the meshes together, so every sub-mesh gets the same bone count even if only
  // one of them has weights.
  bool skinned = false;
  for (const SolidMesh *m : meshes) {
    for (const SolidVertex &v : m->vertices) {
      for (float w : v.w) skinned = skinned || w != 0.0f;
    }
  }
  int bones = skinned ? SOLID_BONES : 0;
  Mesh *head = nullptr, *tail = nullptr;
  for (const SolidMesh *m : meshes) {
    Mesh *mesh = model_mesh_create((int)m->vertices.size(), (int)m->triangles.size() / 3, bones,
                                   path.c_str());
    if (!mesh) databuild_fail("can't make " + path);
    mesh->shininess = m->shininess;
    mesh->intensity = m->intensity;
    for (int k = 0; k < 3; k++) mesh->specular[k] = m->specular[k];
    size_t count = m->vertices.size();
    // A skinned mesh holds a second copy of its positions and normals after the first. With 100
    // vertices, vertex 5 goes to floats 15 and 315. Without bones the offset is 0 and both writes
    // hit the same place.
    size_t rest = bones ? count : 0;
    for (size_t i = 0; i < count; i++) {
      const SolidVertex &v = m->vertices[i];
      const float p[3] = {v.p.x, v.p.y, v.p.z}, n[3] = {v.n.x, v.n.y, v.n.z};
      for (int k = 0; k < 3; k++) {
        mesh->positions[3 * (rest + i) + k] = mesh->positions[3 * i + k] = p[k];
        mesh->normals[3 * (rest + i) + k] = mesh->normals[3 * i + k] = n[k];
      }
      mesh->uvs[2 * i] = v.u;
      // Turns v back to run from the top: row 64 of a 256 texel image was painted as 0.75 and is
      // stored as 0.25.
      mesh->uvs[2 * i + 1] = 1.0f - v.v;
      for (int b = 0; b < bones; b++) mesh->weights[(size_t)bones * i + b] = v.w[b];
    }
    for (size_t i = 0; i < m->triangles.size(); i++) mesh->triangles[i] = m->triangles[i];
    if (tail) {
      tail->next = mesh;
    } else {
      head = mesh;
    }
    tail = mesh;
  }
  databuild_write_km(path, head, bones ? MODEL_KM2 : MODEL_KM1);
  // The list belongs to this function and is freed once the file is written; the SolidMesh inputs
  // are left untouched.
  model_free_meshes(head);
}
