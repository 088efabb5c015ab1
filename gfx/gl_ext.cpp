// OpenGL extension probe and entry points.
#include "gfx/gl_ext.h"

#include <cstring>

#include "platform/grix.h"

// Printable even before gl_init_extensions has run, so a reader needs no null check.
const char *gl_vendor = "NULL";
const char *gl_renderer = "NULL";
const char *gl_version = "NULL";
const char *gl_extensions = "NULL";

// All zero until gl_init_extensions runs. For multitexture, shaders and frame-buffer objects, a
// set flag then means that the driver names the extension and also supplied the entry points bound
// below.
int gl_has_multitexture;
int gl_has_vertex_shader;
int gl_has_fragment_shader;
int gl_has_generate_mipmap;
int gl_has_fbo;
// Stays at 1 or more, so code that loops over the units always has one.
int gl_texture_units = 1;

// The array all holds the address of every entry in proc_names, in the same order; the named
// members are typed copies of the ones bound in gl_init_extensions.
GlProcs gl_procs;

// Multitexture, frame-buffer objects, shader objects, vertex shaders.
static const char *const proc_names[] = {
    "glActiveTextureARB", "glClientActiveTextureARB",
    "glMultiTexCoord1dARB", "glMultiTexCoord1dvARB", "glMultiTexCoord1fARB",
    "glMultiTexCoord1fvARB", "glMultiTexCoord1iARB", "glMultiTexCoord1ivARB",
    "glMultiTexCoord1sARB", "glMultiTexCoord1svARB", "glMultiTexCoord2dARB",
    "glMultiTexCoord2dvARB", "glMultiTexCoord2fARB", "glMultiTexCoord2fvARB",
    "glMultiTexCoord2iARB", "glMultiTexCoord2ivARB", "glMultiTexCoord2sARB",
    "glMultiTexCoord2svARB", "glMultiTexCoord3dARB", "glMultiTexCoord3dvARB",
    "glMultiTexCoord3fARB", "glMultiTexCoord3fvARB", "glMultiTexCoord3iARB",
    "glMultiTexCoord3ivARB", "glMultiTexCoord3sARB", "glMultiTexCoord3svARB",
    "glMultiTexCoord4dARB", "glMultiTexCoord4dvARB", "glMultiTexCoord4fARB",
    "glMultiTexCoord4fvARB", "glMultiTexCoord4iARB", "glMultiTexCoord4ivARB",
    "glMultiTexCoord4sARB", "glMultiTexCoord4svARB",

    "glIsRenderbufferEXT", "glBindRenderbufferEXT", "glDeleteRenderbuffersEXT",
    "glGenRenderbuffersEXT", "glRenderbufferStorageEXT", "glGetRenderbufferParameterivEXT",
    "glIsFramebufferEXT", "glBindFramebufferEXT", "glDeleteFramebuffersEXT",
    "glGenFramebuffersEXT", "glCheckFramebufferStatusEXT", "glFramebufferTexture1DEXT",
    "glFramebufferTexture2DEXT", "glFramebufferTexture3DEXT", "glFramebufferRenderbufferEXT",
    "glGetFramebufferAttachmentParameterivEXT", "glGenerateMipmapEXT",

    "glDeleteObjectARB", "glGetHandleARB", "glDetachObjectARB", "glCreateShaderObjectARB",
    "glShaderSourceARB", "glCompileShaderARB", "glCreateProgramObjectARB",
    "glAttachObjectARB", "glLinkProgramARB", "glUseProgramObjectARB",
    "glValidateProgramARB",
    "glUniform1fARB", "glUniform2fARB", "glUniform3fARB", "glUniform4fARB",
    "glUniform1iARB", "glUniform2iARB", "glUniform3iARB", "glUniform4iARB",
    "glUniform1fvARB", "glUniform2fvARB", "glUniform3fvARB", "glUniform4fvARB",
    "glUniform1ivARB", "glUniform2ivARB", "glUniform3ivARB", "glUniform4ivARB",
    "glUniformMatrix2fvARB", "glUniformMatrix3fvARB", "glUniformMatrix4fvARB",
    "glGetObjectParameterfvARB", "glGetObjectParameterivARB", "glGetInfoLogARB",
    "glGetAttachedObjectsARB", "glGetUniformLocationARB", "glGetActiveUniformARB",
    "glGetUniformfvARB", "glGetUniformivARB", "glGetShaderSourceARB",

    "glVertexAttrib1dARB", "glVertexAttrib1dvARB", "glVertexAttrib1fARB",
    "glVertexAttrib1fvARB", "glVertexAttrib1sARB", "glVertexAttrib1svARB",
    "glVertexAttrib2dARB", "glVertexAttrib2dvARB", "glVertexAttrib2fARB",
    "glVertexAttrib2fvARB", "glVertexAttrib2sARB", "glVertexAttrib2svARB",
    "glVertexAttrib3dARB", "glVertexAttrib3dvARB", "glVertexAttrib3fARB",
    "glVertexAttrib3fvARB", "glVertexAttrib3sARB", "glVertexAttrib3svARB",
    "glVertexAttrib4NbvARB", "glVertexAttrib4NivARB", "glVertexAttrib4NsvARB",
    "glVertexAttrib4NubARB", "glVertexAttrib4NubvARB", "glVertexAttrib4NuivARB",
    "glVertexAttrib4NusvARB", "glVertexAttrib4bvARB", "glVertexAttrib4dARB",
    "glVertexAttrib4dvARB", "glVertexAttrib4fARB", "glVertexAttrib4fvARB",
    "glVertexAttrib4ivARB", "glVertexAttrib4sARB", "glVertexAttrib4svARB",
    "glVertexAttrib4ubvARB", "glVertexAttrib4uivARB", "glVertexAttrib4usvARB",
    "glVertexAttribPointerARB", "glEnableVertexAttribArrayARB",
    "glDisableVertexAttribArrayARB", "glBindAttribLocationARB", "glGetActiveAttribARB",
    "glGetAttribLocationARB", "glGetVertexAttribdvARB", "glGetVertexAttribfvARB",
    "glGetVertexAttribivARB", "glGetVertexAttribPointervARB",
};
// The table and gl_procs.all are walked with the same index, so adding or removing a name without
// changing GL_PROC_COUNT must stop the build.
static_assert(sizeof proc_names / sizeof proc_names[0] == GL_PROC_COUNT);

