// ".km" models and the model cache.
//
// A file is "KM1" (no bones), "KM2" (bones, per-vertex weights) or the
// header-less legacy form, followed by sub-meshes until one cannot be read.
// Counts and indices come straight from the file, so they are checked before
// anything is sized or indexed by them: a file that is merely cut short ends
// its list quietly, a file that lies about its sizes is refused loudly.
#include "gfx/model.h"

#include <GL/gl.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "base/console.h"
#include "base/file.h"
#include "base/mem.h"
#include "base/settings.h"
#include "base/stream.h"
#include "gfx/gl_ext.h"
#include "gfx/mesh.h"
#include "platform/grix.h"

// Holds the head sub-mesh of each loaded model. Coarser levels are not entries of their own; they
// hang from the head's next_lod.
GrowArray model_cache;
int model_cache_ready;
// Stamp given to a model whenever model_load returns it. model_purge drops models with an older
// stamp, except those stamped 0.
int model_generation;
// Running totals that model_send adds to for each sub-mesh drawn.
int model_vertices_drawn;
int model_triangles_drawn;

enum {
  // One more than the 1023 characters the scan format admits, for the terminator.
  MODEL_SKELETON_NAME_SIZE = 1024,
};

// Outcome of reading one sub-mesh.
enum MeshReadResult {
  MESH_READ_OK,
  MESH_READ_SHORT,  // the input broke off
  MESH_READ_BAD,    // counts or indices out of range
};

static MeshReadResult model_read_mesh_checked(Stream *stream, const char *name,
                                              int bone_count, Mesh **out);
static void model_report_bad(const char *name);
static int model_counts_fit(Stream *stream, int vertex_count, int triangle_count,
                            int bone_count);
static uint64_t model_mesh_bytes(int vertex_count, int triangle_count, int bone_count,
                                 size_t name_size);
static int model_gl_current(void);
static void model_find_lods(Mesh *head, const char *name);

// The returned model belongs to the cache and stays valid until model_purge drops it. A failed
// read is not remembered, so the next call tries the file again.
Mesh *model_load(const char *name) {
  if (!model_cache_ready) {
    grow_array_create(&model_cache, sizeof(Mesh *));
    model_cache_ready = 1;
  }
  Mesh **heads = (Mesh **)model_cache.data;
  for (int i = 0; i < model_cache.count; i++) {
    if (strcmp(heads[i]->name, name) == 0) {
      heads[i]->generation = model_generation;
      return heads[i];
    }
  }
  // A second pass, so that an exact match anywhere in the cache wins over an earlier entry that
  // differs only in case.
  for (int i = 0; i < model_cache.count; i++) {
    if (strcasecmp(heads[i]->name, name) == 0) {
      console_printf("Warning: case mismatch on '%.900s'", name);
      heads[i]->generation = model_generation;
      return heads[i];
    }
  }

  Mesh *head = model_read(name);
  if (!head) return NULL;
  head->lod_distance = 0.0f;
  head->next_lod = NULL;
  head->generation = model_generation;
  grow_array_append(&model_cache, &head);
  // Variants are searched for once, when the base model enters the cache; later hits reuse the
  // list.
  if (name[0] == '@') model_find_lods(head, name);
  return head;
}

