// Polygon models: ".km" text files read into chains of sub-meshes, cached by
// data name, with coarser level-of-detail variants and purge by generation.
#pragma once

#include "base/grow_array.h"

struct Stream;

// One sub-mesh in one allocation: this header, then the arrays, then the
// name. A model is the first Mesh of its chain; `generation` means something
// only there, `lod_distance` and `next_lod` only in the head of a level.
struct Mesh {
  char *name;
  Mesh *next;
  int generation;
  int reflective;
  int display_list;
  int vertex_count;
  int triangle_count;
  int bone_count;
  float specular[3];
  float intensity;
  float shininess;
  // With bones every per-vertex array but uvs holds two copies of V entries:
  // the drawn (skinned) half first, then the rest pose.
  float *positions;
  float *normals;
  float *tangents;
  float *uvs;
  float *weights;  // bone_count per vertex, NULL without bones
  int *triangles;
  float lod_distance;
  Mesh *next_lod;
};

// Shininess that marks an environment-mapped (chrome) sub-mesh.
#define MODEL_REFLECTIVE_SHININESS (-1.0f)

extern GrowArray model_cache;
extern int model_cache_ready;
extern int model_generation;
extern int model_vertices_drawn;
extern int model_triangles_drawn;

Mesh *model_load(const char *name);
Mesh *model_read(const char *name);
Mesh *model_read_mesh(Stream *stream, const char *name, int bone_count);
const char *model_name(const Mesh *mesh);
int model_has_reflective(const Mesh *model);
void model_free_meshes(Mesh *mesh);
void model_free_lods(Mesh *level);
void model_purge(void);

// The level of `model` to draw at `position`, seen from `camera_position`.
Mesh *model_pick_lod(Mesh *model, const float position[3]);

// Allocates one sub-mesh with room for its arrays and name, everything zero
// but the counts, pointers and name; shininess 32, specular white, intensity
// 1. NULL when the counts are out of range (negative, or too large to size).
// The reader uses it, and so do tools that build models to write them.
Mesh *model_mesh_create(int vertex_count, int triangle_count, int bone_count,
                        const char *name);
// Compiles the sub-mesh's display list when the rules ask for one and a GL
// context is current.
void model_mesh_compile(Mesh *mesh);
