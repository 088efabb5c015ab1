// ".km" writer.
#include "gfx/model_writer.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/file.h"
#include "base/mem.h"
#include "base/stream.h"
#include "gfx/model.h"

static int model_write_vertices(Stream *stream, const Mesh *mesh, int with_weights);
static int model_write_triangles(Stream *stream, const Mesh *mesh);

// A null model, an unknown version or a chain that KM2 cannot hold is refused before anything is
// written. A write error partway leaves the earlier text in the stream, so a caller must throw the
// output away on 0.
int model_write_km(Stream *stream, const Mesh *model, int version, const char *skeleton) {
  if (!model) return 0;
  if (version == MODEL_KM_LEGACY) {
    if (stream_printf(stream, "%d %d\n", model->vertex_count, model->triangle_count) < 0) {
      return 0;
    }
    return model_write_vertices(stream, model, 0) && model_write_triangles(stream, model);
  }
  if (version != MODEL_KM1 && version != MODEL_KM2) return 0;

  // KM1 has no place for bones, so a skinned chain is accepted there without the equal-count check
  // and is written without its weights.
  int bone_count = version == MODEL_KM2 ? model->bone_count : 0;
  if (version == MODEL_KM2) {
    for (const Mesh *mesh = model; mesh; mesh = mesh->next) {
      if (mesh->bone_count != bone_count) return 0;
    }
    // The reader takes the skeleton as one word of at most 1023 bytes: any
    // other name would shift everything after it.
    if (skeleton && (strlen(skeleton) > 1023 || strpbrk(skeleton, " \t\n\v\f\r"))) return 0;
    // A null or empty skeleton is written as the word none, so the line still has both its count
    // and its word.
    if (stream_printf(stream, "KM2\n%d %s\n", bone_count,
                      skeleton && skeleton[0] ? skeleton : "none") < 0) {
      return 0;
    }
  } else if (stream_printf(stream, "KM1\n") < 0) {
    return 0;
  }
  for (const Mesh *mesh = model; mesh; mesh = mesh->next) {
    if (stream_printf(stream, "%f %f %f %f %f %d %d\n", mesh->shininess, mesh->intensity,
                      mesh->specular[0], mesh->specular[1], mesh->specular[2],
                      mesh->vertex_count, mesh->triangle_count) < 0 ||
        !model_write_vertices(stream, mesh, version == MODEL_KM2) ||
        !model_write_triangles(stream, mesh)) {
      return 0;
    }
  }
  return 1;
}

int model_write_km_file(const char *name, const Mesh *model, int version,
                        const char *skeleton) {
  // "@" names are written into the home folder, like every stream write.
  char *path = NULL;
  if (name[0] == '@') {
    const char *home = file_data_dir(0);
    if (!home) return 0;
    path = file_path_join(home, name + 1);
  } else {
    path = mem_strdup(name);
  }
  if (!path) return 0;
  size_t length = strlen(path);
  // Five extra bytes hold ".tmp" and its terminating zero: the path "a.km" needs 9 bytes and gives
  // "a.km.tmp".
  char *temporary = (char *)mem_alloc(length + 5);
  memcpy(temporary, path, length);
  memcpy(temporary + length, ".tmp", 5);
  int ok = 0;
  Stream *stream = stream_open(temporary, "wb");
  if (stream) {
    ok = model_write_km(stream, model, version, skeleton);
    // Text still in the buffer may fail to reach the disk, so the flush has to be checked before
    // the rename is allowed.
    if (stream_flush(stream) != 0) ok = 0;
    stream_close(stream);
    // The stream is closed first, so the complete file is what takes over the final name. On
    // failure only the temporary is removed and a file already at the path stays.
    if (ok) ok = rename(temporary, path) == 0;
    if (!ok) remove(temporary);
  }
  free(temporary);
  free(path);
  return ok;
}

static int model_write_vertices(Stream *stream, const Mesh *mesh, int with_weights) {
  int count = mesh->vertex_count;
  // A skinned sub-mesh's drawn half may be posed; the file holds the rest.
  int rest = mesh->bone_count > 0 ? 3 * count : 0;
  for (int i = 0; i < count; i++) {
    // With 100 skinned vertices the rest pose starts at float 300, so vertex 2 is read from float
    // 306. The uvs and weights exist once and take no such offset.
    const float *p = mesh->positions + rest + 3 * i;
    const float *n = mesh->normals + rest + 3 * i;
    const float *uv = mesh->uvs + 2 * i;
    // The file's second texture coordinate runs the other way from the one in memory: 0.25 is
    // written as 0.75.
    if (stream_printf(stream, "%f %f %f %f %f %f %f %f", p[0], p[1], p[2], n[0], n[1], n[2],
                      uv[0], 1.0f - uv[1]) < 0) {
      return 0;
    }
    if (with_weights) {
      // Weights lie in rows of bone_count per vertex: with 4 bones, vertex 3 starts at weight 12.
      // They continue the vertex's own line, which is why the newline is written only after them.
      const float *w = mesh->weights + (size_t)mesh->bone_count * i;
      for (int b = 0; b < mesh->bone_count; b++) {
        if (stream_printf(stream, " %f", w[b]) < 0) return 0;
      }
    }
    if (stream_putc(stream, '\n') < 0) return 0;
  }
  return 1;
}

static int model_write_triangles(Stream *stream, const Mesh *mesh) {
  for (int i = 0; i < mesh->triangle_count; i++) {
    const int *t = mesh->triangles + 3 * i;
    if (stream_printf(stream, "%d %d %d\n", t[0], t[1], t[2]) < 0) return 0;
  }
  return 1;
}
