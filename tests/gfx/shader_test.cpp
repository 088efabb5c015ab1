// The extension probe and the shader programs: the word search and the
// program switch headless, then the five programs on Mesa and every
// fall-back with extensions taken away from the real driver.
#include "gfx/shader.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/gl_ext.h"
#include "platform/grix.h"

namespace {

// Checks the extension word search, the entry-point table and the count of program switches
// without a GL context, then builds the shader programs on a real driver and compares what they
// draw with the same formulas worked out in doubles. The headless tests rely on nothing having
// been probed yet, so they have to run before a test calls gl_init_extensions. The GL tests share
// one window, and those that draw go through probe, shader_init, quad and a read of the pixel at
// (32, 32). FallBacks starts this same program again with one extension removed, and Report does
// the checking inside that child, told by an environment variable what is gone.
TEST(GlExtHeadless, WholeWordSearch) {
  struct Case {
    const char *extensions;
    const char *name;
    int present;
  } cases[] = {
      {"GL_ARB_multitexture GL_EXT_framebuffer_object_x", "GL_ARB_multitexture", 1},
      {"GL_ARB_multitexture GL_EXT_framebuffer_object_x", "GL_EXT_framebuffer_object", 0},
      {"GL_EXT_framebuffer_objects GL_EXT_framebuffer_object", "GL_EXT_framebuffer_object", 1},
      {"XGL_ARB_multitexture", "GL_ARB_multitexture", 0},
      {"a GL_ARB_multitexture", "GL_ARB_multitexture", 1},
      {"GL_ARB_multitexture ", "GL_ARB_multitexture", 1},
      {"GL_ARB_vertex_shader GL_ARB_fragment_shader", "GL_ARB_vertex_shader GL_ARB_fragment_shader", 0},
      {"", "GL_ARB_multitexture", 0},
      {nullptr, "GL_ARB_multitexture", 0},
      {"GL_ARB_multitexture", "", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(gl_extension_present(c.extensions, c.name), c.present)
        << (c.extensions ? c.extensions : "(none)") << " / " << c.name;
}

// The first and last names pin both ends of the table, and an index just outside either end gives
// nullptr rather than a stray read.
TEST(GlExtHeadless, EntryPointTable) {
  EXPECT_STREQ(gl_proc_name(0), "glActiveTextureARB");
  EXPECT_STREQ(gl_proc_name(GL_PROC_COUNT - 1), "glGetVertexAttribPointervARB");
  EXPECT_EQ(gl_proc_name(GL_PROC_COUNT), nullptr);
  EXPECT_EQ(gl_proc_name(-1), nullptr);
  // Every pair is compared because proc_by_name stops at the first match: a name entered twice
  // would hide the second slot.
  for (int i = 0; i < GL_PROC_COUNT; i++)
    for (int j = i + 1; j < GL_PROC_COUNT; j++) ASSERT_STRNE(gl_proc_name(i), gl_proc_name(j));
  // One unit is the value before any probe, so this holds only while no earlier test in the
  // process has run gl_init_extensions.
  EXPECT_EQ(gl_texture_units, 1);
}

// The counter moves only when the current slot really changes. The slot and the counter are set by
// hand first, so the expected numbers do not depend on earlier tests.
TEST(ShaderHeadless, UseCountsRealChangesOnly) {
  ASSERT_EQ(gl_has_fragment_shader, 0);
  EXPECT_EQ(shader_init(), 0);  // no shader extensions: nothing is built
  shader_current = 0;
  shader_changes = 0;
  // Slots run from 0 to 5, so 6 and -1 are the nearest values outside. Both must leave the current
  // slot and the counter alone.
  shader_use(6);
  shader_use(-1);
  EXPECT_EQ(shader_changes, 0);
  EXPECT_EQ(shader_current, 0);
  shader_use(0);
  EXPECT_EQ(shader_changes, 0);
  // Going from 0 to 3 counts once and asking for 3 again counts nothing; the return to 0 below
  // makes the total 2.
  shader_use(3);
  shader_use(3);
  EXPECT_EQ(shader_changes, 1);
  EXPECT_EQ(shader_current, 3);
  shader_use(0);
  EXPECT_EQ(shader_changes, 2);
  const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  shader_set_envmat(m);  // no programs: nothing to upload
  EXPECT_EQ(shader_current, 0);
  // It always ends on fixed function, programs or not.
  shader_use(SHADER_ENV);
  // Reset after the switch to SHADER_ENV, so the one change expected below is the step from that
  // slot back to fixed function.
  shader_changes = 0;
  shader_set_envmat(m);
  EXPECT_EQ(shader_current, 0);
  EXPECT_EQ(shader_changes, 1);
}

// ---------------------------------------------------------------------------
// Under Mesa
// ---------------------------------------------------------------------------

GrixWindow *gl_window() {
  // Kept open until the process ends (closing unloads the driver, whose
  // blocks then read as leaks).
  static GrixWindow *window = grix_gl_open("shader test", 64, 64, 32, 8, 16, 0, 0);
  // The static is set on the first call only, so a window that failed to open stays null for later
  // callers, and their ASSERT_NE stops them.
  return window;
}

// Finds an entry point by its name in the table and casts it to T. Nothing checks that T fits the
// name, so the caller must pair them correctly, and gl_init_extensions must have filled gl_procs
// before. A name that is not in the table gives nullptr.
template <typename T>
T proc_by_name(const char *name) {
  for (int i = 0; i < GL_PROC_COUNT; i++)
    if (strcmp(gl_proc_name(i), name) == 0) return (T)gl_procs.all[i];
  return nullptr;
}

// Slot 0 is included: it stands for fixed function and holds no program even after a successful
// shader_init.
void expect_all_slots_empty() {
  for (int i = 0; i < SHADER_SLOTS; i++) {
    EXPECT_EQ(shader_slots[i].program, 0u) << i;
    EXPECT_EQ(shader_slots[i].vertex, 0u) << i;
    EXPECT_EQ(shader_slots[i].fragment, 0u) << i;
  }
}

TEST(ShaderGl, ProbeAndAllFiveProgramsOnMesa) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ASSERT_NE(gl_window(), nullptr);
  // The probe asks the driver for its strings and entry points, so the window's context has to
  // exist first.
  gl_init_extensions();
  // These compare with the text "NULL", not with a null pointer.
  EXPECT_STRNE(gl_vendor, "NULL");
  EXPECT_STRNE(gl_renderer, "NULL");
  EXPECT_STRNE(gl_version, "NULL");
  EXPECT_NE(strstr(gl_extensions, "GL_ARB_multitexture"), nullptr);
  EXPECT_EQ(gl_has_multitexture, 1);
  EXPECT_EQ(gl_has_vertex_shader, 1);
  EXPECT_EQ(gl_has_fragment_shader, 1);
  EXPECT_EQ(gl_has_generate_mipmap, 1);
  EXPECT_EQ(gl_has_fbo, 1);
  // Three units are the least the programs need: colour on unit 0, the normal map on 1 and the
  // specular map on 2.
  EXPECT_GE(gl_texture_units, 3);
  EXPECT_NE(gl_procs.glActiveTextureARB, nullptr);
  EXPECT_NE(gl_procs.glGenerateMipmapEXT, nullptr);
  EXPECT_NE(gl_procs.glUniformMatrix3fvARB, nullptr);

  ASSERT_EQ(shader_init(), 1);
  for (int slot = 1; slot < SHADER_SLOTS; slot++) {
    SCOPED_TRACE(shader_program_name(slot));
    EXPECT_NE(shader_slots[slot].program, 0u);
    EXPECT_NE(shader_slots[slot].vertex, 0u);
    EXPECT_NE(shader_slots[slot].fragment, 0u);
    // Starts at 0 so that a query which writes nothing fails the check instead of passing on a
    // leftover value.
    GLint linked = 0;
    gl_procs.glGetObjectParameterivARB(shader_slots[slot].program, GL_OBJECT_LINK_STATUS_ARB, &linked);
    EXPECT_EQ(linked, 1);
  }
  EXPECT_EQ(shader_slots[0].program, 0u);
  EXPECT_EQ(shader_current, 0);

  // Samplers: normal maps on unit 1, specular on unit 2, "tex" on 0.
  auto get_uniform = proc_by_name<PFNGLGETUNIFORMIVARBPROC>("glGetUniformivARB");
  ASSERT_NE(get_uniform, nullptr);
  struct Sampler {
    int slot;
    const char *name;
    int unit;
  } samplers[] = {{3, "nmap", 1}, {4, "nmap", 1}, {5, "nmap", 1}, {5, "smap", 2}, {1, "tex", 0}, {5, "tex", 0}};
  for (const Sampler &s : samplers) {
    GLhandleARB program = shader_slots[s.slot].program;
    // GL answers -1 for a uniform the linked program does not use. The assertion stops there,
    // before that location is handed to the getter.
    GLint location = gl_procs.glGetUniformLocationARB(program, s.name);
    ASSERT_NE(location, -1) << s.name;
    // No sampler can sit on unit -1, so a getter that leaves the variable alone is noticed.
    GLint unit = -1;
    get_uniform(program, location, &unit);
    EXPECT_EQ(unit, s.unit) << s.slot << " " << s.name;
  }

  // The environment matrix arrives transposed for GL's column order, in
  // both environment programs, and the switch ends on fixed function.
  const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  shader_changes = 0;
  shader_set_envmat(m);
  EXPECT_EQ(shader_current, 0);
  // Three changes: 0 to the first environment program, on to the second, and back to 0. A uniform
  // can only be set on the program in use, hence the switches.
  EXPECT_EQ(shader_changes, 3);
  auto get_uniform_f = proc_by_name<PFNGLGETUNIFORMFVARBPROC>("glGetUniformfvARB");
  ASSERT_NE(get_uniform_f, nullptr);
  for (int slot : {SHADER_ENV, SHADER_NORM_ENV}) {
    GLhandleARB program = shader_slots[slot].program;
    float back[9];
    get_uniform_f(program, gl_procs.glGetUniformLocationARB(program, "envmat"), back);
    // GL returns a matrix column by column. The first column of the row-wise input 1..9 is 1, 4,
    // 7, so an upload without the transpose would read back as 1, 2, 3 and fail at index 1.
    const float expect[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
    for (int i = 0; i < 9; i++) EXPECT_FLOAT_EQ(back[i], expect[i]) << slot << " " << i;
  }
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// Draws a quad over the whole view with "lit" and reads the middle pixel.
void draw_lit(float fog_density, unsigned char out[3]) {
  glViewport(0, 0, 64, 64);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // With near -1 and far 1 the quad at z = 0 lands at window depth 0.5, the distance the fog test
  // counts on.
  glOrtho(-1, 1, -1, 1, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  // Blue is neither the grey nor the red the tests expect, so a quad that was not drawn cannot
  // pass.
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  const GLfloat black[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1}, half[4] = {0.5f, 0.5f, 0.5f, 1};
  const GLfloat sun[4] = {0, 0, 1, 0}, fog[4] = {1, 0, 0, 1};
  // GL multiplies a light position by the modelview matrix at the time of this call, so the
  // identity has to be loaded first. The fourth component 0 makes it a direction.
  glLightfv(GL_LIGHT0, GL_POSITION, sun);
  // Half ambient light on a white material gives 0.5, or 127.5 of 255. Diffuse and specular are
  // black, so nothing else adds to it.
  glLightfv(GL_LIGHT0, GL_AMBIENT, half);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, black);
  glLightfv(GL_LIGHT0, GL_SPECULAR, black);
  // GL starts with a global ambient of 0.2, which would lift the grey if the program adds the
  // light model's share.
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
  glFogfv(GL_FOG_COLOR, fog);
  glFogf(GL_FOG_DENSITY, fog_density);
  // Made on the first call and kept for later ones; the name stays valid because the window and
  // its context are never closed here.
  static GLuint texture = 0;
  if (!texture) {
    const unsigned char texel[4] = {255, 255, 255, 255};
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  }
  glBindTexture(GL_TEXTURE_2D, texture);
  // The program must be chosen before glBegin, since GL refuses a program change between glBegin
  // and glEnd.
  shader_use(SHADER_LIT);
  glBegin(GL_QUADS);
  glNormal3f(0, 0, 1);
  glTexCoord2f(0, 0);
  glVertex2f(-1, -1);
  glVertex2f(1, -1);
  glVertex2f(1, 1);
  glVertex2f(-1, 1);
  glEnd();
  shader_use(SHADER_FIXED);
  glFinish();
  glReadPixels(32, 32, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, out);
}

TEST(ShaderGl, LitProgramShadesAndFogs) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ASSERT_NE(gl_window(), nullptr);
  gl_init_extensions();
  ASSERT_EQ(shader_init(), 1);
  unsigned char p[3];
  draw_lit(0, p);  // ambient only: half grey, no fog
  // 0.5 * 255 is 127.5, so the tolerance of 2 only has to cover rounding.
  EXPECT_NEAR(p[0], 128, 2);
  EXPECT_NEAR(p[1], 128, 2);
  EXPECT_NEAR(p[2], 128, 2);
  draw_lit(100, p);  // z = 0.5: e^-50, all fog colour
  // The fog factor e^(-100 * 0.5) is far below one step of 255, leaving the pure red fog colour.
  EXPECT_NEAR(p[0], 255, 1);
  EXPECT_NEAR(p[1], 0, 1);
  EXPECT_NEAR(p[2], 0, 1);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// ---------------------------------------------------------------------------
// What each program computes, checked at one pixel against the same
// formulas worked out here: a quad facing the eye at z = -2 under an
// orthographic view, so the eye vector of the middle pixel is known.
// ---------------------------------------------------------------------------

struct Vec3 {
  // Doubles keep the rounding of the expected values well below the 8-bit steps they are compared
  // with.
  double x, y, z;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// Needs a vector of non-zero length: a zero vector would divide by zero and spread NaN through the
// expected value.
Vec3 unit(Vec3 a) { return a * (1.0 / std::sqrt(dot(a, a))); }
// The same formula as GLSL's reflect: n must have unit length, while i may have any length and
// keeps it. For example i = (0, 0, -2) and n = (0, 0, 1) give (0, 0, 2).
Vec3 reflect(Vec3 i, Vec3 n) { return i - n * (2.0 * dot(n, i)); }

// The middle pixel of the 64 x 64 view, in eye space on the quad.
const Vec3 MIDDLE_EYE = {32.5 / 32.0 - 1.0, 32.5 / 32.0 - 1.0, -2.0};

// A texel's value decoded as the normal-mapping programs decode it, then
// turned from tangent space (t, b = n x t, n) to eye space.
Vec3 mapped_normal(Vec3 normal, Vec3 tangent, const unsigned char texel[3]) {
  Vec3 n = unit(normal);
  // Takes out the part of the tangent that lies along the normal, so the frame is square even when
  // the two are not. A tangent parallel to the normal would leave a zero vector here.
  Vec3 t = unit(tangent - n * dot(n, tangent));
  // The order sets the handedness. With n along z, a tangent along x gives b along +y, and a
  // tangent along y gives b along -x.
  Vec3 b = cross(n, t);
  // Maps 0..255 to -1..1. 218 becomes about 0.71, so a texel of (218, 128, 218) leans 45 degrees
  // towards the tangent; 128 is about 0.004, not exactly zero.
  Vec3 c = {texel[0] / 255.0 * 2 - 1, texel[1] / 255.0 * 2 - 1, texel[2] / 255.0 * 2 - 1};
  return unit(t * c.x + b * c.y + n * c.z);
}

// Returns a new texture name that the caller must delete, and leaves it bound on the active unit.
// rgba has to hold width * height * 4 bytes, since GL reads that many from the pointer.
GLuint texture_of(int width, int height, const std::vector<unsigned char> &rgba) {
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  // Only level 0 is uploaded. GL's default minifying filter wants mipmaps, and a 64 x 64 texture
  // without them would count as incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return id;
}

// Always goes back to unit 0, because the plain glBindTexture and glTexParameteri calls elsewhere
// act on whichever unit is active. Texture 0 empties the unit.
void bind_unit(int unit, GLuint texture) {
  gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
  glBindTexture(GL_TEXTURE_2D, texture);
  gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
}

// Draws the quad with the program and returns the middle pixel.
void draw_program_quad(int slot, Vec3 normal, Vec3 tangent, unsigned char out[3]) {
  glViewport(0, 0, 64, 64);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // Near 0 and far 10 make room for the quad at z = -2, which the -1..1 range of draw_lit would
  // clip away.
  glOrtho(-1, 1, -1, 1, 0, 10);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // Density 0 makes the fog factor 1. It has to be set again here because draw_lit may have left
  // 100 behind.
  glFogf(GL_FOG_DENSITY, 0);
  shader_use(slot);
  glBegin(GL_QUADS);
  glColor4f(1, 1, 1, 1);
  glNormal3f((float)normal.x, (float)normal.y, (float)normal.z);
  const float t[3] = {(float)tangent.x, (float)tangent.y, (float)tangent.z};
  // The tangent travels as the texture coordinate of unit 1. Like the normal it is current state,
  // so it must be set before the first vertex to reach all four corners.
  gl_procs.glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, t);
  glTexCoord2f(0.5f, 0.5f);
  glVertex3f(-1, -1, -2);
  glVertex3f(1, -1, -2);
  glVertex3f(1, 1, -2);
  glVertex3f(-1, 1, -2);
  glEnd();
  shader_use(SHADER_FIXED);
  glFinish();
  glReadPixels(32, 32, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, out);
}

// Each case lights the quad, draws it with one program and works out the same pixel by hand.
// Ambient light is off, so only the diffuse and specular terms are left to compare.
TEST(ShaderGl, LitProgramsShadeAsComputed) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ASSERT_NE(gl_window(), nullptr);
  gl_init_extensions();
  ASSERT_EQ(shader_init(), 1);
  // The two maps count only for the programs that read them; for SHADER_LIT they are left as
  // zeros, and the expected value ignores them.
  struct Case {
    const char *what;
    int slot;
    Vec3 normal, tangent, light;
    double light_diffuse, material_specular, shininess;
    unsigned char nmap[4], smap[4];
  };
  const Vec3 z = {0, 0, 1}, x = {1, 0, 0}, y = {0, 1, 0};
  // Worked values: the first normal has N.L = 0.5, so about 127.5; light at 45 degrees gives
  // 0.707, about 180; the specular case has R.L near 0.96, and to the power 8 that is about 184. A
  // diffuse light of 0.8 keeps a fully facing normal at 204, below the clamp, so a result that is
  // too bright still shows.
  const Case cases[] = {
      {"diffuse by N.L", SHADER_LIT, {0.8660254, 0, 0.5}, x, z, 1, 0, 1, {}, {}},
      {"diffuse, light at 45 degrees", SHADER_LIT, z, x, {1, 0, 1}, 1, 0, 1, {}, {}},
      {"specular power", SHADER_LIT, z, x, {0.3, 0, 1}, 0, 1, 8, {}, {}},
      {"normal map tilts along the tangent", SHADER_NORM_LIT, z, x, {1, 0, 1}, 0.8, 0, 1,
       {218, 128, 218, 255}, {}},
      {"normal map, tangent along y", SHADER_NORM_LIT, z, y, {0, 1, 1}, 0.8, 0, 1,
       {218, 128, 218, 255}, {}},
      {"normal map, green along the bitangent", SHADER_NORM_LIT, z, x, {0, 1, 1}, 0.8, 0, 1,
       {128, 218, 218, 255}, {}},
      {"normal and specular map tilt alike", SHADER_NORM_SPEC_LIT, z, y, {0, 1, 1}, 0.8, 0, 1,
       {218, 128, 218, 255}, {0, 0, 0, 0}},
      {"specular exponent from the map", SHADER_NORM_SPEC_LIT, z, x, {0.3, 0, 1}, 0, 0, 2,
       {128, 128, 255, 255}, {255, 255, 255, 128}},
      {"exponent near zero", SHADER_NORM_SPEC_LIT, z, x, {0.3, 0, 1}, 0, 0, 2,
       {128, 128, 255, 255}, {255, 255, 255, 0}},
      {"full alpha takes the material's shininess", SHADER_NORM_SPEC_LIT, z, x, {0.3, 0, 1}, 0, 0,
       2, {128, 128, 255, 255}, {255, 255, 255, 255}},
  };
  GLuint white = texture_of(1, 1, {255, 255, 255, 255});
  const GLfloat black[4] = {0, 0, 0, 1}, one[4] = {1, 1, 1, 1};
  // Black here and in both ambient colours below removes the ambient term altogether.
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
  glLightfv(GL_LIGHT0, GL_AMBIENT, black);
  glLightfv(GL_LIGHT0, GL_SPECULAR, one);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, black);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, one);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const GLfloat light[4] = {(float)c.light.x, (float)c.light.y, (float)c.light.z, 0};
    const GLfloat diffuse[4] = {(float)c.light_diffuse, (float)c.light_diffuse,
                                (float)c.light_diffuse, 1};
    const GLfloat specular[4] = {(float)c.material_specular, (float)c.material_specular,
                                 (float)c.material_specular, 1};
    // The modelview matrix applied to this direction is the identity: a fresh context starts with
    // it and both drawing functions leave it loaded.
    glLightfv(GL_LIGHT0, GL_POSITION, light);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, (float)c.shininess);
    GLuint nmap = texture_of(1, 1, {c.nmap[0], c.nmap[1], c.nmap[2], c.nmap[3]});
    GLuint smap = texture_of(1, 1, {c.smap[0], c.smap[1], c.smap[2], c.smap[3]});
    // Comes after both texture_of calls, because each of them binds its new texture on unit 0 and
    // would displace the white one.
    bind_unit(0, white);
    bind_unit(1, nmap);
    bind_unit(2, smap);
    unsigned char got[3];
    draw_program_quad(c.slot, c.normal, c.tangent, got);

