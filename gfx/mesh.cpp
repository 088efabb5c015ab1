// Mesh drawing, skinning, tangents and the POV-Ray export.
#include "gfx/mesh.h"

#include <GL/gl.h>
#include <math.h>
#include <string.h>

#include "base/settings.h"
#include "base/stream.h"
#include "gfx/gl_ext.h"
#include "gfx/model.h"

// Written by the scene renderer each frame.
float camera_position[3];

// Below this the texture mapping of a triangle is taken as degenerate.
static const float TANGENT_EPSILON = 9.536743e-07f;  // 2^-20
// Lowest exponent handed to glMaterialf. OpenGL refuses a negative GL_SHININESS, and model files
// may hold zero or negative values, so those are raised to this.
static const float MIN_SHININESS = 0.125f;

static void model_send(const Mesh *mesh);
static void model_write_pov_vectors(Stream *stream, const char *block, const float *vectors,
                                    int count);
static int model_tangents_wanted(void);
static void vec_normalise(float *v);

// Picks one level of detail for the whole model, then walks that level's chain in file order.
// Skinning rewrites the vertex arrays in place, so it has to come before the sub-mesh is sent.
void model_draw_skinned(Mesh *model, const float eye[3], const float position[3],
                        const float rotation[9], const float *rest_pivots,
                        const float *pivots, const float *rotations, int bone_count) {
  (void)eye;
  (void)rotation;
  Mesh *level = model_pick_lod(model, position);
  for (Mesh *mesh = level; mesh; mesh = mesh->next) {
    // Plain sub-meshes after the first chrome one are left to the
    // reflective pass, which skips them: models put chrome last.
    if (mesh->shininess == MODEL_REFLECTIVE_SHININESS) break;
    // Fixed-function lighting takes its alpha from the diffuse material, so the fourth specular
    // component is free to carry the intensity to a shader program.
    float specular[4] = {mesh->specular[0], mesh->specular[1], mesh->specular[2],
                         mesh->intensity};
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS,
                mesh->shininess < MIN_SHININESS ? MIN_SHININESS : mesh->shininess);
    if (mesh->bone_count > 0) model_skin(mesh, rest_pivots, pivots, rotations, bone_count);
    model_send(mesh);
  }
}

void model_draw(Mesh *model, const float eye[3], const float position[3],
                const float rotation[9]) {
  // With a bone count of 0 model_skin returns before it touches the NULL pose, so a boned mesh is
  // drawn in whatever pose its arrays hold, which is the rest pose right after loading.
  model_draw_skinned(model, eye, position, rotation, NULL, NULL, NULL, 0);
}

void model_draw_reflective_skinned(Mesh *model, const float eye[3], const float position[3],
                                   const float rotation[9], const float *rest_pivots,
                                   const float *pivots, const float *rotations,
                                   int bone_count) {
  Mesh *level = model_pick_lod(model, position);
  for (Mesh *mesh = level; mesh; mesh = mesh->next) {
    // Skips rather than stops, so reflective sub-meshes are found wherever they stand in the
    // chain.
    if (mesh->shininess != MODEL_REFLECTIVE_SHININESS) continue;
    // The coordinates depend on the eye, so they are recomputed on each draw and overwrite the uvs
    // read from the file. With fragment shaders the uvs stay untouched.
    if (!gl_has_fragment_shader) model_environment_uvs(mesh, eye, position, rotation);
    glColor4f(mesh->intensity * mesh->specular[0], mesh->intensity * mesh->specular[1],
              mesh->intensity * mesh->specular[2], 1.0f);
    if (mesh->bone_count > 0) model_skin(mesh, rest_pivots, pivots, rotations, bone_count);
    model_send(mesh);
  }
}

void model_draw_reflective(Mesh *model, const float eye[3], const float position[3],
                           const float rotation[9]) {
  model_draw_reflective_skinned(model, eye, position, rotation, NULL, NULL, NULL, 0);
}

