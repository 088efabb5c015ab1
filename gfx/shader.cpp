// GLSL programs and the program switch.
#include "gfx/shader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/gl_ext.h"
#include "platform/grix.h"

ShaderSlot shader_slots[SHADER_SLOTS];
// Starts at 0, SHADER_FIXED, which matches a fresh GL context with no program bound.
int shader_current;
int shader_changes;
int texture_changes;

// -1 means not looked up yet. It has to be spelled out for each slot because 0 is a valid uniform
// location, so a new slot needs another entry here.
static GLint envmat_location[SHADER_SLOTS] = {-1, -1, -1, -1, -1, -1};

// ---------------------------------------------------------------------------
// Program texts. Light 0 is the sun, a directional light; the fixed-function
// state (materials, lights, fog) drives all of them.
// ---------------------------------------------------------------------------

#define GLSL_VERSION "#version 110\n"

// The vertex stage of the lit programs; NORMAL_MAP adds the tangent.
static const char lit_vertex_body[] = R"(
varying vec3 normal;
#ifdef NORMAL_MAP
varying vec3 tangent;
#endif
varying vec3 light;
varying vec3 viewer;
varying vec4 diffuse;
varying vec4 ambient;
void main() {
  normal = normalize(gl_NormalMatrix * gl_Normal);
#ifdef NORMAL_MAP
  tangent = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);
#endif
  light = normalize(gl_LightSource[0].position.xyz);
  vec4 eye = gl_ModelViewMatrix * gl_Vertex;
  viewer = eye.xyz / eye.w;
  diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
  ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient
          + gl_LightModel.ambient * gl_FrontMaterial.ambient;
  ambient.a = min(ambient.a, 1.0);
  gl_TexCoord[0] = gl_MultiTexCoord0;
  gl_Position = ftransform();
}
)";

// Lighting, texture, specular and exponential fog shared by the lit
// programs; NORMAL_MAP and SPECULAR_MAP select the variants.
static const char lit_fragment_body[] = R"(
uniform sampler2D tex;
varying vec3 normal;
varying vec3 light;
varying vec3 viewer;
varying vec4 diffuse;
varying vec4 ambient;
#ifdef NORMAL_MAP
uniform sampler2D nmap;
varying vec3 tangent;
#endif
#ifdef SPECULAR_MAP
uniform sampler2D smap;
#endif
void main() {
  vec3 n = normalize(normal);
#ifdef NORMAL_MAP
  vec3 t = normalize(tangent - n * dot(n, tangent));
  vec3 b = cross(n, t);
  n = normalize(mat3(t, b, n) * (texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0));
#endif
  float ndl = dot(n, light);
  float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);
  if (ndl < 0.0) {
    ndl = 0.0;
    rdl = 0.0;
  }
  vec4 colour = ambient;
  colour.rgb += diffuse.rgb * ndl;
  colour *= texture2D(tex, gl_TexCoord[0].st);
#ifdef SPECULAR_MAP
  vec4 s = texture2D(smap, gl_TexCoord[0].st);
  float exponent = s.a * 128.0 + 0.125;
  if (exponent >= 127.875) exponent = gl_FrontMaterial.shininess;
  colour.rgb += s.rgb * gl_LightSource[0].specular.rgb * pow(rdl, exponent);
#else
  colour.rgb += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb
              * pow(rdl, gl_FrontMaterial.shininess);
#endif
  float z = gl_FragCoord.z / gl_FragCoord.w;
  float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);
  colour.rgb = mix(gl_Fog.color.rgb, colour.rgb, f);
  gl_FragColor = colour;
}
)";

// The lit program texts, put together on first use.
static char lit_vertex[sizeof lit_vertex_body + 64];
// Each buffer has 64 bytes beyond its body for the lines put in front. The longest prefix, the
// version line with both defines, takes 53, so snprintf does not cut the text; further defines
// must stay within that room.
static char norm_lit_vertex[sizeof lit_vertex_body + 64];
static char lit_fragment[sizeof lit_fragment_body + 64];
static char norm_lit_fragment[sizeof lit_fragment_body + 64];
static char norm_spec_lit_fragment[sizeof lit_fragment_body + 64];