// Gives the name that belongs to gl_procs.all[i], or nullptr outside the table.
const char *gl_proc_name(int i) {
  if (i < 0 || i >= GL_PROC_COUNT) return nullptr;
  return proc_names[i];
}

// Looks for a whole word in the space-separated list. An empty name would match anywhere and a
// name with a space could match across two words, so both count as absent, as does a null list.
int gl_extension_present(const char *extensions, const char *name) {
  if (!extensions || !name || !*name || strchr(name, ' ')) return 0;
  size_t length = strlen(name);
  // A rejected match moves the search on by one character. Looking for "GL_EXT_texture" in
  // "GL_EXT_texture3D GL_EXT_texture", the first hit fails on the '3' and the second is accepted.
  for (const char *p = extensions; (p = strstr(p, name)) != nullptr; p++) {
    // A longer word that merely begins or ends with the name does not count.
    int starts = p == extensions || p[-1] == ' ';
    int ends = p[length] == ' ' || p[length] == 0;
    if (starts && ends) return 1;
  }
  return 0;
}

// glGetString returns null on an error, for example when no context is current; the text "NULL"
// takes its place.
static const char *gl_string(GLenum which) {
  const char *s = (const char *)glGetString(which);
  return s ? s : "NULL";
}

// Searches by name, so the order of proc_names is free to change. It reads gl_procs.all, which
// must be filled first, and a name not in the table gives nullptr.
static void *proc(const char *name) {
  for (int i = 0; i < GL_PROC_COUNT; i++)
    if (strcmp(proc_names[i], name) == 0) return gl_procs.all[i];
  return nullptr;
}