// Also run by model_mesh_compile while a display list is being recorded. Pointer and client-state
// calls take effect at once and are not recorded; glDrawElements copies the vertex data into the
// list.
void model_draw_arrays(const Mesh *mesh) {
  glVertexPointer(3, GL_FLOAT, 0, mesh->positions);
  glTexCoordPointer(2, GL_FLOAT, 0, mesh->uvs);
  glNormalPointer(GL_FLOAT, 0, mesh->normals);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  int tangents = model_tangents_wanted();
  if (tangents) {
    // The client-active unit decides which texture coordinate array the next two calls address, so
    // unit 1 must be selected before the tangent pointer is set. Tangents have three components,
    // the uvs two.
    gl_procs.glActiveTextureARB(GL_TEXTURE1_ARB);
    gl_procs.glClientActiveTextureARB(GL_TEXTURE1_ARB);
    glTexCoordPointer(3, GL_FLOAT, 0, mesh->tangents);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  glDrawElements(GL_TRIANGLES, 3 * mesh->triangle_count, GL_UNSIGNED_INT, mesh->triangles);
  if (tangents) {
    // Unit 1's array has to be disabled while that unit is still client-active. Going back to unit
    // 0 afterwards lets the common clean-up below reach the uv array.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
    gl_procs.glClientActiveTextureARB(GL_TEXTURE0_ARB);
  }
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
}

void model_draw_immediate(const Mesh *mesh) {
  int tangents = model_tangents_wanted();
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < 3 * mesh->triangle_count; i++) {
    int v = mesh->triangles[i];
    // Attributes come before the position, because glVertex3fv emits the vertex with whatever
    // values are current at that moment.
    if (tangents) gl_procs.glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, mesh->tangents + 3 * v);
    glNormal3fv(mesh->normals + 3 * v);
    glTexCoord2fv(mesh->uvs + 2 * v);
    glVertex3fv(mesh->positions + 3 * v);
  }
  glEnd();
}

// Linear blend skinning on the CPU. In a boned mesh the position, normal and tangent arrays are
// twice as long: the front half is drawn, the back half keeps the rest pose. Reading from the back
// and writing to the front keeps successive poses from piling up.
void model_skin(Mesh *mesh, const float *rest_pivots, const float *pivots,
                const float *rotations, int bone_count) {
  // A pose with another number of bones would misread the weight rows, so the mesh keeps its
  // previous pose.
  if (mesh->bone_count != bone_count || bone_count <= 0) return;
  int count = mesh->vertex_count;
  // Offset in floats from a vertex to its rest copy: with 100 vertices the rest pose starts at
  // float 300.
  int rest = 3 * count;
  for (int i = 0; i < count; i++) {
    float *p = mesh->positions + 3 * i;
    float *n = mesh->normals + 3 * i;
    float *t = mesh->tangents + 3 * i;
    const float *rp = p + rest;
    const float *rn = n + rest;
    const float *rt = t + rest;
    const float *w = mesh->weights + (size_t)bone_count * i;
    float sp[3] = {0, 0, 0}, sn[3] = {0, 0, 0}, st[3] = {0, 0, 0};
    for (int b = 0; b < bone_count; b++) {
      if (w[b] <= 0.0f) continue;
      const float *m = rotations + 9 * b;
      const float *rest_pivot = rest_pivots + 3 * b;
      const float *pivot = pivots + 3 * b;
      float q[3] = {rp[0] - rest_pivot[0], rp[1] - rest_pivot[1], rp[2] - rest_pivot[2]};
      for (int j = 0; j < 3; j++) {
        // The vector multiplies the matrix from the left, so row k of m is where axis k ends up:
        // with rows (0,1,0), (-1,0,0), (0,0,1) the offset (1,0,0) becomes (0,1,0). The pivot is
        // inside the weighted sum, so translations blend too. Normals and tangents are directions
        // and take no pivot.
        sp[j] += w[b] * (q[0] * m[j] + q[1] * m[3 + j] + q[2] * m[6 + j] + pivot[j]);
        sn[j] += w[b] * (rn[0] * m[j] + rn[1] * m[3 + j] + rn[2] * m[6 + j]);
        st[j] += w[b] * (rt[0] * m[j] + rt[1] * m[3 + j] + rt[2] * m[6 + j]);
      }
    }
    // A blend of differently rotated unit vectors comes out shorter than 1, so the length is
    // restored.
    vec_normalise(sn);
    vec_normalise(st);
    memcpy(p, sp, sizeof sp);
    memcpy(n, sn, sizeof sn);
    memcpy(t, st, sizeof st);
  }
}

