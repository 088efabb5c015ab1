// Fonts: cells found from marker pixels, text widths, and digits blended
// into number plates.
#include "gfx/font.h"

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "base/file.h"
#include "gfx/image.h"
#include "gfx/gl_ext.h"
#include "gfx/texture.h"
#include "platform/grix.h"
#include "tests/support/test_files.h"

namespace {

const unsigned char MARKER[4] = {255, 0, 255, 255};

struct Band {
  int height;
  std::vector<int> markers;  // columns of the cell boundaries in its top row
};

// An RGBA font image of the given bands, the glyph pixels opaque grey, with
// room for its mip chain.
unsigned char *font_image(int width, const std::vector<Band> &bands, int *height) {
  int h = 0;
  for (const Band &b : bands) h += b.height;
  *height = h;
  unsigned char *pixels = (unsigned char *)malloc(image_chain_bytes(width, h, 4));
  for (int i = 0; i < width * h; i++) {
    unsigned char grey[4] = {200, 200, 200, 255};
    memcpy(pixels + 4 * i, grey, 4);
  }
  int top = 0;
  for (const Band &b : bands) {
    memcpy(pixels + 4 * (top * width), MARKER, 4);
    for (int x : b.markers) memcpy(pixels + 4 * (top * width + x), MARKER, 4);
    top += b.height;
  }
  return pixels;
}

TEST(Font, CellsComeFromTheMarkers) {
  int height = 0;
  unsigned char *pixels = font_image(32, {{10, {5, 12, 20}}, {10, {8, 16}}}, &height);
  Font font;
  font_build(&font, pixels, 32, height, "ab-de!g");
  ASSERT_EQ(font.pixels, pixels);
  struct Cell {
    unsigned char c;
    int left, top, right, bottom;
  } cells[] = {
      {'a', 0, 0, 5, 10},  {'b', 5, 0, 12, 10}, {'-', 12, 0, 20, 10},
      {'d', 0, 10, 8, 20}, {'e', 8, 10, 16, 20},
      // Past the last band the cells are used again from the first.
      {'!', 0, 0, 5, 10},  {'g', 5, 0, 12, 10},
  };
  for (const Cell &cell : cells) {
    SCOPED_TRACE(cell.c);
    const FontGlyph &g = font.glyphs[cell.c];
    EXPECT_FLOAT_EQ(g.left, cell.left / 32.0f);
    EXPECT_FLOAT_EQ(g.top, cell.top / 20.0f);
    EXPECT_FLOAT_EQ(g.right, cell.right / 32.0f);
    EXPECT_FLOAT_EQ(g.bottom, cell.bottom / 20.0f);
    EXPECT_FLOAT_EQ(font.advance[cell.c], (cell.right - cell.left) / 10.0f);
  }
  EXPECT_FLOAT_EQ(font.advance[' '], font.advance['-']);
  EXPECT_FLOAT_EQ(font.advance['Z'], 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(font.glyphs['Z'].right, 0.0f);

  // Markers become transparent white; glyph pixels stay.
  const int cleared[][2] = {{0, 0}, {5, 0}, {20, 0}, {0, 10}, {16, 10}};
  for (const auto &xy : cleared) {
    const unsigned char *p = pixels + 4 * (xy[1] * 32 + xy[0]);
    EXPECT_EQ(p[3], 0) << xy[0] << "," << xy[1];
    EXPECT_EQ(p[0], 255);
  }
  EXPECT_EQ(pixels[4 * (3 * 32 + 3) + 3], 255);
  EXPECT_EQ(pixels[4 * (3 * 32 + 3)], 200);
  font_free(&font);
}

TEST(Font, LoadsThroughTheImageReader) {
  int height = 0;
  unsigned char *pixels = font_image(24, {{6, {4, 10}}, {12, {9, 21}}}, &height);
  std::string path = RUTVALE_BINARY_DIR "/font_test_font.png";
  ASSERT_EQ(image_write_png_rgba(path.c_str(), pixels, 24, height), 1);
  free(pixels);
  Font font;
  font_load(&font, path.c_str(), "0123");
  ASSERT_NE(font.pixels, nullptr);
  EXPECT_EQ(font.width, 24);
  EXPECT_EQ(font.height, 18);
  const float advances[4] = {4 / 6.0f, 6 / 6.0f, 9 / 12.0f, 12 / 12.0f};
  for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(font.advance['0' + i], advances[i]) << i;
  EXPECT_FLOAT_EQ(font.glyphs['3'].top, 6 / 18.0f);
  EXPECT_EQ(font.pixels[4 * (6 * 24 + 9) + 3], 0);  // marker cleared
  font_free(&font);
}

TEST(Font, MissingImageLeavesAnEmptyFont) {
  Font font;
  font_load(&font, RUTVALE_BINARY_DIR "/no-such-font.png", "abc");
  EXPECT_EQ(font.pixels, nullptr);
  EXPECT_EQ(font.texture, 0);
  EXPECT_FLOAT_EQ(font.advance['a'], 2.0f / 3.0f);
}

TEST(Font, TextWidthWithTabsAndNewlines) {
  int height = 0;
  // Cells 5, 7 and 8 pixels wide in a band 10 high; '-' (and so ' ') is 0.8.
  unsigned char *pixels = font_image(32, {{10, {5, 12, 20}}}, &height);
  font_build(&font_text, pixels, 32, height, "ab-");
  const float s = 0.8f;
  struct Case {
    const char *text;
    float width;
  } cases[] = {
      {"", 0.0f},
      {"ab", 1.2f},
      {"a b", 0.5f + s + 0.7f},
      {"\t", 8 * s},
      {"        \t", 16 * s},  // exactly at a stop: on to the next
      {"a\tb", 8 * s + 0.7f},
      {"ab\nb", 0.7f},
      {"ab\rba", 1.2f},
      {"ab\n", 0.0f},
      {"Z", 2.0f / 3.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_NEAR(text_width(c.text), c.width, 1e-5);
  }
  font_free(&font_text);
}

// Ten digit cells of the given width in one band as high as a cell.
void digit_font(Font *font, int cell, int height) {
  std::vector<int> markers;
  for (int i = 1; i <= 10; i++) markers.push_back(i * cell);
  int h = 0;
  unsigned char *pixels = font_image(10 * cell + 1, {{height, markers}}, &h);
  // White digits.
  for (int i = 0; i < (10 * cell + 1) * h; i++) {
    if (pixels[4 * i + 3] == 255 && pixels[4 * i + 1] == 200) {
      pixels[4 * i] = pixels[4 * i + 1] = pixels[4 * i + 2] = 255;
    }
  }
  font_build(font, pixels, 10 * cell + 1, h, "0123456789");
}

// Columns of the plate's middle row that the text covered.
void covered_columns(const unsigned char *plate, int size, int *first, int *last) {
  *first = -1;
  *last = -1;
  int row = size / 2;
  for (int x = 0; x < size; x++) {
    if (plate[4 * (row * size + x) + 3] != 0) {
      if (*first < 0) *first = x;
      *last = x;
    }
  }
}

std::vector<unsigned char> blank_plate(int size) {
  std::vector<unsigned char> plate(4 * size * size);
  for (int i = 0; i < size * size; i++) {
    plate[4 * i] = plate[4 * i + 1] = plate[4 * i + 2] = 255;
    plate[4 * i + 3] = 0;
  }
  return plate;
}

TEST(Font, NumberPlatesSwitchToCondensedDigits) {
  digit_font(&font_numbers, 40, 48);
  digit_font(&font_numbers_condensed, 20, 48);
  struct Case {
    const char *text;
    int first, last;
  } cases[] = {
      {"123", 4, 123},   // 120 wide: fits within 9/8 of 128
      {"1234", 24, 103},  // 160 would be too wide: 80 condensed
  };
  // Wider than the plate but within 9/8 of it the wide digits stay, cut at
  // the edges; only past 144 of 128 pixels do the condensed ones take over.
  const struct {
    int cell;
    int first, last;
  } widths[] = {{33, 0, 127}, {36, 0, 127}, {37, 24, 103}};
  for (const auto &w : widths) {
    SCOPED_TRACE(testing::Message() << "four digits of " << w.cell);
    font_free(&font_numbers);
    digit_font(&font_numbers, w.cell, 48);
    std::vector<unsigned char> plate = blank_plate(128);
    text_render_image(plate.data(), 128, 128, 1, 1, 1, 1, "1234");
    int first, last;
    covered_columns(plate.data(), 128, &first, &last);
    EXPECT_EQ(first, w.first);
    EXPECT_EQ(last, w.last);
  }
  font_free(&font_numbers);
  digit_font(&font_numbers, 40, 48);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<unsigned char> plate = blank_plate(128);
    text_render_image(plate.data(), 128, 128, 1, 1, 1, 1, c.text);
    int first, last;
    covered_columns(plate.data(), 128, &first, &last);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
    // The marker column of each cell was cleared, so a digit's first column
    // stays clear in its band's top row only; the body is opaque white.
    const unsigned char *p = plate.data() + 4 * (64 * 128 + 64);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[3], 255);
  }

  // Colour and alpha blend into the plate: half alpha red over transparent
  // white gives (255, 127, 127) at alpha 63.
  std::vector<unsigned char> plate = blank_plate(128);
  text_render_image(plate.data(), 128, 128, 1, 0, 0, 0.5f, "1");
  const unsigned char *p = plate.data() + 4 * (64 * 128 + 64);
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[1], 127);
  EXPECT_EQ(p[3], 63);