    Vec3 n = unit(c.normal);
    // SHADER_LIT shades with the plain normal; the other two programs in the table bend it by the
    // map first.
    if (c.slot != SHADER_LIT) n = mapped_normal(c.normal, c.tangent, c.nmap);
    Vec3 l = unit(c.light);
    double ndl = dot(n, l);
    // Clamped at zero because a negative base with a fractional exponent gives NaN.
    double rdl = std::max(dot(reflect(unit(MIDDLE_EYE), n), l), 0.0);
    // A surface turned away from the light gets no highlight either, even where the reflected ray
    // happens to meet the light.
    if (ndl < 0) ndl = rdl = 0;
    double value = c.light_diffuse * ndl;
    if (c.slot == SHADER_NORM_SPEC_LIT) {
      // Alpha 0 gives 0.125 and alpha 128 about 64.4. Only alpha 255 gets past the limit below, at
      // 128.125, and takes the material's shininess; 254 stops at about 127.6.
      double exponent = c.smap[3] / 255.0 * 128.0 + 0.125;
      if (exponent >= 127.875) exponent = c.shininess;
      // Red alone stands for the specular colour, which works because the maps in the table have
      // equal red, green and blue.
      value += c.smap[0] / 255.0 * std::pow(rdl, exponent);
    } else {
      value += c.material_specular * std::pow(rdl, c.shininess);
    }
    // The frame buffer clamps at 1, so the expected value has to as well.
    double expected = std::min(value, 1.0) * 255.0;
    for (int k = 0; k < 3; k++) EXPECT_NEAR(got[k], expected, 2.5) << "channel " << k;
    bind_unit(1, 0);
    bind_unit(2, 0);
    // The maps are made anew for each case and deleted here, while the white texture serves the
    // whole loop.
    glDeleteTextures(1, &nmap);
    glDeleteTextures(1, &smap);
  }
  glDeleteTextures(1, &white);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// The environment programs look the reflected eye ray up in an angular map