// Reads one file into a new chain that the caller owns, outside the cache and without its coarser
// levels.
Mesh *model_read(const char *name) {
  Stream *stream = stream_open(name, "rb");
  if (!stream) return NULL;

  Mesh *head = NULL;
  int first = stream_getc(stream);
  if (first == 'K') {
    int version = 0;
    int bone_count = 0;
    if (stream_getc(stream) != 'M' || stream_scanf(stream, "%d", &version) != 1 ||
        (version != 1 && version != 2)) {
      stream_close(stream);
      return NULL;
    }
    if (version == 2) {
      // The skeleton name is read only to move the stream past it to the first sub-mesh.
      char skeleton[MODEL_SKELETON_NAME_SIZE];
      if (stream_scanf(stream, "%d %1023s", &bone_count, skeleton) != 2) {
        stream_close(stream);
        return NULL;
      }
      if (bone_count < 0) {
        model_report_bad(name);
        stream_close(stream);
        return NULL;
      }
    }
    // Appending through a tail pointer keeps the file's order, which model_draw_skinned relies on
    // when it stops at the first reflective sub-mesh.
    Mesh **tail = &head;
    for (;;) {
      Mesh *mesh = NULL;
      MeshReadResult result = model_read_mesh_checked(stream, name, bone_count, &mesh);
      if (result == MESH_READ_BAD) {
        model_report_bad(name);
        model_free_meshes(head);
        stream_close(stream);
        return NULL;
      }
      // Also the normal end of a file. Sub-meshes completed before this point are kept; only the
      // broken one is dropped.
      if (result == MESH_READ_SHORT) break;
      *tail = mesh;
      tail = &mesh->next;
    }
    if (!head) {
      stream_close(stream);
      return NULL;
    }
  } else {
    // The legacy form starts directly with the vertex count, so the character taken for the test
    // may be its first digit: "12 20" would otherwise be read as 2 and 20.
    if (first != EOF) stream_ungetc(stream, first);
    int vertex_count = 0;
    int triangle_count = 0;
    // Sizes that are valid but longer than the rest of the file fail quietly here. Out-of-range
    // sizes pass this test on purpose, so that model_mesh_create turns them down below and the
    // warning is printed.
    if (stream_scanf(stream, "%d %d", &vertex_count, &triangle_count) != 2 ||
        (model_mesh_bytes(vertex_count, triangle_count, 0, strlen(name) + 1) &&
         !model_counts_fit(stream, vertex_count, triangle_count, 0))) {
      stream_close(stream);
      return NULL;
    }
    head = model_mesh_create(vertex_count, triangle_count, 0, name);
    if (!head) {
      model_report_bad(name);
      stream_close(stream);
      return NULL;
    }
    // This form has no material line, so the sub-mesh keeps the defaults set by model_mesh_create.
    for (int i = 0; i < vertex_count; i++) {
      float *p = head->positions + 3 * i;
      float *n = head->normals + 3 * i;
      float *uv = head->uvs + 2 * i;
      float v = 0.0f;
      if (stream_scanf(stream, "%f %f %f %f %f %f %f %f", &p[0], &p[1], &p[2], &n[0],
                       &n[1], &n[2], &uv[0], &v) != 8) {
        model_free_meshes(head);
        stream_close(stream);
        return NULL;
      }
      // The v axis is turned over: 0.25 in the file is stored as 0.75.
      uv[1] = 1.0f - v;
    }
    for (int i = 0; i < triangle_count; i++) {
      int *t = head->triangles + 3 * i;
      if (stream_scanf(stream, "%d %d %d", &t[0], &t[1], &t[2]) != 3) {
        model_free_meshes(head);
        stream_close(stream);
        return NULL;
      }
      for (int k = 0; k < 3; k++) {
        if (t[k] < 0 || t[k] >= vertex_count) {
          model_report_bad(name);
          model_free_meshes(head);
          stream_close(stream);
          return NULL;
        }
      }
    }
    model_compute_tangents(head);
    model_mesh_compile(head);
  }
  stream_close(stream);

  // The head answers for the whole chain in model_has_reflective, so a reflective sub-mesh further
  // down has to mark it. The head's own flag was set while it was read.
  for (Mesh *mesh = head->next; mesh; mesh = mesh->next) {
    if (mesh->reflective) head->reflective = 1;
  }
  return head;
}

// Both kinds of failure give NULL; only bad counts or indices print a warning.
Mesh *model_read_mesh(Stream *stream, const char *name, int bone_count) {
  Mesh *mesh = NULL;
  MeshReadResult result = model_read_mesh_checked(stream, name, bone_count, &mesh);
  if (result == MESH_READ_BAD) model_report_bad(name);
  return result == MESH_READ_OK ? mesh : NULL;
}

const char *model_name(const Mesh *mesh) { return mesh->name; }

int model_has_reflective(const Mesh *model) { return model->reflective; }

// Frees one level's chain without following next_lod. The arrays and the name share the record's
// block, so one free covers them, and next must be fetched before it.
void model_free_meshes(Mesh *mesh) {
  while (mesh) {
    Mesh *next = mesh->next;
    if (mesh->display_list) glDeleteLists((GLuint)mesh->display_list, 1);
    free(mesh);
    mesh = next;
  }
}

void model_free_lods(Mesh *level) {
  while (level) {
    Mesh *next = level->next_lod;
    model_free_meshes(level);
    level = next;
  }
}

