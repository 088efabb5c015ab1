// The five GLSL 1.10 programs for lit, normal-mapped and environment-mapped
// models, and the switch between them. Slot 0 is the fixed-function
// pipeline; when any program fails to build, every slot stays empty and the
// whole renderer runs fixed-function.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

enum {
  SHADER_FIXED = 0,
  SHADER_LIT = 1,
  SHADER_ENV = 2,
  SHADER_NORM_LIT = 3,
  SHADER_NORM_ENV = 4,
  SHADER_NORM_SPEC_LIT = 5,
  SHADER_SLOTS = 6,
};

struct ShaderSlot {
  GLhandleARB program;
  GLhandleARB vertex;
  GLhandleARB fragment;
};

extern ShaderSlot shader_slots[SHADER_SLOTS];
extern int shader_current;
// Render statistics, reset each frame by the scene renderer.
extern int shader_changes;
extern int texture_changes;

// 1 when all five programs are built; 0 (and shader flags cleared) otherwise.
int shader_init(void);
int shader_build(const char *vertex_source, const char *fragment_source, const char *name,
                 GLhandleARB *program, GLhandleARB *vertex, GLhandleARB *fragment);
// Binds the slot's program when it differs from the current one; values
// outside 0..5 are ignored.
void shader_use(int slot);
// Uploads a row-major 3 x 3 matrix as "envmat" of the two environment
// programs, then returns to slot 0.
void shader_set_envmat(const float m[9]);
void shader_destroy_all(void);

// The program texts (for tests and tools), by slot 1..5; nullptr otherwise.
const char *shader_vertex_source(int slot);
const char *shader_fragment_source(int slot);
const char *shader_program_name(int slot);