// whose centre (texture coordinates 0.5, 0.5) is straight up.
TEST(ShaderGl, EnvironmentProgramsLookUpTheAngularMap) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ASSERT_NE(gl_window(), nullptr);
  gl_init_extensions();
  ASSERT_EQ(shader_init(), 1);
  // Each texel names itself: red its column, green its row.
  const int size = 64;
  std::vector<unsigned char> map(4 * size * size);
  for (int j = 0; j < size; j++)
    for (int i = 0; i < size; i++) {
      unsigned char *p = &map[4 * (j * size + i)];
      // Column 63 gives 254, so the values fit a byte, and neighbouring texels differ by 4.
      p[0] = (unsigned char)(i * 4 + 2);
      p[1] = (unsigned char)(j * 4 + 2);
      p[2] = 0;
      p[3] = 255;
    }
  GLuint environment = texture_of(size, size, map);
  // The matrices are written row by row, as shader_set_envmat takes them, and the pointers refer
  // to the two arrays below.
  struct Case {
    int slot;
    Vec3 normal;
    const float *matrix;
    unsigned char nmap[3];
  };
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // Rows: x stays, the eye's z becomes up.
  const float tilt[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};
  const Case cases[] = {
      {SHADER_ENV, {0.3, 0.2, 1}, identity, {}},
      {SHADER_ENV, {-0.2, 0.1, 1}, tilt, {}},
      {SHADER_NORM_ENV, {0.3, 0.2, 1}, identity, {128, 128, 255}},
      {SHADER_NORM_ENV, {-0.2, 0.1, 1}, tilt, {128, 128, 255}},
      {SHADER_NORM_ENV, {0, 0, 1}, identity, {160, 128, 250}},  // tilted along the tangent
      {SHADER_NORM_ENV, {0, 0, 1}, tilt, {128, 100, 250}},      // and along the bitangent
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << shader_program_name(c.slot) << " normal " << c.normal.x
                                    << "," << c.normal.y << " map " << (int)c.nmap[0] << ","
                                    << (int)c.nmap[1]);
    // Sets the matrix in both environment programs and ends on fixed function, so it must come
    // before the draw, which selects the slot again. The uniform stays with its program.
    shader_set_envmat(c.matrix);
    GLuint nmap = texture_of(1, 1, {c.nmap[0], c.nmap[1], c.nmap[2], 255});
    // texture_of has just bound the normal map on unit 0, so the environment has to be put back
    // there after it.
    bind_unit(0, environment);
    bind_unit(1, nmap);
    unsigned char got[3];
    draw_program_quad(c.slot, c.normal, {1, 0, 0}, got);
    bind_unit(1, 0);
    glDeleteTextures(1, &nmap);

    Vec3 n = c.slot == SHADER_ENV ? unit(c.normal) : mapped_normal(c.normal, {1, 0, 0}, c.nmap);
    // The eye ray can stay at its full length, because the result is brought to unit length after
    // the matrix.
    Vec3 r = reflect(MIDDLE_EYE, n);
    const float *m = c.matrix;
    // Each row of the matrix gives one component. With tilt, v is (r.x, r.z, -r.y), so a ray back
    // towards the eye points up and meets the centre of the map.
    Vec3 v = unit({m[0] * r.x + m[1] * r.y + m[2] * r.z, m[3] * r.x + m[4] * r.y + m[5] * r.z,
                   m[6] * r.x + m[7] * r.y + m[8] * r.z});
    // Zero for a ray pointing exactly up or down, where the divisions below have no direction to
    // go in. The cases all lean a little, which keeps it above zero.
    double rim = std::sqrt(v.x * v.x + v.z * v.z);
    // The distance from the centre grows with the angle from straight up: 0 at the top, 0.25 at
    // the horizon, 0.5 straight down. So v = (1, 0, 0) gives s = 0.75 and t = 0.5, which is column
    // 48 and row 32, or red 194 and green 130.
    double reach = std::acos(v.y) / (2 * M_PI);
    double s = v.x / rim * reach + 0.5, t = v.z / rim * reach + 0.5;
    // Wraps as GL_REPEAT does. The second remainder is needed because % keeps the sign in C++: -1
    // becomes 63, and 64 becomes 0.
    int column = ((int)std::floor(s * size) % size + size) % size;
    int row = ((int)std::floor(t * size) % size + size) % size;
    // 4.5 allows a miss of one texel, for a lookup that falls close to a texel edge.
    EXPECT_NEAR(got[0], column * 4 + 2, 4.5) << "s " << s;
    EXPECT_NEAR(got[1], row * 4 + 2, 4.5) << "t " << t;
  }
  bind_unit(0, 0);
  glDeleteTextures(1, &environment);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(ShaderGl, FailedBuildDestroysEverySlot) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ASSERT_NE(gl_window(), nullptr);
  gl_init_extensions();
  ASSERT_EQ(shader_init(), 1);
  // The handles are locals, yet a failed build is expected to empty the shared shader_slots too,
  // which is why shader_init comes before each attempt.
  GLhandleARB program = 0, vertex = 0, fragment = 0;
  const char *broken = "#version 110\nvoid main() { gl_Position = undefined_thing; }\n";
  EXPECT_EQ(shader_build(broken, shader_fragment_source(1), "broken", &program, &vertex, &fragment), 0);
  expect_all_slots_empty();
  // Linking fails too: both stages compile, the fragment stage has no main.
  ASSERT_EQ(shader_init(), 1);
  const char *no_main = "#version 110\nvoid helper() {}\n";
  EXPECT_EQ(shader_build(shader_vertex_source(1), no_main, "unlinked", &program, &vertex, &fragment), 0);
  expect_all_slots_empty();
  // Builds everything once more, showing that a failed build does not block a later one.
  ASSERT_EQ(shader_init(), 1);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// ---------------------------------------------------------------------------