void model_purge(void) {
  if (!model_cache_ready) return;
  // Runs backwards so that removing entry i leaves the indices still to be visited undisturbed.
  for (int i = model_cache.count - 1; i >= 0; i--) {
    Mesh *head = ((Mesh **)model_cache.data)[i];
    // Generation 0 marks a model that is kept for good.
    if (head->generation == 0 || head->generation == model_generation) continue;
    if (debug_level >= 1) console_printf("deleting model %.900s", head->name);
    // The coarser levels are reachable only through the head, so they go first.
    model_free_lods(head->next_lod);
    model_free_meshes(head);
    grow_array_remove(&model_cache, i);
  }
}

// Returns the last level whose distance has been reached, comparing squares to avoid a root. It
// counts on the list rising by lod_distance. With scale 1, bias 0, levels at 4, 8 and 16 and the
// eye 10 away, reach is 100: 16 and 64 pass, 256 stops the loop, and the level at 8 is chosen.
Mesh *model_pick_lod(Mesh *model, const float position[3]) {
  float dx = position[0] - camera_position[0];
  float dy = position[1] - camera_position[1];
  float dz = position[2] - camera_position[2];
  float reach = (dx * dx + dy * dy + dz * dz) * lod_scale * lod_scale;
  Mesh *choice = model;
  for (Mesh *level = model->next_lod; level; level = level->next_lod) {
    float d = level->lod_distance - lod_bias;
    // A bias larger than the level's distance makes d negative, and such a level qualifies at any
    // range. Squaring it without the sign test would turn -20 into a far threshold of 400.
    if (d > 0.0f && d * d > reach) break;
    choice = level;
  }
  return choice;
}

// The bytes of a sub-mesh record with its arrays, 0 when the counts are out
// of range. Everything drawn is addressed with int counts (3T indices, 3V
// floats per array), so a sub-mesh larger than that could never be drawn.
static uint64_t model_mesh_bytes(int vertex_count, int triangle_count, int bone_count,
                                 size_t name_size) {
  if (vertex_count < 0 || triangle_count < 0 || bone_count < 0) return 0;
  uint64_t copies = bone_count > 0 ? 2 : 1;
  uint64_t v = (uint64_t)vertex_count;
  // Positions, normals and tangents at three floats each, doubled for the rest pose when there are
  // bones, then uvs and weights. Four vertices need 36 + 8 = 44 floats without bones, and 72 + 8 +
  // 8 = 88 with two.
  uint64_t floats = v * 3 * copies * 3 + v * 2 + v * (uint64_t)bone_count;
  uint64_t ints = (uint64_t)triangle_count * 3;
  uint64_t size = sizeof(Mesh) + floats * sizeof(float) + ints * sizeof(int) + name_size;
  // The bone limit has its own test because vertices times bones times four bytes could wrap even
  // in 64 bits and come out small. Below that limit the product stays in range and the size test
  // can be relied on.
  if ((uint64_t)bone_count > INT32_MAX / 2 || ints > INT32_MAX || size > INT32_MAX) return 0;
  return size;
}

// Lays out one block: the record, the float arrays, the triangle indices, then the name. The name
// comes last because its odd length would misalign anything behind it. Returns NULL when the
// counts are out of range.
Mesh *model_mesh_create(int vertex_count, int triangle_count, int bone_count,
                        const char *name) {
  size_t name_size = strlen(name) + 1;
  uint64_t size = model_mesh_bytes(vertex_count, triangle_count, bone_count, name_size);
  if (!size) return NULL;
  uint64_t copies = bone_count > 0 ? 2 : 1;
  uint64_t v = (uint64_t)vertex_count;
  uint64_t ints = (uint64_t)triangle_count * 3;

  Mesh *mesh = (Mesh *)mem_alloc((size_t)size);
  // Zero filling leaves the links NULL, the display list at 0 and, for a mesh without bones, the
  // weights pointer NULL.
  memset(mesh, 0, (size_t)size);
  float *cursor = (float *)(mesh + 1);
  mesh->vertex_count = vertex_count;
  mesh->triangle_count = triangle_count;
  mesh->bone_count = bone_count;
  mesh->specular[0] = mesh->specular[1] = mesh->specular[2] = 1.0f;
  mesh->intensity = 1.0f;
  mesh->shininess = 32.0f;
  mesh->positions = cursor;
  cursor += v * 3 * copies;
  mesh->normals = cursor;
  cursor += v * 3 * copies;
  mesh->tangents = cursor;
  cursor += v * 3 * copies;
  mesh->uvs = cursor;
  cursor += v * 2;
  if (bone_count > 0) {
    mesh->weights = cursor;
    cursor += v * bone_count;
  }
  mesh->triangles = (int *)cursor;
  mesh->name = (char *)(mesh->triangles + ints);
  memcpy(mesh->name, name, name_size);
  return mesh;
}

