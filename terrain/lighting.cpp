// The "lighting" file: sun, ambient, sky, lens flares and fog.
#include "terrain/lighting.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "base/console.h"
#include "base/stream.h"
#include "gfx/texture.h"
#include "platform/grix.h"
#include "terrain/track.h"

// Reads a track's light settings line by line into the globals below, which start each load from
// defaults. lighting_load splits a line into keyword and arguments and hands vectors and texture
// names to small helpers; flare elements pile up in a local Flare until a point or vector line
// appends it to flares. Every load ends in lighting_finish, which normalises the sun, fills in the
// sky textures the file did not name and passes the fog to GL. lighting_free releases the flare
// list.
const Lighting lighting_defaults = {
    {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}};
Lighting lighting = lighting_defaults;
GrowArray flares;
int sky_textures[SKY_FACES];
int sky_env_texture;
const char *const sky_default_names[SKY_FACES] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm",
                                                  "@sky-w.ppm", "@sky-u.ppm"};
float fog_color[3] = {1.0f, 1.0f, 1.0f};
float fog_density;

enum { LIGHTING_LINE_SIZE = 1024 };

// Faces the file named; the others take the default names. Headless every
// texture id is 0, so the ids cannot tell.
static int sky_named[SKY_FACES + 1];
// Same order as sky_default_names, with the environment texture last, so one index serves
// keywords, sky_named and sky_textures; index SKY_FACES means sky_env_texture.
static const char *const sky_keywords[SKY_FACES + 1] = {"sky_n", "sky_e", "sky_s",
                                                        "sky_w", "sky_u", "sky_env"};

static int lighting_vector(const char *arguments, float out[3], const char *file);
static int lighting_texture(const char *arguments, const char *file);
static void lighting_finish(void);
static int lighting_sky_face(const char *keyword);

void lighting_load(const char *name) {
  grow_array_free(&flares);
  grow_array_create(&flares, sizeof(Flare));
  lighting = lighting_defaults;
  memset(sky_textures, 0, sizeof sky_textures);
  sky_env_texture = 0;
  // With GL_EXP a density of zero means no fog, so a file without a fog line gets none.
  fog_density = 0.0f;
  memset(sky_named, 0, sizeof sky_named);

  Stream *stream = stream_open(name, "rb");
  // A track without the file still gets a unit sun and the default sky.
  if (!stream) {
    lighting_finish();
    return;
  }
  Flare flare = {};
  auto flare_reset = [&flare]() {
    flare = Flare{};
    for (int i = 0; i < FLARE_ELEMENTS_MAX; i++) {
      flare.colors[i][0] = flare.colors[i][1] = flare.colors[i][2] = 1.0f;
      flare.sizes[i] = 1.0f;
    }
  };
  flare_reset();

  char line[LIGHTING_LINE_SIZE];
  while (stream_gets(stream, line, sizeof line)) {
    char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    // Cuts the line ending and then trailing blanks, since sky texture names are taken as the
    // whole rest of the line.
    char *end = p + strcspn(p, "\r\n");
    while (end > p && (end[-1] == ' ' || end[-1] == '\t')) end--;
    *end = 0;
    if (!*p) continue;
    char *keyword = p;
    p += strcspn(p, " \t");
    // Ends the keyword in place; when nothing follows it, p stays on the terminator and arguments
    // is an empty string.
    if (*p) *p++ = 0;
    while (*p == ' ' || *p == '\t') p++;
    const char *arguments = p;

    if (!strcmp(keyword, "sun_vector")) {
      lighting_vector(arguments, lighting.sun_vector, name);
    } else if (!strcmp(keyword, "sun_color")) {
      lighting_vector(arguments, lighting.sun_color, name);
    } else if (!strcmp(keyword, "ambient")) {
      lighting_vector(arguments, lighting.ambient, name);
    } else if (!strcmp(keyword, "global_ambient")) {
      lighting_vector(arguments, lighting.global_ambient, name);
    } else if (lighting_sky_face(keyword) >= 0) {
      int face = lighting_sky_face(keyword);
      int id = lighting_texture(arguments, name);
      if (face < SKY_FACES)
        sky_textures[face] = id;
      else
        sky_env_texture = id;
      // An id of 0 still counts as named if texture_find knows the name, looked up without a
      // leading '!'. Otherwise lighting_finish replaces the face with its default.
      sky_named[face] = id != 0 || texture_find(arguments + (arguments[0] == '!')) != nullptr;
    } else if (!strcmp(keyword, "flare_element")) {
      float v[6];
      char texture[1024];
      // All seven values must convert before v is checked or used. Elements past
      // FLARE_ELEMENTS_MAX are dropped.
      if (sscanf(arguments, " [ %f %f ] [ %f %f %f ] %f %1023s", &v[0], &v[1], &v[2], &v[3],
                 &v[4], &v[5], texture) == 7 &&
          flare.count < FLARE_ELEMENTS_MAX && track_numbers_finite(v, 6, name)) {
        int i = flare.count++;
        flare.offsets[i][0] = v[0];
        flare.offsets[i][1] = v[1];
        memcpy(flare.colors[i], v + 2, 3 * sizeof(float));
        flare.sizes[i] = v[5];
        // A refused name still takes up an element, with texture 0.
        flare.textures[i] = track_name_allowed(texture, name) ? texture_load(texture) : 0;
      }
    } else if (!strcmp(keyword, "flare_point") || !strcmp(keyword, "flare_vector")) {
      if (lighting_vector(arguments, flare.vector, name)) {
        // Character 6 follows "flare_", so it is 'p' for a point and 'v' for a vector.
        flare.kind = keyword[6] == 'p' ? FLARE_POINT : FLARE_DIRECTION;
        grow_array_append(&flares, &flare);
      }
      // Reset even when the vector was rejected, so its elements do not leak into the next flare.
      flare_reset();
    } else if (!strcmp(keyword, "fog")) {
      float v[4];
      if (sscanf(arguments, " [ %f %f %f ] %f ", &v[0], &v[1], &v[2], &v[3]) == 4 &&
          track_numbers_finite(v, 4, name)) {
        memcpy(fog_color, v, sizeof fog_color);
        fog_density = v[3];
      }
    } else {
      console_printf("Error reading lighting: Unknown identifier '%.950s'\n", keyword);
      // Stops reading at the first unknown keyword; settings from earlier lines stay and are still
      // finished below.
      break;
    }
  }
  stream_close(stream);
  lighting_finish();
}