// Needs a current GL context, since both the strings and the entry points come from the driver.
// The order matters: the extension list sets the flags, then the addresses are fetched and bound,
// and at the end a flag is withdrawn where an address is lacking. The strings are the driver's own
// and are not copied.
void gl_init_extensions(void) {
  gl_vendor = gl_string(GL_VENDOR);
  gl_renderer = gl_string(GL_RENDERER);
  gl_version = gl_string(GL_VERSION);
  // The raw pointer is kept for the tests below, so that a null list reads as no extensions at
  // all.
  const char *extensions = (const char *)glGetString(GL_EXTENSIONS);
  gl_extensions = extensions ? extensions : "NULL";

  // No entry point is checked for this one, so the extension list alone decides it.
  gl_has_generate_mipmap = gl_extension_present(extensions, "GL_SGIS_generate_mipmap");
  gl_has_fbo = gl_extension_present(extensions, "GL_EXT_framebuffer_object");
  gl_has_multitexture = gl_extension_present(extensions, "GL_ARB_multitexture");
  gl_has_fragment_shader = gl_extension_present(extensions, "GL_ARB_fragment_shader");
  gl_has_vertex_shader = gl_extension_present(extensions, "GL_ARB_vertex_shader");

  gl_texture_units = 1;
  if (gl_has_multitexture) {
    // The query belongs to the multitexture extension, so it is made only when that is present. If
    // it fails, the variable keeps its 1.
    GLint units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    gl_texture_units = units > 0 ? units : 1;
    grix_log("%d texture units\n", gl_texture_units);
  }

  // Every address is fetched, whatever the flags say. Some platforms return an address even for a
  // function the driver does not support, so a non-null pointer does not replace the extension
  // test.
  for (int i = 0; i < GL_PROC_COUNT; i++) gl_procs.all[i] = grix_gl_proc_address(proc_names[i]);

// Uses the member's name twice, as the field to set and as the text to look up, and casts to the
// field's own type. A member whose name is not in proc_names ends up null, which switches its
// feature off in the checks below.
#define GL_PROC_BIND(member) gl_procs.member = (decltype(gl_procs.member))proc(#member)
  GL_PROC_BIND(glActiveTextureARB);
  GL_PROC_BIND(glClientActiveTextureARB);
  GL_PROC_BIND(glMultiTexCoord3fvARB);
  GL_PROC_BIND(glGenFramebuffersEXT);
  GL_PROC_BIND(glBindFramebufferEXT);
  GL_PROC_BIND(glFramebufferTexture2DEXT);
  GL_PROC_BIND(glCheckFramebufferStatusEXT);
  GL_PROC_BIND(glDeleteFramebuffersEXT);
  GL_PROC_BIND(glGenerateMipmapEXT);
  GL_PROC_BIND(glCreateShaderObjectARB);
  GL_PROC_BIND(glShaderSourceARB);
  GL_PROC_BIND(glCompileShaderARB);
  GL_PROC_BIND(glCreateProgramObjectARB);
  GL_PROC_BIND(glAttachObjectARB);
  GL_PROC_BIND(glLinkProgramARB);
  GL_PROC_BIND(glUseProgramObjectARB);
  GL_PROC_BIND(glDetachObjectARB);
  GL_PROC_BIND(glDeleteObjectARB);
  GL_PROC_BIND(glGetObjectParameterivARB);
  GL_PROC_BIND(glGetInfoLogARB);
  GL_PROC_BIND(glGetUniformLocationARB);
  GL_PROC_BIND(glUniform1iARB);
  GL_PROC_BIND(glUniformMatrix3fvARB);
#undef GL_PROC_BIND

  // A driver that names an extension but lacks an entry point the program
  // calls would crash at the first use; treat the extension as absent.
  if (!gl_procs.glActiveTextureARB || !gl_procs.glClientActiveTextureARB ||
      !gl_procs.glMultiTexCoord3fvARB) {
    // The unit count goes back to 1 along with the flag, so the two never disagree.
    gl_has_multitexture = 0;
    gl_texture_units = 1;
  }
  // glGenerateMipmapEXT is part of the frame-buffer object extension, so it is required here and
  // has no bearing on gl_has_generate_mipmap.
  if (!gl_procs.glGenFramebuffersEXT || !gl_procs.glBindFramebufferEXT ||
      !gl_procs.glFramebufferTexture2DEXT || !gl_procs.glCheckFramebufferStatusEXT ||
      !gl_procs.glDeleteFramebuffersEXT || !gl_procs.glGenerateMipmapEXT)
    gl_has_fbo = 0;
  if (!gl_procs.glCreateShaderObjectARB || !gl_procs.glShaderSourceARB ||
      !gl_procs.glCompileShaderARB || !gl_procs.glCreateProgramObjectARB ||
      !gl_procs.glAttachObjectARB || !gl_procs.glLinkProgramARB ||
      !gl_procs.glUseProgramObjectARB || !gl_procs.glDetachObjectARB ||
      !gl_procs.glDeleteObjectARB || !gl_procs.glGetObjectParameterivARB ||
      !gl_procs.glGetInfoLogARB || !gl_procs.glGetUniformLocationARB ||
      !gl_procs.glUniform1iARB || !gl_procs.glUniformMatrix3fvARB) {
    // Both kinds of shader are created, compiled and linked through these same calls, so one
    // missing entry point rules out both.
    gl_has_vertex_shader = 0;
    gl_has_fragment_shader = 0;
  }
}