// Fall-backs: each run in a child whose driver lacks one extension (the
// override must be in the environment before the context exists). The
// children ask for a GL 2.1 driver: Mesa cannot make its newest context
// without the fragment-shader extension.
// ---------------------------------------------------------------------------

TEST(ShaderChild, Report) {
  // Set by FallBacks to the name of the removed extension. In an ordinary run it is absent and the
  // test skips itself.
  const char *removed = getenv("RUTVALE_SHADER_CHILD");
  if (!removed) GTEST_SKIP() << "runs only as the child of ShaderGl.FallBacks";
  ASSERT_NE(gl_window(), nullptr);
  gl_init_extensions();
  // The probe agrees with the driver's own string, and the extension taken
  // away is gone. (Mesa drops its other always-on names along with one of
  // them, so those may be missing too.)
  const struct {
    int flag;
    const char *name;
  } flags[] = {{gl_has_multitexture, "GL_ARB_multitexture"},
               {gl_has_fbo, "GL_EXT_framebuffer_object"},
               {gl_has_generate_mipmap, "GL_SGIS_generate_mipmap"},
               {gl_has_vertex_shader, "GL_ARB_vertex_shader"},
               {gl_has_fragment_shader, "GL_ARB_fragment_shader"}};
  for (const auto &f : flags) {
    EXPECT_EQ(f.flag, gl_extension_present(gl_extensions, f.name)) << f.name;
    if (strcmp(f.name, removed) == 0) {
      EXPECT_EQ(f.flag, 0) << f.name;
    }
  }
  if (!gl_has_multitexture) {
    EXPECT_EQ(gl_texture_units, 1);
  }
  bool shaders = gl_has_vertex_shader && gl_has_fragment_shader;
  // Both stages are needed: losing either one must make shader_init return 0 and leave every slot
  // empty.
  EXPECT_EQ(shader_init(), shaders ? 1 : 0);
  if (!shaders) {
    expect_all_slots_empty();
    // Fixed function throughout: switching slots calls no shader entry point.
    shader_use(SHADER_NORM_LIT);
    shader_use(SHADER_FIXED);
    const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    shader_set_envmat(m);
  }
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(ShaderGl, FallBacks) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  char self[4096];
  // readlink adds no terminator, so one byte is held back for the zero written below.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  // Each name must match an entry of the table in Report exactly, or the child would never check
  // that the extension is gone.
  const char *removed[] = {"GL_ARB_fragment_shader", "GL_ARB_vertex_shader", "GL_ARB_multitexture",
                           "GL_EXT_framebuffer_object", "GL_SGIS_generate_mipmap"};
  for (const char *extension : removed) {
    SCOPED_TRACE(extension);
    std::string log = std::string(self) + ".child.log";
    // The assignments before the program name apply to the child only, and the leading '-' tells
    // Mesa to drop the extension. Leak reports are switched off so they cannot turn the child's
    // exit status into a failure. The quotes let the path contain spaces.
    std::string command = std::string("ASAN_OPTIONS=detect_leaks=0 MESA_GL_VERSION_OVERRIDE=2.1 MESA_EXTENSION_OVERRIDE='-") + extension + "' RUTVALE_SHADER_CHILD='" +
                          extension + "' '" + self + "' --gtest_filter=ShaderChild.Report > '" + log + "' 2>&1";
    int status = system(command.c_str());
    // The child's output goes to a log and is shown only when it failed; the log is removed either
    // way and written afresh for the next extension.
    if (status != 0) {
      std::string show = "cat '" + log + "' >&2";
      EXPECT_EQ(system(show.c_str()), 0);
    }
    EXPECT_EQ(status, 0);
    unlink(log.c_str());
  }
}

}  // namespace
