// Statues: placed models with collision shapes (the starting gates, hay
// bales, signs), the grid of them the bike contacts search, and how an
// object stands on the ground.
#pragma once

#include "base/grow_array.h"

struct Mesh;
struct Shape;
struct Stream;

enum {
  // Cells per side of the statue grid over the middle three quarters of the
  // field (the decal grid's size).
  STATUE_GRID_SIZE = 8,
};

// Angles at or above this face the camera; at or below -2 pi stand upright.
#define STATUE_FACING_ANGLE 3.25f

struct Statue {
  Mesh *model;
  Shape *shape;  // this statue's own instance, or none
  int texture;
  int normal_map;    // 0 = none
  int specular_map;  // 0 = none
  float x;
  float y;  // ground height plus the height offset
  float z;
  float height_offset;
  float angle;
  float basis[9];  // row-major; columns are the object's x, up and z axes
  float face_distance;
  int last_hit_tick;
  // Names as read, kept so the editor saves what the file said even when a
  // model, texture or shape did not load. shape_file is nullptr for none.
  const char *model_file;
  const char *texture_file;
  const char *shape_file;
};

extern GrowArray statues;  // Statue
extern int first_user_statue;
extern GrowArray statue_grid[STATUE_GRID_SIZE * STATUE_GRID_SIZE];  // int indices

int statue_add(float x, float height_offset, float z, float angle, const char *model_name,
               const char *texture_name, const char *shape_name);
void statue_reseat(Statue *statue);
int statue_map_texture(const char *name, const char *ending, const char *new_ending);
// Reads "statues" records until one does not scan completely.
void statues_read(Stream *stream, const char *file);
int statues_save(void);
// Frees every statue's shape, the statues and the grid cells; counts 0.
void statues_free(void);

void statue_grid_create(void);
void statue_grid_add(int index);
void statue_grid_rebuild(void);
// The cell column or row of a world coordinate.
int statue_grid_cell(float c);

// Basis of an object standing at (x, z) turned by `angle` (see the angle
// marks above); columns are its x, up and z axes.
void terrain_orientation(float basis[9], float x, float z, float angle);
