// Fonts and text.
//
// A font image marks its own grid: pixel (0, 0) holds the marker colour,
// marker pixels down column 0 start bands, marker pixels along a band's top
// row end its cells. Artists can redraw a font at any size without a table.
#include "gfx/font.h"

#include <GL/gl.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "gfx/image.h"
#include "gfx/texture.h"

Font font_text;
Font font_numbers;
Font font_numbers_condensed;

// Tab stops are every eight spaces.
static const float TAB_SPACES = 8.0f;
// In glyph heights, the unit of all drawn text here.
static const float SHADOW_OFFSET = 1.0f / 16.0f;
// The pen step, in glyph heights, for a character the font has no cell for.
static const float UNKNOWN_ADVANCE = 2.0f / 3.0f;

static void font_reset(Font *font);
static int font_is_marker(const unsigned char *pixels, int width, int x, int y,
                          const unsigned char *marker);
static int font_next_column(const unsigned char *pixels, int width, int row, int after,
                            const unsigned char *marker);
static int font_next_row(const unsigned char *pixels, int width, int height, int after,
                         const unsigned char *marker);
static float text_tab(float x, float space);
static int text_measure(const Font *font, const char *text, int *height);
static void text_blend_glyph(unsigned char *pixels, int width, int height, const Font *font,
                             int c, int pen_x, int pen_y, const float colour[3], float a);

// Resetting first means a missing image leaves an empty font that can still be used: text_draw
// then draws nothing and text_width counts 2/3 for each printed character.
void font_load(Font *font, const char *name, const char *charset) {
  font_reset(font);
  unsigned char *pixels = NULL;
  int width = 0, height = 0;
  if (!image_load_rgba(name, &pixels, &width, &height)) return;
  font_build(font, pixels, width, height, charset);
}

// Takes the buffer even when it rejects the image, in which case it frees it. The charset and the
// cells are walked together, left to right and band by band, so the order of the charset must
// match the order of the drawn glyphs.
void font_build(Font *font, unsigned char *pixels, int width, int height,
                const char *charset) {
  font_reset(font);
  if (!pixels || width < 1 || height < 1) {
    free(pixels);
    return;
  }
  unsigned char marker[4];
  // Kept as a copy, because the pixel itself is cleared further down.
  memcpy(marker, pixels, 4);

  int left = 0, top = 0;
  int next_x = font_next_column(pixels, width, 0, 0, marker);
  int next_y = font_next_row(pixels, width, height, 0, marker);
  for (const unsigned char *c = (const unsigned char *)charset; *c; c++) {
    // No marker is left in this band, so the strip behind the last marker is not a cell and the
    // character moves to the next band. After the last band the walk returns to the first.
    if (next_x == width) {
      top = next_y < height ? next_y : 0;
      left = 0;
      next_x = font_next_column(pixels, width, top, 0, marker);
      next_y = font_next_row(pixels, width, height, top, marker);
    }
    FontGlyph *glyph = &font->glyphs[*c];
    // Take a 64-pixel wide image with markers at columns 0, 10 and 18 and a band 16 high. The
    // first character spans 0 to 10/64 with advance 10/16 = 0.625, the second 10/64 to 18/64 with
    // advance 8/16 = 0.5.
    glyph->left = (float)left / (float)width;
    glyph->top = (float)top / (float)height;
    glyph->right = (float)next_x / (float)width;
    glyph->bottom = (float)next_y / (float)height;
    font->advance[*c] = (float)(next_x - left) / (float)(next_y - top);
    left = next_x;
    next_x = font_next_column(pixels, width, top, next_x, marker);
  }
  // Space has no cell in the charsets font_init passes, so it borrows the hyphen's step. The digit
  // fonts have no hyphen either, and there both stay at 2/3.
  font->advance[' '] = font->advance['-'];

  // The markers must not show: clear them in every band's top row. Pixel
  // (0, 0) is the marker we compare with, so it goes last.
  for (int y = 0; y < height; y = font_next_row(pixels, width, height, y, marker)) {
    for (int x = 0; x < width; x++) {
      if ((x != 0 || y != 0) && font_is_marker(pixels, width, x, y, marker)) {
        unsigned char *p = pixels + 4 * ((size_t)y * width + x);
        // White with zero alpha, so the marker colour does not bleed into neighbouring glyphs when
        // the image is filtered or reduced.
        p[0] = p[1] = p[2] = 255;
        p[3] = 0;
      }
    }
  }
  pixels[0] = pixels[1] = pixels[2] = 255;
  pixels[3] = 0;

  // Has to follow the clearing, since the smaller levels are computed from this one.
  image_mip_chain_rgba(pixels, width, height);
  font->pixels = pixels;
  font->width = width;
  font->height = height;
}

