// Writing models as ".km" text, the form gfx/model.h reads back: the data
// builder makes its models with it.
#pragma once

struct Mesh;
struct Stream;

enum {
  MODEL_KM_LEGACY = 0,  // header-less: one sub-mesh, no material, no bones
  MODEL_KM1 = 1,        // sub-meshes with materials
  MODEL_KM2 = 2,        // sub-meshes with materials and bone weights
};

// Writes the sub-mesh chain of `model` (one level, its `next` links) in the
// given form. Skinned sub-meshes write their rest pose. KM2 needs every
// sub-mesh to carry the same bone count and a skeleton name of one word
// (or none); the legacy form writes the first sub-mesh only. 1 on success, 0 on a write error or a chain the form cannot
// hold.
int model_write_km(Stream *stream, const Mesh *model, int version, const char *skeleton);

// The same into a file (a data name or a plain path), written beside it and
// renamed over it so a failed write never leaves half a model behind.
int model_write_km_file(const char *name, const Mesh *model, int version,
                        const char *skeleton);
