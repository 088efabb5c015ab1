// The OpenGL extension layer: what the driver offers, probed once after the
// window opens, and the extension entry points the renderer calls.
//
// Availability comes from the flags only; an entry point being non-null says
// nothing about support. The start-up settings may clear flags after the
// probe ("ground_mipmaps", "use_fbo", "use_shader") but never set them.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

extern const char *gl_vendor;
extern const char *gl_renderer;
extern const char *gl_version;
extern const char *gl_extensions;

extern int gl_has_multitexture;
extern int gl_has_vertex_shader;
extern int gl_has_fragment_shader;  // the switch: shader programs are in use
extern int gl_has_generate_mipmap;
extern int gl_has_fbo;
extern int gl_texture_units;  // 1 until probed and without multitexture

enum { GL_PROC_COUNT = 136 };

// Every entry point of the five extensions is fetched, whatever the flags
// say; the ones the program calls have typed members.
struct GlProcs {
  PFNGLACTIVETEXTUREARBPROC glActiveTextureARB;
  PFNGLCLIENTACTIVETEXTUREARBPROC glClientActiveTextureARB;
  PFNGLMULTITEXCOORD3FVARBPROC glMultiTexCoord3fvARB;

  PFNGLGENFRAMEBUFFERSEXTPROC glGenFramebuffersEXT;
  PFNGLBINDFRAMEBUFFEREXTPROC glBindFramebufferEXT;
  PFNGLFRAMEBUFFERTEXTURE2DEXTPROC glFramebufferTexture2DEXT;
  PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC glCheckFramebufferStatusEXT;
  PFNGLDELETEFRAMEBUFFERSEXTPROC glDeleteFramebuffersEXT;
  PFNGLGENERATEMIPMAPEXTPROC glGenerateMipmapEXT;

  PFNGLCREATESHADEROBJECTARBPROC glCreateShaderObjectARB;
  PFNGLSHADERSOURCEARBPROC glShaderSourceARB;
  PFNGLCOMPILESHADERARBPROC glCompileShaderARB;
  PFNGLCREATEPROGRAMOBJECTARBPROC glCreateProgramObjectARB;
  PFNGLATTACHOBJECTARBPROC glAttachObjectARB;
  PFNGLLINKPROGRAMARBPROC glLinkProgramARB;
  PFNGLUSEPROGRAMOBJECTARBPROC glUseProgramObjectARB;
  PFNGLDETACHOBJECTARBPROC glDetachObjectARB;
  PFNGLDELETEOBJECTARBPROC glDeleteObjectARB;
  PFNGLGETOBJECTPARAMETERIVARBPROC glGetObjectParameterivARB;
  PFNGLGETINFOLOGARBPROC glGetInfoLogARB;
  PFNGLGETUNIFORMLOCATIONARBPROC glGetUniformLocationARB;
  PFNGLUNIFORM1IARBPROC glUniform1iARB;
  PFNGLUNIFORMMATRIX3FVARBPROC glUniformMatrix3fvARB;

  // All fetched entry points, in the order of gl_proc_name.
  void *all[GL_PROC_COUNT];
};

extern GlProcs gl_procs;

// Fills the strings, flags and entry points; needs a current context.
void gl_init_extensions(void);

// Whole-word search of `name` in an extension string: an occurrence counts
// only at the start or after a space, and followed by a space or the end.
int gl_extension_present(const char *extensions, const char *name);

// Name of entry point i (0..GL_PROC_COUNT-1), or nullptr.
const char *gl_proc_name(int i);
