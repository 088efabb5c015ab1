// Bitmap fonts whose glyph grid is read from marker pixels in the image
// itself, text measured and drawn in OpenGL, and digits rendered into RGBA
// buffers (the number plates).
#pragma once

#include <cstdint>

// Texture coordinates in 0..1; top lies above bottom in the image.
struct FontGlyph {
  float left;
  float top;
  float right;
  float bottom;
};

enum {
  FONT_GLYPHS = 256,
};

struct Font {
  int32_t texture;        // GL texture id, 0 = none
  unsigned char *pixels;  // RGBA with its mip chain, or NULL
  int32_t width;
  int32_t height;
  FontGlyph glyphs[FONT_GLYPHS];
  // Glyph width over its band's height: the pen step in glyph heights.
  float advance[FONT_GLYPHS];
};

extern Font font_text;
extern Font font_numbers;
extern Font font_numbers_condensed;

// Loads one font image and finds its cells; the font keeps the pixels.
void font_load(Font *font, const char *name, const char *charset);
// Finds the cells of an RGBA image (level 0 of a buffer with room for its
// chain), clears the markers and builds the chain; the font takes the
// buffer. font_load's work once the image is decoded.
void font_build(Font *font, unsigned char *pixels, int width, int height,
                const char *charset);
void font_free(Font *font);
void font_init(void);

float text_width(const char *text);
void text_draw(float r, float g, float b, float a, const char *text);
void text_draw_white(const char *text);
void text_draw_shadow(float r, float g, float b, float a, const char *text);
void text_draw_shadow_white(const char *text);
// Renders the text centred into an RGBA buffer (rows top first) with the
// digit fonts, switching to the condensed digits when the wide ones would
// run far past the edges.
void text_render_image(unsigned char *pixels, int width, int height, float r, float g,
                       float b, float a, const char *text);