void model_mesh_compile(Mesh *mesh) {
  // Skinning rewrites the arrays for each pose, which a recorded list would not show.
  if (mesh->bone_count > 0) return;
  // Without fragment shaders the environment pass rewrites uvs on each draw, so sub-meshes with
  // negative shininess stay out of lists as well.
  if (!gl_has_fragment_shader && mesh->shininess < 0.0f) return;
  if (!model_gl_current()) return;
  GLuint list = glGenLists(1);
  // Without a free list the mesh keeps display_list at 0 and model_send draws it from its arrays.
  if (!list) return;
  glNewList(list, GL_COMPILE);
  model_draw_arrays(mesh);
  glEndList();
  mesh->display_list = (int)list;
}

// Sets *out only on success; on either failure the partial mesh is already freed. Size checks come
// before the allocation, index checks before the tangents that use the indices.
static MeshReadResult model_read_mesh_checked(Stream *stream, const char *name,
                                              int bone_count, Mesh **out) {
  float shininess, intensity, r, g, b;
  int vertex_count, triangle_count;
  *out = NULL;
  if (stream_scanf(stream, "%f %f %f %f %f %d %d", &shininess, &intensity, &r, &g, &b,
                   &vertex_count, &triangle_count) != 7) {
    return MESH_READ_SHORT;
  }
  // Counts the rest of the file cannot hold make a mesh that is cut short,
  // found out before anything is sized by them.
  if (!model_mesh_bytes(vertex_count, triangle_count, bone_count, strlen(name) + 1))
    return MESH_READ_BAD;
  if (!model_counts_fit(stream, vertex_count, triangle_count, bone_count))
    return MESH_READ_SHORT;
  Mesh *mesh = model_mesh_create(vertex_count, triangle_count, bone_count, name);
  if (!mesh) return MESH_READ_BAD;
  mesh->shininess = shininess;
  // The file's intensity counts only together with a negative shininess; other sub-meshes get 1.
  mesh->intensity = shininess < 0.0f ? intensity : 1.0f;
  mesh->specular[0] = r;
  mesh->specular[1] = g;
  mesh->specular[2] = b;
  mesh->reflective = shininess == MODEL_REFLECTIVE_SHININESS;

  int rest = vertex_count * 3;
  for (int i = 0; i < vertex_count; i++) {
    float *p = mesh->positions + 3 * i;
    float *n = mesh->normals + 3 * i;
    float *uv = mesh->uvs + 2 * i;
    float v = 0.0f;
    if (stream_scanf(stream, "%f %f %f %f %f %f %f %f", &p[0], &p[1], &p[2], &n[0], &n[1],
                     &n[2], &uv[0], &v) != 8) {
      // A plain free is enough up to the compile step, since no display list exists yet.
      free(mesh);
      return MESH_READ_SHORT;
    }
    uv[1] = 1.0f - v;
    if (bone_count > 0) {
      float *w = mesh->weights + (size_t)bone_count * i;
      float sum = 0.0f;
      for (int k = 0; k < bone_count; k++) {
        if (stream_scanf(stream, "%f", &w[k]) != 1) {
          free(mesh);
          return MESH_READ_SHORT;
        }
        sum += w[k];
      }
      // Weights are scaled to sum to 1, as model_skin does not divide by their total: 2 and 6
      // become 0.25 and 0.75. A vertex with a zero sum is shared evenly, 0.25 each for four bones,
      // which also avoids dividing by zero.
      for (int k = 0; k < bone_count; k++) {
        w[k] = sum == 0.0f ? 1.0f / (float)bone_count : w[k] / sum;
      }
      // Stores the rest pose in the back half, because skinning will overwrite the front. The
      // tangents' rest copy is made by model_compute_tangents.
      memcpy(mesh->positions + rest + 3 * i, p, 3 * sizeof(float));
      memcpy(mesh->normals + rest + 3 * i, n, 3 * sizeof(float));
    }
  }
  for (int i = 0; i < triangle_count; i++) {
    int *t = mesh->triangles + 3 * i;
    if (stream_scanf(stream, "%d %d %d", &t[0], &t[1], &t[2]) != 3) {
      free(mesh);
      return MESH_READ_SHORT;
    }
    for (int k = 0; k < 3; k++) {
      // With no vertices no index can pass, so a mesh that has triangles but no vertices is
      // refused.
      if (t[k] < 0 || t[k] >= vertex_count) {
        free(mesh);
        return MESH_READ_BAD;
      }
    }
  }
  // Tangents come first, since compiling draws the mesh and may record them in the list.
  model_compute_tangents(mesh);
  model_mesh_compile(mesh);
  *out = mesh;
  return MESH_READ_OK;
}