// Needs the GL context current when the font has a texture. The reset at the end makes a second
// call harmless.
void font_free(Font *font) {
  if (font->texture) {
    GLuint id = (GLuint)font->texture;
    glDeleteTextures(1, &id);
  }
  free(font->pixels);
  font_reset(font);
}

void font_init(void) {
  // '!' to '~' is 94 characters, codes 33 to 126, plus the final zero.
  char printable[95];
  for (int i = 0; i < 94; i++) printable[i] = (char)('!' + i);
  printable[94] = 0;
  font_load(&font_text, "@font.png", printable);
  font_load(&font_numbers, "@numbers.png", "0123456789");
  font_load(&font_numbers_condensed, "@numbers-condensed.png", "0123456789");
  if (font_text.pixels) {
    font_text.texture = texture_create_image(font_text.pixels, font_text.width,
                                             font_text.height, 4);
    // Text is drawn from the GL copy, while the digit fonts keep their pixels because
    // text_render_image reads them in memory.
    free(font_text.pixels);
    font_text.pixels = NULL;
  }
}

// Uses the advances alone, so it works without a texture. A line break sets the pen back to 0, so
// a text of several lines gives the width of its last line.
float text_width(const char *text) {
  const float *advance = font_text.advance;
  float x = 0.0f;
  for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
    if (*c == '\t') {
      x = text_tab(x, advance[' ']);
    } else if (*c == '\n' || *c == '\r') {
      x = 0.0f;
    } else {
      x += advance[*c];
    }
  }
  return x;
}

// One unit is one glyph height and the first line stands on y = 0, so the caller's matrix sets
// size and place. Blending, texturing, the bound texture and the colour stay as set here.
void text_draw(float r, float g, float b, float a, const char *text) {
  const Font *font = &font_text;
  if (!font->texture) return;
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glBindTexture(GL_TEXTURE_2D, (GLuint)font->texture);
  glColor4f(r, g, b, a);
  glBegin(GL_QUADS);
  float x = 0.0f, y = 0.0f;
  for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
    if (*c == '\t') {
      x = text_tab(x, font->advance[' ']);
    } else if (*c == '\n') {
      y -= 1.0f;
      x = 0.0f;
    } else if (*c == '\r') {
      x = 0.0f;
    } else if (*c == ' ') {
      x += font->advance[' '];
    } else {
      // A character without a cell has all-zero coordinates, so its quad samples just the cleared
      // corner of the image while the pen still moves on.
      const FontGlyph *glyph = &font->glyphs[*c];
      float step = font->advance[*c];
      glTexCoord2f(glyph->left, glyph->top);
      glVertex2f(x, y + 1.0f);
      glTexCoord2f(glyph->left, glyph->bottom);
      glVertex2f(x, y);
      glTexCoord2f(glyph->right, glyph->bottom);
      glVertex2f(x + step, y);
      glTexCoord2f(glyph->right, glyph->top);
      glVertex2f(x + step, y + 1.0f);
      x += step;
    }
  }
  glEnd();
}

void text_draw_white(const char *text) { text_draw(1.0f, 1.0f, 1.0f, 1.0f, text); }

// The shadow is drawn first so that the text covers it, 1/16 of a glyph height to the right and
// down, at half the alpha.
void text_draw_shadow(float r, float g, float b, float a, const char *text) {
  glPushMatrix();
  glTranslatef(SHADOW_OFFSET, -SHADOW_OFFSET, 0.0f);
  text_draw(0.0f, 0.0f, 0.0f, a * 0.5f, text);
  glPopMatrix();
  text_draw(r, g, b, a, text);
}

void text_draw_shadow_white(const char *text) { text_draw_shadow(1.0f, 1.0f, 1.0f, 1.0f, text); }

void text_render_image(unsigned char *pixels, int width, int height, float r, float g,
                       float b, float a, const char *text) {
  const Font *font = &font_numbers;
  if (!font->pixels) return;
  int text_height = 0;
  int text_w = text_measure(font, text, &text_height);
  // A buffer 128 pixels wide accepts up to 144 pixels of wide digits; from 145 on the condensed
  // ones take over if they were loaded.
  if (text_w > width * 9 / 8 && font_numbers_condensed.pixels) {
    font = &font_numbers_condensed;
    text_w = text_measure(font, text, &text_height);
  }
  const float colour[3] = {r, g, b};
  // Negative when the text is wider than the buffer: 144 pixels in 128 start at -8, and
  // text_blend_glyph crops both ends.
  int pen_x = width / 2 - text_w / 2;
  int pen_y = height / 2 - text_height / 2;
  for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
    // A character outside the digits has an empty cell, so it draws nothing and leaves the pen
    // where it is.
    const FontGlyph *glyph = &font->glyphs[*c];
    int sx = (int)(glyph->left * (float)font->width);
    int glyph_w = (int)(glyph->right * (float)font->width) - sx;
    text_blend_glyph(pixels, width, height, font, *c, pen_x, pen_y, colour, a);
    pen_x += glyph_w;
  }
}

