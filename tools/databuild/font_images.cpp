// The three bitmap fonts. A font image carries its own grid: the marker
// colour in pixel (0, 0); markers down column 0 start the bands, markers
// along a band's top row end its cells. Glyphs are white, their coverage in
// alpha; the digit fonts add a dark rim so plate numbers read on any colour.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/databuild/databuild.h"
#include "tools/databuild/glyphs.h"

static const unsigned char font_marker[4] = {255, 0, 255, 255};

struct FontCell {
  unsigned char code;
  GlyphBitmap glyph;
  int width;  // cell width, its left marker column included
  int left, top, right, bottom;
};

struct FontLayout {
  int band_height;
  int baseline;  // rows from the band's marker row down to the baseline
  int outline;   // radius of the dark rim, 0 for none
  bool fit_ink;  // cells sized by the ink (digits) rather than the advance
};

static int font_power_of_two(int v) {
  int p = 1;
  while (p < v) p *= 2;
  return p;
}

// Lays the cells into bands of an image `width` wide; returns the height
// the bands need.
static int font_place(std::vector<FontCell> *cells, int width, const FontLayout &layout) {
  int x = 0, top = 0;
  for (FontCell &cell : *cells) {
    if (x + cell.width > width - 1) {
      x = 0;
      top += layout.band_height;
    }
    cell.left = x;
    cell.top = top;
    cell.right = x + cell.width;
    cell.bottom = top + layout.band_height;
    x += cell.width;
  }
  return top + layout.band_height;
}

static void font_build(const std::string &out_dir, const char *member, GlyphFace *face,
                       const std::string &charset, const FontLayout &layout, int width,
                       std::string *report) {
  std::vector<FontCell> cells;
  for (unsigned char c : charset) {
    FontCell cell{};
    cell.code = c;
    cell.glyph = glyph_render(face, c);
    const GlyphBitmap &g = cell.glyph;
    if (layout.fit_ink) {
      cell.width = 1 + std::max(g.advance, g.width + 2 * layout.outline + 2);
    } else {
      // Room for ink that hangs left of the pen or past the advance.
      int ink_left = std::min(0, g.left), ink_right = std::max(g.advance, g.left + g.width);
      cell.width = 1 + ink_right - ink_left;
    }
    cells.push_back(cell);
  }
  int used = font_place(&cells, width, layout);
  int height = font_power_of_two(used);

  Layer ink = layer_create(width, height);
  for (const FontCell &cell : cells) {
    const GlyphBitmap &g = cell.glyph;
    int x0;
    if (layout.fit_ink) {
      x0 = cell.left + 1 + (cell.width - 1 - g.width) / 2;
    } else {
      x0 = cell.left + 1 - std::min(0, g.left) + g.left;
    }
    int y0 = cell.top + layout.baseline - g.top;
    for (int y = 0; y < g.rows; y++) {
      for (int x = 0; x < g.width; x++) {
        int tx = x0 + x, ty = y0 + y;
        if (tx <= cell.left || tx >= cell.right || ty <= cell.top || ty >= cell.bottom) continue;
        ink.values[static_cast<size_t>(ty) * width + tx] = g.coverage[static_cast<size_t>(y) * g.width + x] / 255.0f;
      }
    }
  }
  Layer rim = layout.outline > 0 ? layer_dilate(&ink, static_cast<float>(layout.outline)) : ink;

  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; i++) {
    float cover = ink.values[i], alpha = std::max(cover, rim.values[i]);
    float white = alpha > 0.0f ? cover / alpha : 1.0f;
    unsigned char grey = static_cast<unsigned char>(std::lround(white * 255.0f));
    pixels[i * 4] = pixels[i * 4 + 1] = pixels[i * 4 + 2] = grey;
    pixels[i * 4 + 3] = static_cast<unsigned char>(std::lround(alpha * 255.0f));
  }
  auto put_marker = [&](int x, int y) {
    std::copy(font_marker, font_marker + 4, &pixels[(static_cast<size_t>(y) * width + x) * 4]);
  };
  for (const FontCell &cell : cells) {
    put_marker(0, cell.top);
    put_marker(cell.right, cell.top);
  }
  // Rows below the last band belong to no band.
  if (used < height) put_marker(0, used);

  databuild_write_png(out_dir + "/" + member, pixels, width, height);
  char line[128];
  std::snprintf(line, sizeof line, "%s size %d %d\n", member, width, height);
  *report += line;
  for (const FontCell &cell : cells) {
    std::snprintf(line, sizeof line, "%s cell %d %d %d %d %d\n", member, cell.code, cell.left,
                  cell.top, cell.right, cell.bottom);
    *report += line;
  }
}

void font_images_build(const std::string &out_dir, std::string *report) {
  // Band of 64 rows: the marker row, then ascender and descender.
  const int band = 64;
  GlyphFace probe = glyph_face_open("DejaVuSans-Bold.ttf", 64, 1.0f);
  float line = probe.ascender + probe.descender;
  glyph_face_close(&probe);
  int size = static_cast<int>((band - 2) * 64 / line);
  GlyphFace face = glyph_face_open("DejaVuSans-Bold.ttf", size, 1.0f);
  FontLayout layout{};
  layout.band_height = band;
  layout.baseline = 1 + static_cast<int>(std::ceil(face.ascender));
  std::string charset;
  for (int c = '!'; c <= '~'; c++) charset += static_cast<char>(c);
  font_build(out_dir, "font.png", &face, charset, layout, 1024, report);
  glyph_face_close(&face);
}

void numbers_images_build(const std::string &out_dir, std::string *report) {
  struct Variant {
    const char *member;
    float width_scale;
  };
  // Two digits of the wide font fit a plate; three of the condensed ones do.
  const Variant variants[2] = {{"numbers.png", 1.0f}, {"numbers-condensed.png", 0.62f}};
  for (const Variant &v : variants) {
    GlyphFace face = glyph_face_open("DejaVuSansCondensed-Bold.ttf", 92, v.width_scale);
    FontLayout layout{};
    layout.outline = 3;
    layout.fit_ink = true;
    int top = 0, below = 0;
    for (char c = '0'; c <= '9'; c++) {
      GlyphBitmap g = glyph_render(&face, static_cast<unsigned char>(c));
      top = std::max(top, g.top);
      below = std::max(below, g.rows - g.top);
    }
    layout.baseline = 1 + layout.outline + 1 + top;
    layout.band_height = layout.baseline + below + layout.outline + 2;
    font_build(out_dir, v.member, &face, "0123456789", layout, 1024, report);
    glyph_face_close(&face);
  }
}