// Every number of a vertex, weight or triangle takes at least one character
// and a separator.
static int model_counts_fit(Stream *stream, int vertex_count, int triangle_count,
                            int bone_count) {
  // Needs counts that model_mesh_bytes has accepted, as a negative one would turn into a huge
  // unsigned number here. Three vertices and one triangle without bones make 24 + 3 = 27 numbers,
  // so at least 53 characters.
  uint64_t numbers = (uint64_t)vertex_count * (8 + (uint64_t)bone_count) +
                     (uint64_t)triangle_count * 3;
  // The last number needs no separator, hence the minus one; zero is handled apart because 2 * 0 -
  // 1 would wrap round.
  return numbers == 0 || 2 * numbers - 1 <= (uint64_t)stream_bytes_left(stream);
}

static void model_report_bad(const char *name) {
  console_printf("Warning: '%.900s' has out-of-range counts or indices", name);
}

// Loading works without a window (tools, tests, the simulation's shapes);
// only a current context can take display lists.
static int model_gl_current(void) { return grix_gl_current(); }

// Searches the file list for names made of the model's name up to its last dot, "_lod" and a
// number. For "@models/tree.km" the prefix is "models/tree", and "models/tree_lod3.km.gz" is read
// as "@models/tree_lod3.km" at level 3. A name without a dot gets no variants.
static void model_find_lods(Mesh *head, const char *name) {
  const char *stem = name + 1;
  const char *dot = strrchr(stem, '.');
  if (!dot) return;
  size_t prefix_length = (size_t)(dot - stem);
  char **names = file_list();
  if (!names) return;
  for (int i = 0; names[i]; i++) {
    const char *entry = names[i];
    if (strncmp(entry, stem, prefix_length) != 0) continue;
    const char *tail = entry + prefix_length;
    if (strncmp(tail, "_lod", 4) != 0) continue;
    tail += 4;
    char lead = tail[0];
    // strtof would also take leading blanks and words such as "inf" or "nan", so the first
    // character is checked beforehand.
    if (!((lead >= '0' && lead <= '9') || lead == '.' || lead == '-' || lead == '+')) continue;
    char *end = NULL;
    float level = strtof(tail, &end);
    // A lone sign or dot passes the check above but holds no number.
    if (end == tail) continue;

    size_t length = strlen(entry);
    if (length >= 3 && strcmp(entry + length - 3, ".gz") == 0) length -= 3;
    // Two extra bytes, for the leading '@' and the terminator.
    char *variant_name = (char *)mem_alloc(length + 2);
    variant_name[0] = '@';
    memcpy(variant_name + 1, entry, length);
    variant_name[length + 1] = 0;
    // Read directly rather than through model_load, so a variant gets no cache entry and starts no
    // search for variants of its own.
    Mesh *variant = model_read(variant_name);
    free(variant_name);
    if (!variant) continue;

    // The number in the name is a power of two: level 0 switches at distance 1, level 3 at 8,
    // level -1 at 0.5.
    variant->lod_distance = exp2f(level);
    // Inserts in rising order of distance whatever the order of the file list, because
    // model_pick_lod stops at the first level that is too far.
    Mesh **link = &head->next_lod;
    while (*link && (*link)->lod_distance < variant->lod_distance) link = &(*link)->next_lod;
    variant->next_lod = *link;
    *link = variant;
  }
}