// Forgets the texture and the pixels without releasing them, so a font that holds either must go
// through font_free first.
static void font_reset(Font *font) {
  font->texture = 0;
  font->pixels = NULL;
  font->width = 0;
  font->height = 0;
  memset(font->glyphs, 0, sizeof font->glyphs);
  for (int i = 0; i < FONT_GLYPHS; i++) font->advance[i] = UNKNOWN_ADVANCE;
}

static int font_is_marker(const unsigned char *pixels, int width, int x, int y,
                          const unsigned char *marker) {
  // All four bytes count, so the marker's colour with a different alpha is no marker.
  return memcmp(pixels + 4 * ((size_t)y * width + x), marker, 4) == 0;
}

// The first marker column after `after` in `row` (width when none).
static int font_next_column(const unsigned char *pixels, int width, int row, int after,
                            const unsigned char *marker) {
  for (int x = after + 1; x < width; x++) {
    if (font_is_marker(pixels, width, x, row, marker)) return x;
  }
  return width;
}

// The first marker row after `after` in column 0 (height when none).
static int font_next_row(const unsigned char *pixels, int width, int height, int after,
                         const unsigned char *marker) {
  for (int y = after + 1; y < height; y++) {
    if (font_is_marker(pixels, width, 0, y, marker)) return y;
  }
  return height;
}

// Goes to the next stop even from exactly on one: with a space of 0.5 the stops are 4 apart, so 3
// goes to 4 and 4 goes to 8. A zero space width would divide by zero, so x is returned as it is.
static float text_tab(float x, float space) {
  float stop = TAB_SPACES * space;
  if (stop <= 0.0f) return x;
  return stop * (floorf(x / stop) + 1.0f);
}

// Pixel width of the text in a digit font; `height` gets the tallest glyph.
static int text_measure(const Font *font, const char *text, int *height) {
  int total = 0;
  *height = 0;
  for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
    const FontGlyph *glyph = &font->glyphs[*c];
    int sx = (int)(glyph->left * (float)font->width);
    int sy = (int)(glyph->top * (float)font->height);
    int w = (int)(glyph->right * (float)font->width) - sx;
    int h = (int)(glyph->bottom * (float)font->height) - sy;
    total += w;
    if (h > *height) *height = h;
  }
  return total;
}

// Truncates a blended value; colours or alphas above 1 saturate instead of
// wrapping.
static unsigned char text_byte(float value) {
  if (value >= 255.0f) return 255;
  if (value <= 0.0f) return 0;
  return (unsigned char)value;
}

static void text_blend_glyph(unsigned char *pixels, int width, int height, const Font *font,
                             int c, int pen_x, int pen_y, const float colour[3], float a) {
  const FontGlyph *glyph = &font->glyphs[c];
  int sx = (int)(glyph->left * (float)font->width);
  int sy = (int)(glyph->top * (float)font->height);
  int w = (int)(glyph->right * (float)font->width) - sx;
  int h = (int)(glyph->bottom * (float)font->height) - sy;
  for (int y = 0; y < h; y++) {
    int dy = pen_y + y, fy = sy + y;
    if (dy < 0 || dy >= height || fy < 0 || fy >= font->height) continue;
    for (int x = 0; x < w; x++) {
      int dx = pen_x + x, fx = sx + x;
      if (dx < 0 || dx >= width || fx < 0 || fx >= font->width) continue;
      const unsigned char *src = font->pixels + 4 * ((size_t)fy * font->width + fx);
      unsigned char *dst = pixels + 4 * ((size_t)dy * width + dx);
      float alpha = (float)src[3] / 255.0f * a;
      for (int k = 0; k < 3; k++) {
        dst[k] = text_byte(255.0f * ((float)src[k] / 255.0f * colour[k] * alpha +
                                     (float)dst[k] / 255.0f * (1.0f - alpha)));
      }
      // Alpha is weighted like the colours, as text_draw's blend function does it. At alpha 0.5
      // over an opaque pixel this gives 255 * (0.25 + 0.5) = 191.25, stored as 191.
      dst[3] = text_byte(255.0f * (alpha * alpha + (float)dst[3] / 255.0f * (1.0f - alpha)));
    }
  }
}
