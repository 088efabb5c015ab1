// Glyph rasterising for the builder: FreeType over the DejaVu outlines,
// giving coverage bitmaps, advances and text drawn into coverage layers.
// Used at build time only; the game reads the finished images.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

#include "tools/databuild/canvas.h"

// One face at one size. Each builder job opens its own, since FreeType
// objects are not shared between threads.
struct GlyphFace {
  FT_Library library;
  FT_Face face;
  int pixel_size;
  float ascender;   // pixels above the baseline
  float descender;  // pixels below the baseline (positive)
};

struct GlyphBitmap {
  int width;
  int rows;
  int left;     // from the pen to the bitmap's first column
  int top;      // from the baseline up to the bitmap's first row
  int advance;  // pen step in whole pixels
  std::vector<unsigned char> coverage;
};

// The DejaVu file of that name ("DejaVuSans-Bold.ttf"), at pixel_size high
// and width_scale times as wide. Ends the builder with a message when the
// font cannot be read.
GlyphFace glyph_face_open(const char *file_name, int pixel_size, float width_scale);
void glyph_face_close(GlyphFace *face);

GlyphBitmap glyph_render(GlyphFace *face, unsigned char code);
// Sum of the advances, in pixels.
int glyph_text_width(GlyphFace *face, const std::string &text);
// Draws text into a layer (coverage added, clamped) with the pen starting at
// (x, baseline).
void glyph_draw_text(Layer *layer, GlyphFace *face, const std::string &text, int x,
                     int baseline);
// Text centred on (cx, cy) painted straight onto a canvas, the optical
// centre taken between the baseline and the top of the digits.
void glyph_paint_centred(Canvas *canvas, GlyphFace *face, const std::string &text, float cx,
                         float cy, Colour colour);
