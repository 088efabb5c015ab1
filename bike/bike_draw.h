// Drawing one bike and its rider: the parts at their bodies' poses with
// their textures and maps, the number plates, the skinned rider (or the
// first-person body), the chrome pass, and the debug view of the computer
// rider's line.
#pragma once

#include <ode/ode.h>

struct Rider;

enum {
  BIKE_DRAW_OUTSIDE = 0,       // everything
  BIKE_DRAW_NO_RIDER = 1,      // first person, rider hidden
  BIKE_DRAW_FIRST_PERSON = 2,  // first person, the first-person body
};

// Opacity of what bike_draw draws (ghosts fade with it); 1 otherwise.
extern float draw_alpha;

// Draws with the current OpenGL state inside the scene pass; the level of
// detail follows camera_position.
void bike_draw(Rider *rider, int mode);
// Pushes the modelview matrix and multiplies it by the body's pose; the
// rotation (3 x 3 rows) and position come back as floats.
void bike_gl_push_body(dBodyID body, float rotation[9], float position[3]);
void bike_bind_textures(int texture, int normal_map, int specular_map);
void bike_bind_reflection(int normal_map);
// One sample of a line: a black 3 x 3 ft square on the point and two 2 x 2
// ft squares in the colour at +-height; inside a GL_QUADS batch.
void bike_draw_line_marker(const float point[3], const float colour[3], float height);
// The rider body's pose as drawn: leaned toward its front when the grips
// come within reach of the chest (rows mapping body to world).
int bike_draw_lean(const Rider *rider, float rotation[9], float position[3]);