// GLSL wants the version line ahead of all other code, so the defines go between it and the shared
// body. A filled lit_fragment marks the whole set as composed, and later calls return at once.
static void compose_sources(void) {
  if (lit_fragment[0]) return;
  snprintf(lit_vertex, sizeof lit_vertex, "%s%s", GLSL_VERSION, lit_vertex_body);
  snprintf(norm_lit_vertex, sizeof norm_lit_vertex, "%s#define NORMAL_MAP\n%s", GLSL_VERSION,
           lit_vertex_body);
  snprintf(lit_fragment, sizeof lit_fragment, "%s%s", GLSL_VERSION, lit_fragment_body);
  snprintf(norm_lit_fragment, sizeof norm_lit_fragment, "%s#define NORMAL_MAP\n%s",
           GLSL_VERSION, lit_fragment_body);
  snprintf(norm_spec_lit_fragment, sizeof norm_spec_lit_fragment,
           "%s#define NORMAL_MAP\n#define SPECULAR_MAP\n%s", GLSL_VERSION, lit_fragment_body);
}

// Passes the normal and position on in eye space, where the camera is the origin, so the position
// doubles as the viewing direction. No texture coordinates are passed, since the fragment stage
// works them out from the reflection.
static const char env_vertex[] = GLSL_VERSION R"(
varying vec3 normal;
varying vec3 viewer;
varying vec4 colour;
void main() {
  normal = normalize(gl_NormalMatrix * gl_Normal);
  vec4 eye = gl_ModelViewMatrix * gl_Vertex;
  viewer = eye.xyz / eye.w;
  colour = gl_Color;
  gl_Position = ftransform();
}
)";

// The environment texture is an angular map: world up at its centre, the
// straight-down direction on the circle of radius 0.5.
static const char env_fragment[] = GLSL_VERSION R"(
uniform sampler2D tex;
uniform mat3 envmat;
varying vec3 normal;
varying vec3 viewer;
varying vec4 colour;
void main() {
  vec3 v = normalize(envmat * reflect(viewer, normalize(normal)));
  vec2 t = normalize(v.xz) * acos(v.y) * 0.15915494309189535;
  gl_FragColor = texture2D(tex, t + 0.5) * colour;
}
)";

// The tangent arrives as texture coordinate set 1, so the drawing code must send it there. Set 0
// is passed on for looking up the normal map.
static const char norm_env_vertex[] = GLSL_VERSION R"(
varying vec3 normal;
varying vec3 tangent;
varying vec3 viewer;
varying vec4 colour;
void main() {
  normal = normalize(gl_NormalMatrix * gl_Normal);
  tangent = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);
  viewer = (gl_ModelViewMatrix * gl_Vertex).xyz;
  colour = gl_Color;
  gl_TexCoord[0] = gl_MultiTexCoord0;
  gl_Position = ftransform();
}
)";

// The tangent is first made perpendicular to the interpolated normal, then both span the frame for
// the normal map. A texel of (0.5, 0.5, 1) unpacks to (0, 0, 1) and leaves the normal as it was. A
// reflection along (1, 0, 0) has acos(v.y) of a quarter turn, which puts it 0.25 from the centre,
// at texture position (0.75, 0.5).
static const char norm_env_fragment[] = GLSL_VERSION R"(
uniform sampler2D tex;
uniform sampler2D nmap;
uniform mat3 envmat;
varying vec3 normal;
varying vec3 tangent;
varying vec3 viewer;
varying vec4 colour;
void main() {
  vec3 n = normalize(normal);
  vec3 t = normalize(tangent - n * dot(n, tangent));
  vec3 b = cross(n, t);
  n = normalize(mat3(t, b, n) * (texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0));
  vec3 v = normalize(envmat * reflect(viewer, n));
  vec2 e = normalize(v.xz) * acos(v.y) * 0.15915494309189535;
  gl_FragColor = texture2D(tex, e + 0.5) * colour;
}
)";

struct ShaderProgram {
  const char *name;
  const char *vertex;
  const char *fragment;
};

// Rows are indexed by the SHADER_ values, so the order must follow that enum; row 0 is empty
// because fixed function has no text. The lit rows point at buffers that stay blank until
// compose_sources has run. The specular variant shares the vertex text of norm_lit because its
// extra map needs no further varyings.
static const ShaderProgram programs[SHADER_SLOTS] = {
    {nullptr, nullptr, nullptr},
    {"lit", lit_vertex, lit_fragment},
    {"env", env_vertex, env_fragment},
    {"norm_lit", norm_lit_vertex, norm_lit_fragment},
    {"norm_env", norm_env_vertex, norm_env_fragment},
    {"norm_spec_lit", norm_lit_vertex, norm_spec_lit_fragment},
};