// Sums one tangent per triangle into its three corners and normalises at the end. Positions, uvs
// and checked triangle indices must be in place first.
void model_compute_tangents(Mesh *mesh) {
  int count = mesh->vertex_count;
  float *tangents = mesh->tangents;
  memset(tangents, 0, sizeof(float) * 3 * (size_t)count);
  for (int i = 0; i < mesh->triangle_count; i++) {
    const int *tri = mesh->triangles + 3 * i;
    const float *p0 = mesh->positions + 3 * tri[0];
    const float *p1 = mesh->positions + 3 * tri[1];
    const float *p2 = mesh->positions + 3 * tri[2];
    const float *uv0 = mesh->uvs + 2 * tri[0];
    const float *uv1 = mesh->uvs + 2 * tri[1];
    const float *uv2 = mesh->uvs + 2 * tri[2];
    float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    float du1 = uv1[0] - uv0[0], dv1 = uv1[1] - uv0[1];
    float du2 = uv2[0] - uv0[0], dv2 = uv2[1] - uv0[1];
    // Twice the signed area of the triangle in texture space: near zero when the uvs collapse to a
    // line or point, negative when the mapping is mirrored.
    float det = du1 * dv2 - du2 * dv1;
    float t[3];
    // Solves e1 = du1 t + dv1 b and e2 = du2 t + dv2 b. With uvs (0,0), (0.5,0), (0,1) and e1 =
    // (2,0,0), det is 0.5 and t is (4,0,0), four model units per unit of u.
    if (fabsf(det) >= TANGENT_EPSILON) {
      float b[3];
      for (int j = 0; j < 3; j++) {
        t[j] = (e1[j] * dv2 - e2[j] * dv1) / det;
        b[j] = (e2[j] * du1 - e1[j] * du2) / det;
      }
      float tb[3] = {t[1] * b[2] - t[2] * b[1], t[2] * b[0] - t[0] * b[2],
                     t[0] * b[1] - t[1] * b[0]};
      float face[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                       e1[0] * e2[1] - e1[1] * e2[0]};
      // The cross product of t and b points against the face normal when the uvs are mirrored; t
      // is then negated.
      if (tb[0] * face[0] + tb[1] * face[1] + tb[2] * face[2] <= 0.0f) {
        t[0] = -t[0];
        t[1] = -t[1];
        t[2] = -t[2];
      }
    } else {
      // No usable mapping, so the longer edge gives the direction. Its tiny length hardly sways
      // corners shared with well-mapped triangles, yet still yields a unit tangent where nothing
      // else contributes.
      float l1 = sqrtf(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
      float l2 = sqrtf(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
      const float *e = l1 > l2 ? e1 : e2;
      float l = l1 > l2 ? l1 : l2;
      if (l > 0.0f) {
        for (int j = 0; j < 3; j++) t[j] = TANGENT_EPSILON * e[j] / l;
      } else {
        // All three corners coincide, so there is no edge to follow and the x axis stands in.
        t[0] = TANGENT_EPSILON;
        t[1] = t[2] = 0.0f;
      }
    }
    for (int k = 0; k < 3; k++) {
      float *dst = tangents + 3 * tri[k];
      dst[0] += t[0];
      dst[1] += t[1];
      dst[2] += t[2];
    }
  }
  for (int i = 0; i < count; i++) vec_normalise(tangents + 3 * i);
  // Fills the rest half that model_skin reads. The reader copies positions and normals there
  // itself, but tangents exist only from here on.
  if (mesh->bone_count > 0) {
    memcpy(tangents + 3 * count, tangents, sizeof(float) * 3 * (size_t)count);
  }
}

void model_environment_uvs(Mesh *mesh, const float eye[3], const float position[3],
                           const float rotation[9]) {
  const float *r = rotation;
  float offset[3] = {position[0] - eye[0], position[1] - eye[1], position[2] - eye[2]};
  // The eye-to-origin direction in model space, Rt (position - eye).
  float o[3];
  for (int j = 0; j < 3; j++) o[j] = offset[0] * r[j] + offset[1] * r[3 + j] + offset[2] * r[6 + j];
  for (int i = 0; i < mesh->vertex_count; i++) {
    const float *p = mesh->positions + 3 * i;
    const float *n = mesh->normals + 3 * i;
    float v[3] = {p[0] + o[0], p[1] + o[1], p[2] + o[2]};
    // Mirrors v about the normal as v - 2(n.v)n, which needs unit normals. The length of v does
    // not matter, since the result is normalised after it is turned back into world space.
    float dot = 2.0f * (n[0] * v[0] + n[1] * v[1] + n[2] * v[2]);
    float refl[3] = {v[0] - dot * n[0], v[1] - dot * n[1], v[2] - dot * n[2]};
    float w[3];
    for (int j = 0; j < 3; j++) {
      w[j] = r[3 * j] * refl[0] + r[3 * j + 1] * refl[1] + r[3 * j + 2] * refl[2];
    }
    vec_normalise(w);
    float *uv = mesh->uvs + 2 * i;
    float rim = sqrtf(w[0] * w[0] + w[2] * w[2]);
    // Rounding can push a unit component just past 1, where acosf would return NaN.
    float y = w[1] > 1.0f ? 1.0f : (w[1] < -1.0f ? -1.0f : w[1]);
    // The angle from straight up becomes a radius: 0 at the top, 0.25 at the horizon, 0.5 straight
    // down. A reflection along (1,0,0) therefore lands at (0.75, 0.5), and the whole sphere fits a
    // disc inside the unit square.
    float t = acosf(y) / (2.0f * (float)M_PI);
    if (rim <= 0.0f) {
      // Straight up is the disc's centre; straight down has no one rim
      // point, so it takes the one along +x, as the limit from that side.
      uv[0] = 0.5f + t;
      uv[1] = 0.5f;
      continue;
    }
    float s = 1.0f / rim;
    uv[0] = 0.5f + w[0] * s * t;
    uv[1] = 0.5f + w[2] * s * t;
  }
}

// Each triangle is its own loop, so shared edges are drawn twice. A skinned mesh shows its current
// pose.
void model_draw_wire(const Mesh *mesh) {
  for (int i = 0; i < mesh->triangle_count; i++) {
    const int *tri = mesh->triangles + 3 * i;
    glBegin(GL_LINE_LOOP);
    for (int k = 0; k < 3; k++) glVertex3fv(mesh->positions + 3 * tri[k]);
    glEnd();
  }
}

// Writes this one sub-mesh and does not follow its chain. Positions and normals are those of the
// current pose, and the uvs have the v that the reader flipped. Each list starts with its count,
// and one set of face indices serves all three vertex lists.
void model_write_pov(const Mesh *mesh, Stream *stream) {
  int v = mesh->vertex_count;
  int t = mesh->triangle_count;
  stream_printf(stream, "mesh2 {\n");
  model_write_pov_vectors(stream, "vertex_vectors", mesh->positions, v);
  model_write_pov_vectors(stream, "normal_vectors", mesh->normals, v);
  stream_printf(stream, "\tuv_vectors {\n\t\t%d\n", v);
  for (int i = 0; i < v; i++) {
    const float *uv = mesh->uvs + 2 * i;
    stream_printf(stream, "\t\t<%f,%f>%s\n", uv[0], uv[1], i < v - 1 ? "," : "");
  }
  stream_printf(stream, "\t}\n");
  stream_printf(stream, "\tface_indices {\n\t\t%d\n", t);
  for (int i = 0; i < t; i++) {
    const int *tri = mesh->triangles + 3 * i;
    stream_printf(stream, "\t\t<%d,%d,%d>%s\n", tri[0], tri[1], tri[2], i < t - 1 ? "," : "");
  }
  stream_printf(stream, "\t}\n");
  stream_printf(stream, "}\n");
}

// One block of three-component vectors, a comma after all but the last.
static void model_write_pov_vectors(Stream *stream, const char *block, const float *vectors,
                                    int count) {
  stream_printf(stream, "\t%s {\n\t\t%d\n", block, count);
  for (int i = 0; i < count; i++) {
    const float *p = vectors + 3 * i;
    stream_printf(stream, "\t\t<%f,%f,%f>%s\n", p[0], p[1], p[2], i < count - 1 ? "," : "");
  }
  stream_printf(stream, "\t}\n");
}

// Every sub-mesh drawn counts, whichever way its triangles are sent.
static void model_send(const Mesh *mesh) {
  model_vertices_drawn += mesh->vertex_count;
  model_triangles_drawn += mesh->triangle_count;
  // A list holds the vertex data as it was when compiled, so later changes to the arrays do not
  // show through it. Zero marks no list, as glGenLists does not hand out 0 as a name.
  if (mesh->display_list) {
    glCallList((GLuint)mesh->display_list);
  } else if (no_vertex_arrays) {
    model_draw_immediate(mesh);
  } else {
    model_draw_arrays(mesh);
  }
}

// Tangents ride in texture unit 1 for the normal-mapping programs.
static int model_tangents_wanted(void) {
  // Guards the multitexture entry points used by both drawing paths. The answer at compile time is
  // also what gets baked into a display list.
  return gl_has_fragment_shader && gl_texture_units >= 2;
}

static void vec_normalise(float *v) {
  float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero vector is left as it is, since dividing by its length would fill it with NaN.
  if (length > 0.0f) {
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
  }
}
