// Drawing the sub-mesh chains of gfx/model.h: level choice, the plain and the
// reflective (chrome) pass, CPU skinning, tangents, wire outlines and the
// POV-Ray export. Callers set the transform, textures and shader program; a
// sub-mesh sets only its own material or colour.
#pragma once

struct Mesh;
struct Stream;

// The eye of the frame being drawn (written by the scene renderer); the
// level of detail is chosen from the distance to it.
extern float camera_position[3];

// rotation: 3 x 3 rows mapping model to world (world = R p + position).
// A pose is bone_count rest pivots and current pivots (3 floats each) and
// rotations (9 floats each, rows).
void model_draw_skinned(Mesh *model, const float eye[3], const float position[3],
                        const float rotation[9], const float *rest_pivots,
                        const float *pivots, const float *rotations, int bone_count);
void model_draw(Mesh *model, const float eye[3], const float position[3],
                const float rotation[9]);
void model_draw_reflective_skinned(Mesh *model, const float eye[3], const float position[3],
                                   const float rotation[9], const float *rest_pivots,
                                   const float *pivots, const float *rotations,
                                   int bone_count);
void model_draw_reflective(Mesh *model, const float eye[3], const float position[3],
                           const float rotation[9]);

void model_draw_arrays(const Mesh *mesh);
void model_draw_immediate(const Mesh *mesh);
void model_skin(Mesh *mesh, const float *rest_pivots, const float *pivots,
                const float *rotations, int bone_count);
void model_compute_tangents(Mesh *mesh);
// The angular environment coordinates of the reflective pass without
// shaders, written into the sub-mesh's uvs.
void model_environment_uvs(Mesh *mesh, const float eye[3], const float position[3],
                           const float rotation[9]);
void model_draw_wire(const Mesh *mesh);
void model_write_pov(const Mesh *mesh, Stream *stream);