void lighting_free(void) { grow_array_free(&flares); }

// Three numbers in brackets; a vector that does not read or is not finite
// leaves the field as it was.
static int lighting_vector(const char *arguments, float out[3], const char *file) {
  float v[3];
  if (sscanf(arguments, " [ %f %f %f ] ", &v[0], &v[1], &v[2]) != 3) return 0;
  if (!track_numbers_finite(v, 3, file)) return 0;
  memcpy(out, v, sizeof v);
  return 1;
}

static int lighting_texture(const char *arguments, const char *file) {
  return track_name_allowed(arguments, file) ? texture_load(arguments) : 0;
}

static void lighting_finish(void) {
  float *s = lighting.sun_vector;
  float length = sqrtf(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  // For example, [0 3 4] has length 5 and becomes (0, 0.6, 0.8).
  if (length > 0.0f) {
    s[0] /= length;
    s[1] /= length;
    s[2] /= length;
  } else {
    // A zero sun cannot be normalised; it takes the default direction.
    memcpy(s, lighting_defaults.sun_vector, sizeof lighting.sun_vector);
    // Fits the default (1, 1, 1), whose length is the square root of 3; changing that default
    // means changing this divisor.
    float d = sqrtf(3.0f);
    s[0] /= d;
    s[1] /= d;
    s[2] /= d;
  }
  for (int i = 0; i < SKY_FACES; i++)
    if (!sky_named[i]) sky_textures[i] = texture_load(sky_default_names[i]);
  if (!sky_named[SKY_FACES]) sky_env_texture = texture_load("@sky-env.ppm");
  // GL calls need a current context, so a headless load skips them and only keeps the fog values.
  if (grix_gl_current()) {
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, fog_density);
    glFogfv(GL_FOG_COLOR, fog_color);
  }
}

static int lighting_sky_face(const char *keyword) {
  for (int i = 0; i <= SKY_FACES; i++)
    if (!strcmp(keyword, sky_keywords[i])) return i;
  return -1;
}