// Composes first, so the texts can be had without shader_init and without a GL context.
const char *shader_vertex_source(int slot) {
  compose_sources();
  return slot >= 1 && slot < SHADER_SLOTS ? programs[slot].vertex : nullptr;
}
const char *shader_fragment_source(int slot) {
  compose_sources();
  return slot >= 1 && slot < SHADER_SLOTS ? programs[slot].fragment : nullptr;
}
const char *shader_program_name(int slot) {
  return slot >= 1 && slot < SHADER_SLOTS ? programs[slot].name : nullptr;
}

// ---------------------------------------------------------------------------
// Building
// ---------------------------------------------------------------------------

// Compiler and linker messages go to the log only.
static void log_info(GLhandleARB object, const char *what, const char *name) {
  GLint length = 0;
  gl_procs.glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
  // The reported length counts the terminating zero, so 1 or less means there is no message.
  if (length <= 1) return;
  char *text = (char *)malloc((size_t)length + 1);
  if (!text) return;
  GLsizei got = 0;
  gl_procs.glGetInfoLogARB(object, length, &got, text);
  // The buffer is one byte longer than the reported length, so this index stays inside it even if
  // the driver claims to have written more.
  text[got < length ? got : length] = 0;
  if (text[0]) grix_log("%s for %s:\n%s\n", what, name, text);
  free(text);
}

// The null length array tells GL that the source ends at its zero byte. The log is read whatever
// the outcome, because a driver may warn about a shader that compiles.
static int compile(GLhandleARB shader, const char *source, const char *what, const char *name) {
  const GLcharARB *text = source;
  gl_procs.glShaderSourceARB(shader, 1, &text, nullptr);
  gl_procs.glCompileShaderARB(shader);
  log_info(shader, what, name);
  GLint status = 0;
  gl_procs.glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &status);
  return status != 0;
}

// Handles go into the out parameters as soon as they exist. shader_init points these into
// shader_slots, and that is how shader_destroy_all finds a half-built program when a step fails.
// The same call also drops every program built before, so a failure leaves all slots empty.
int shader_build(const char *vertex_source, const char *fragment_source, const char *name,
                 GLhandleARB *program, GLhandleARB *vertex, GLhandleARB *fragment) {
  *vertex = gl_procs.glCreateShaderObjectARB(GL_VERTEX_SHADER_ARB);
  *fragment = gl_procs.glCreateShaderObjectARB(GL_FRAGMENT_SHADER_ARB);
  // Creation yields 0 on failure, and the tests run left to right, so nothing is compiled without
  // both objects and the fragment text is not tried after a bad vertex text.
  if (!*vertex || !*fragment ||
      !compile(*vertex, vertex_source, "vertex shader status", name) ||
      !compile(*fragment, fragment_source, "fragment shader status", name)) {
    shader_destroy_all();
    return 0;
  }
  *program = gl_procs.glCreateProgramObjectARB();
  if (!*program) {
    shader_destroy_all();
    return 0;
  }
  gl_procs.glAttachObjectARB(*program, *vertex);
  gl_procs.glAttachObjectARB(*program, *fragment);
  gl_procs.glLinkProgramARB(*program);
  log_info(*program, "link status", name);
  GLint status = 0;
  gl_procs.glGetObjectParameterivARB(*program, GL_OBJECT_LINK_STATUS_ARB, &status);
  if (!status) {
    shader_destroy_all();
    return 0;
  }
  return 1;
}

// Slots with zero handles cause no GL calls, so this can run on half-filled or empty slots, and
// twice in a row.
void shader_destroy_all(void) {
  for (int i = 0; i < SHADER_SLOTS; i++) {
    ShaderSlot *s = &shader_slots[i];
    // GL keeps a deleted shader alive while it is attached to a program, so the shaders are
    // detached first.
    if (s->program) {
      if (s->vertex) gl_procs.glDetachObjectARB(s->program, s->vertex);
      if (s->fragment) gl_procs.glDetachObjectARB(s->program, s->fragment);
    }
    if (s->vertex) gl_procs.glDeleteObjectARB(s->vertex);
    if (s->fragment) gl_procs.glDeleteObjectARB(s->fragment);
    if (s->program) gl_procs.glDeleteObjectARB(s->program);
    // Cleared so that nothing can bind a deleted program afterwards.
    s->program = s->vertex = s->fragment = 0;
  }
}