  // Without the condensed font the wide digits are clipped at the edges.
  font_free(&font_numbers_condensed);
  plate = blank_plate(128);
  text_render_image(plate.data(), 128, 128, 1, 1, 1, 1, "1234");
  int first, last;
  covered_columns(plate.data(), 128, &first, &last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 127);

  // No digit font at all: the plate is left alone.
  font_free(&font_numbers);
  plate = blank_plate(128);
  text_render_image(plate.data(), 128, 128, 1, 1, 1, 1, "1234");
  covered_columns(plate.data(), 128, &first, &last);
  EXPECT_EQ(first, -1);
}

// ---------------------------------------------------------------------------
// Drawing, under a real (software) GL context.
// ---------------------------------------------------------------------------

const int VIEW = 64;

void read_pixel(int x, int y, unsigned char out[3]) {
  glFinish();
  glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, out);
}

GrixWindow *font_window() {
  // Kept open until the process ends (closing unloads the driver, whose
  // blocks then read as leaks).
  static GrixWindow *window = grix_gl_open("font test", VIEW, VIEW, 32, 8, 16, 0, 0);
  if (window) gl_init_extensions();
  return window;
}

TEST(FontGl, TextAndShadowDraw) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ASSERT_NE(font_window(), nullptr);

  // 'a' half a glyph height wide, 'b' one; cells opaque white.
  int height = 0;
  unsigned char *pixels = font_image(64, {{16, {8, 24, 32}}}, &height);
  for (int i = 0; i < 64 * 16; i++) {
    if (pixels[4 * i + 1] == 200) pixels[4 * i] = pixels[4 * i + 1] = pixels[4 * i + 2] = 255;
  }
  font_build(&font_text, pixels, 64, height, "ab-");
  font_text.texture = texture_create_image(font_text.pixels, 64, 16, 4);
  ASSERT_NE(font_text.texture, 0);

  glViewport(0, 0, VIEW, VIEW);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 4, 0, 4, -1, 1);  // 16 pixels to a glyph height
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glTranslatef(0, 1, 0);
  glDisable(GL_DEPTH_TEST);
  glClearColor(0.5f, 0.5f, 0.5f, 1);
  glClear(GL_COLOR_BUFFER_BIT);

  text_draw(1, 0, 0, 1, "ab");
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  unsigned char p[3];
  read_pixel(10, 24, p);  // inside 'b'
  EXPECT_GT(p[0], 240);
  EXPECT_LT(p[1], 15);
  read_pixel(26, 24, p);  // past the pen's end at 1.5 heights
  EXPECT_NEAR(p[0], 128, 2);

  // Second line one unit down, after a line feed.
  glClear(GL_COLOR_BUFFER_BIT);
  text_draw(0, 1, 0, 1, "\nb");
  read_pixel(8, 8, p);
  EXPECT_GT(p[1], 240);
  read_pixel(8, 24, p);
  EXPECT_NEAR(p[1], 128, 2);

  // A carriage return goes back to the line's start: 'b' covers 'a'.
  glClear(GL_COLOR_BUFFER_BIT);
  text_draw(1, 0, 0, 1, "a\rb");
  read_pixel(12, 24, p);  // past 'a', inside 'b'
  EXPECT_GT(p[0], 240);
  read_pixel(20, 24, p);  // past 'b'
  EXPECT_NEAR(p[0], 128, 2);

  // The shadow: half-alpha black one sixteenth of a height right and down.
  glClear(GL_COLOR_BUFFER_BIT);
  text_draw_shadow(1, 1, 1, 1, "ab");
  read_pixel(24, 24, p);
  EXPECT_NEAR(p[0], 64, 3);
  read_pixel(12, 24, p);
  EXPECT_GT(p[0], 240);
  read_pixel(40, 24, p);
  EXPECT_NEAR(p[0], 128, 2);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  font_free(&font_text);

  // Without a texture nothing is drawn.
  glClear(GL_COLOR_BUFFER_BIT);
  text_draw_white("ab");
  read_pixel(10, 24, p);
  EXPECT_NEAR(p[0], 128, 2);

  // Number-plate textures carry the digits, condensed when four are wide.
  digit_font(&font_numbers, 40, 48);
  digit_font(&font_numbers_condensed, 20, 48);
  const struct {
    const char *text;
    int first, last;
  } plates[] = {{"123", 4, 123}, {"1234", 24, 103}};
  for (const auto &plate : plates) {
    int id = texture_create_text(plate.text, 128, 128);
    ASSERT_NE(id, 0);
    std::vector<unsigned char> level(4 * 128 * 128);
    glBindTexture(GL_TEXTURE_2D, (GLuint)id);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
    int first, last;
    covered_columns(level.data(), 128, &first, &last);
    EXPECT_EQ(first, plate.first) << plate.text;
    EXPECT_EQ(last, plate.last) << plate.text;
    GLuint gl_id = (GLuint)id;
    glDeleteTextures(1, &gl_id);
  }
  // Digits taller and wider than the plate reach every edge; the clear ring
  // still runs round every level, so the clamped plate shows no smear.
  font_free(&font_numbers);
  font_free(&font_numbers_condensed);
  digit_font(&font_numbers, 40, 160);
  int id = texture_create_text("1234", 128, 128);
  ASSERT_NE(id, 0);
  glBindTexture(GL_TEXTURE_2D, (GLuint)id);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  for (int k = 0, size = 128; k < image_level_count(128, 128); k++, size = size > 1 ? size / 2 : 1) {
    std::vector<unsigned char> level((size_t)size * size * 4);
    glGetTexImage(GL_TEXTURE_2D, k, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
    int ring_dirty = 0;
    for (int y = 0; y < size; y++)
      for (int x = 0; x < size; x++) {
        if (y != 0 && x != 0 && y != size - 1 && x != size - 1) continue;
        const unsigned char *q = &level[((size_t)y * size + x) * 4];
        if (q[3] != 0 || q[0] != 255 || q[1] != 255 || q[2] != 255) ring_dirty++;
      }
    EXPECT_EQ(ring_dirty, 0) << "level " << k;
    if (size >= 4) {
      // Inside the ring the digits show.
      EXPECT_GT(level[((size_t)(size / 2) * size + 1) * 4 + 3], 0) << "level " << k;
    }
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  GLuint gl_id = (GLuint)id;
  glDeleteTextures(1, &gl_id);
  font_free(&font_numbers);
}

// The program's three fonts come from the data set by name: the text font
// goes to a texture (its pixels let go), the digit fonts keep their pixels
// for the number plates.
TEST(FontGl, InitLoadsTheThreeFontsByDataName) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ASSERT_NE(font_window(), nullptr);
  std::filesystem::path data = test_scratch_dir("font-init");
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  file_reset_for_tests();
  std::filesystem::path home = data / "Rutvale";
  std::filesystem::create_directories(home);
  // 94 printable cells 4 pixels wide in a band 8 high.
  std::vector<int> markers;
  for (int i = 1; i <= 94; i++) markers.push_back(4 * i);
  int height = 0;
  unsigned char *text = font_image(4 * 94 + 1, {{8, markers}}, &height);
  ASSERT_EQ(image_write_png_rgba((home / "font.png").c_str(), text, 4 * 94 + 1, height), 1);
  free(text);
  std::vector<int> wide, narrow;
  for (int i = 1; i <= 10; i++) wide.push_back(6 * i), narrow.push_back(3 * i);
  unsigned char *digits = font_image(61, {{10, wide}}, &height);
  ASSERT_EQ(image_write_png_rgba((home / "numbers.png").c_str(), digits, 61, height), 1);
  free(digits);
  digits = font_image(31, {{10, narrow}}, &height);
  ASSERT_EQ(image_write_png_rgba((home / "numbers-condensed.png").c_str(), digits, 31, height), 1);
  free(digits);

  font_init();
  EXPECT_NE(font_text.texture, 0);
  EXPECT_EQ(font_text.pixels, nullptr);
  EXPECT_FLOAT_EQ(font_text.glyphs[(unsigned char)'"'].left, 4.0f / (4 * 94 + 1));
  EXPECT_FLOAT_EQ(font_text.glyphs[(unsigned char)'~'].left, 4.0f * 93 / (4 * 94 + 1));
  EXPECT_NEAR(text_width("AB"), 1.0f, 1e-6);  // two cells half as wide as high
  ASSERT_NE(font_numbers.pixels, nullptr);
  EXPECT_EQ(font_numbers.width, 61);
  EXPECT_NEAR(font_numbers.advance[(unsigned char)'9'], 0.6f, 1e-6);
  ASSERT_NE(font_numbers_condensed.pixels, nullptr);
  EXPECT_EQ(font_numbers_condensed.width, 31);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
  font_free(&font_text);
  font_free(&font_numbers);
  font_free(&font_numbers_condensed);
  file_reset_for_tests();
}

}  // namespace

extern "C" const char *__lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
