/*
 * Opens a font face, turns its characters into 8-bit coverage bitmaps, and adds them to layers or
 * paints them on a canvas. Each character is loaded and rendered afresh at every use, both when
 * text is measured and when it is drawn. Both passes sum the same whole-pixel advances, so a
 * measured width matches the drawn pen travel. A face has to be opened before these calls and
 * closed once after them.
 */
#include "tools/databuild/glyphs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#ifndef DATABUILD_FONT_DIR
#define DATABUILD_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

GlyphFace glyph_face_open(const char *file_name, int pixel_size, float width_scale) {
  GlyphFace face{};
  std::string path = std::string(DATABUILD_FONT_DIR) + "/" + file_name;
  if (FT_Init_FreeType(&face.library) != 0 ||
      FT_New_Face(face.library, path.c_str(), 0, &face.face) != 0) {
    std::fprintf(stderr, "rutvale_databuild: can't read the font %s\n", path.c_str());
    std::exit(1);
  }
  // Width and height are set apart, which condenses the letters: 92 pixels at a scale of 0.92
  // gives lround(84.64) = 85 wide.
  int width = static_cast<int>(std::lround(pixel_size * width_scale));
  FT_Set_Pixel_Sizes(face.face, static_cast<FT_UInt>(width), static_cast<FT_UInt>(pixel_size));
  face.pixel_size = pixel_size;
  // FreeType metrics count 64 units to the pixel, and its descender is negative below the
  // baseline, hence the sign change.
  face.ascender = face.face->size->metrics.ascender / 64.0f;
  face.descender = -face.face->size->metrics.descender / 64.0f;
  return face;
}

void glyph_face_close(GlyphFace *face) {
  // The face goes first, because closing the library destroys the faces it still owns.
  FT_Done_Face(face->face);
  FT_Done_FreeType(face->library);
}

GlyphBitmap glyph_render(GlyphFace *face, unsigned char code) {
  GlyphBitmap glyph{};
  FT_UInt index = FT_Get_Char_Index(face->face, code);
  if (FT_Load_Glyph(face->face, index, FT_LOAD_TARGET_LIGHT) != 0 ||
      FT_Render_Glyph(face->face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
    // A failed glyph stays all zero: it draws nothing and leaves the pen where it is.
    return glyph;
  }
  FT_GlyphSlot slot = face->face->glyph;
  glyph.width = static_cast<int>(slot->bitmap.width);
  glyph.rows = static_cast<int>(slot->bitmap.rows);
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  // Rounds to the nearest pixel: 1000 units give 1032 >> 6 = 16.
  glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
  glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.rows);
  for (int y = 0; y < glyph.rows; y++) {
    // The pitch may exceed the width, so rows are copied one by one into a packed array.
    const unsigned char *row = slot->bitmap.buffer + y * slot->bitmap.pitch;
    for (int x = 0; x < glyph.width; x++) glyph.coverage[static_cast<size_t>(y) * glyph.width + x] = row[x];
  }
  return glyph;
}

int glyph_text_width(GlyphFace *face, const std::string &text) {
  int width = 0;
  for (unsigned char c : text) width += glyph_render(face, c).advance;
  return width;
}

void glyph_draw_text(Layer *layer, GlyphFace *face, const std::string &text, int x,
                     int baseline) {
  for (unsigned char c : text) {
    GlyphBitmap g = glyph_render(face, c);
    for (int y = 0; y < g.rows; y++) {
      int ty = baseline - g.top + y;
      if (ty < 0 || ty >= layer->height) continue;
      for (int i = 0; i < g.width; i++) {
        int tx = x + g.left + i;
        if (tx < 0 || tx >= layer->width) continue;
        float &v = layer->values[static_cast<size_t>(ty) * layer->width + tx];
        v = clamp01(v + g.coverage[static_cast<size_t>(y) * g.width + i] / 255.0f);
      }
    }
    x += g.advance;
  }
}

void glyph_paint_centred(Canvas *canvas, GlyphFace *face, const std::string &text, float cx,
                         float cy, Colour colour) {
  // The height of an H serves for any text, so labels on one line share a baseline.
  int cap = glyph_render(face, 'H').top;
  int width = glyph_text_width(face, text);
  Layer layer = layer_create(canvas->width, canvas->height);
  glyph_draw_text(&layer, face, text, static_cast<int>(std::lround(cx - width * 0.5f)),
                  static_cast<int>(std::lround(cy + cap * 0.5f)));
  canvas_paint_layer(canvas, &layer, 0, 0, colour);
}