// A uniform is set on whichever program is bound, so the slot is bound for the call and fixed
// function is restored after it. Location -1 means the linked program has no such active uniform,
// and it is skipped.
static void set_sampler(int slot, const char *uniform, int unit) {
  shader_use(slot);
  GLint location = gl_procs.glGetUniformLocationARB(shader_slots[slot].program, uniform);
  if (location != -1) gl_procs.glUniform1iARB(location, unit);
  shader_use(SHADER_FIXED);
}

// Needs a current GL context with gl_procs loaded. It is all or nothing: the first program that
// fails to build ends the attempt, and clearing both flags then keeps shader_use and
// shader_set_envmat from calling GL.
int shader_init(void) {
  if (!gl_has_vertex_shader || !gl_has_fragment_shader) return 0;
  compose_sources();
  // The old handles are forgotten here, not deleted, so live programs have to go through
  // shader_destroy_all beforehand. The cached locations are reset with them because a location
  // belongs to one linked program.
  memset(shader_slots, 0, sizeof shader_slots);
  for (int i = 0; i < SHADER_SLOTS; i++) envmat_location[i] = -1;
  for (int slot = SHADER_LIT; slot < SHADER_SLOTS; slot++) {
    ShaderSlot *s = &shader_slots[slot];
    if (!shader_build(programs[slot].vertex, programs[slot].fragment, programs[slot].name,
                      &s->program, &s->vertex, &s->fragment)) {
      // Fixed function for the rest of the run.
      gl_has_fragment_shader = 0;
      gl_has_vertex_shader = 0;
      memset(shader_slots, 0, sizeof shader_slots);
      return 0;
    }
  }
  // Only the extra maps need a unit. Uniforms are 0 after linking, so "tex" already reads unit 0,
  // and the drawing code must bind normal maps to unit 1 and specular maps to unit 2.
  set_sampler(SHADER_NORM_LIT, "nmap", 1);
  set_sampler(SHADER_NORM_ENV, "nmap", 1);
  set_sampler(SHADER_NORM_SPEC_LIT, "nmap", 1);
  set_sampler(SHADER_NORM_SPEC_LIT, "smap", 2);
  return 1;
}

// Skipping a bind relies on shader_current matching GL, so programs must be switched through here
// and not by calling GL directly.
void shader_use(int slot) {
  if (slot < 0 || slot >= SHADER_SLOTS || slot == shader_current) return;
  shader_current = slot;
  // Without programs every slot is fixed function; a driver without shader
  // objects must not be called at all.
  if (gl_has_fragment_shader && gl_procs.glUseProgramObjectARB)
    gl_procs.glUseProgramObjectARB(shader_slots[slot].program);
  // Counts real switches only, and does so without programs too, so the statistic means the same
  // on either path.
  shader_changes++;
}

void shader_set_envmat(const float m[9]) {
  // Without programs there is nothing to upload, but the caller still ends
  // on fixed function as it would with them.
  if (!gl_has_fragment_shader) {
    shader_use(SHADER_FIXED);
    return;
  }
  // GL reads matrices column by column and the upload asks for no transpose, so it is done here:
  // m[1], row 0 and column 1, moves to t[3], the top of the second column.
  float t[9] = {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
  static const int slots[2] = {SHADER_ENV, SHADER_NORM_ENV};
  // Each program keeps its own copy of the uniform, so both are bound and given the matrix in
  // turn.
  for (int slot : slots) {
    if (!shader_slots[slot].program) continue;
    shader_use(slot);
    // Looked up on first use and kept until shader_init runs again. If the program has no such
    // uniform the value stays -1, which GL ignores on upload.
    if (envmat_location[slot] == -1)
      envmat_location[slot] =
          gl_procs.glGetUniformLocationARB(shader_slots[slot].program, "envmat");
    gl_procs.glUniformMatrix3fvARB(envmat_location[slot], 1, GL_FALSE, t);
  }
  shader_use(SHADER_FIXED);
}
