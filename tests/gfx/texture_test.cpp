// Texture upload, the cache by name with generations, and animated
// sequences: headless first, then on a real (software) GL context.
#include "gfx/texture.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/console.h"
#include "gfx/anim.h"
#include "gfx/gl_ext.h"
#include "gfx/image.h"
#include "platform/grix.h"
#include "tests/support/test_files.h"

namespace {

// Runs texture creation, loading, the cache and animated sequences twice over: first with no GL
// context, where no texture name comes back but sizes, messages and cache entries can still be
// checked, then in a real context, where levels and parameters are read back from GL. The headless
// tests must come before the window opens, since it then stays current. The memory count, the
// generation number, the cache and the console are shared by all tests, so each test sets what it
// depends on or compares differences.
std::string temp_path(const std::string &name) {
  return (test_scratch_dir("texture") / name).string();
}

// Level 0 of random pixels in a buffer with room for the chain, chain built.
std::vector<unsigned char> random_chain(int w, int h, int channels, unsigned seed) {
  // The buffer has room for the whole chain, but only level 0 is filled with random bytes; the
  // smaller levels follow it without gaps. A fixed seed gives the same picture on every run.
  std::vector<unsigned char> p(image_chain_bytes(w, h, channels));
  std::mt19937 rng(seed);
  for (size_t i = 0; i < (size_t)w * h * channels; i++) p[i] = (unsigned char)rng();
  image_mip_chain(p.data(), w, h, channels, 0);
  return p;
}

// Reads from slot 0 up to console_next, so it is right only after console_clear and while the ring
// has not yet wrapped.
std::vector<std::string> console_since_clear() {
  std::vector<std::string> lines;
  for (int i = 0; i < console_next; i++) lines.push_back(console_lines[i]);
  return lines;
}

// Compares whole lines, so the expected text must be complete.
bool console_has(const std::string &text) {
  for (const std::string &line : console_since_clear())
    if (line == text) return true;
  return false;
}

// A sequence file with inline K7 images (written by the K7 encoder).
std::string seq_text(const std::string &header, const std::vector<std::string> &k7_files) {
  // The header holds the step count, image count, period and loop flag, followed by the list of
  // steps. Frames of other kinds are appended by the caller.
  std::string text = "ANIM1\n" + header + "\n";
  for (const std::string &f : k7_files) text += test_read_file(f) + "\n";
  return text;
}

std::string write_k7(const std::string &name, int w, int h, unsigned seed) {
  std::vector<unsigned char> p = random_chain(w, h, 4, seed);
  std::string path = temp_path(name);
  // EXPECT rather than ASSERT, because an ASSERT cannot leave a function that returns a value.
  EXPECT_EQ(image_write_k6k7(path.c_str(), p.data(), w, h, 4), 1);
  return path;
}

// ---------------------------------------------------------------------------
// Headless: decode, count, cache and report without a context
// ---------------------------------------------------------------------------

TEST(TextureHeadless, MemoryCountsEveryLevelAtLeastOneTexel) {
  // With a context current, texture_create would return a GL name and the zero expected below
  // would be wrong.
  ASSERT_EQ(grix_gl_current(), 0);
  // A 4 x 2 RGB image has levels 4 x 2, 2 x 1 and 1 x 1: 24 + 6 + 3 = 33 bytes. A side that has
  // reached 1 stays there while the other goes on halving.
  struct Case {
    int w, h, channels;
    int bytes;
  } cases[] = {
      {4, 2, 3, 24 + 6 + 3},
      {8, 2, 4, (16 + 4 + 2 + 1) * 4},
      {2, 8, 3, (16 + 4 + 2 + 1) * 3},
      {16, 16, 4, (256 + 64 + 16 + 4 + 1) * 4},
      {1, 1, 3, 3},
  };
  for (const Case &c : cases) {
    std::vector<unsigned char> p = random_chain(c.w, c.h, c.channels, 1);
    // Other tests have added to the count already, so only the difference means anything.
    int64_t before = texture_memory_used;
    EXPECT_EQ(texture_create(p.data(), c.w, c.h, c.channels, 0, 0), 0);
    EXPECT_EQ(texture_memory_used - before, c.bytes) << c.w << "x" << c.h;
    EXPECT_EQ(texture_chain_bytes(c.w, c.h, c.channels), c.bytes);
  }
}

// A track's worth of big textures passes what 32 bits count.
TEST(TextureHeadless, MemoryCountPassesTwoGigabytes) {
  const int64_t saved = texture_memory_used;
  // Ten bytes below the 32-bit limit. The 4 x 4 RGB chain adds (16 + 4 + 1) * 3 = 63, which goes
  // past it by 53.
  texture_memory_used = INT32_MAX - 10;
  std::vector<unsigned char> p = random_chain(4, 4, 3, 3);
  texture_create(p.data(), 4, 4, 3, 0, 0);
  // The braces make the sum 64 bits wide; in plain int the expected value would itself risk
  // overflow.
  EXPECT_EQ(texture_memory_used, int64_t{INT32_MAX} - 10 + texture_chain_bytes(4, 4, 3));
  texture_memory_used = saved;
}

TEST(TextureHeadless, LevelSkipStopsAtTheFloor) {
  // Halving goes on only while the shorter side is above 128, whatever skip asks for: 512 x 256
  // with skip 3 is halved once to 256 x 128 and stops. 128 x 512 is not halved at all.
  struct Case {
    int w, h, skip;
    int w_after, h_after;
  } cases[] = {
      {512, 256, 3, 256, 128},  // the shorter side is no longer above 128
      {1024, 1024, 2, 256, 256},
      {256, 256, 0, 256, 256},
      {128, 512, 4, 128, 512},
      {100, 60, 3, 128, 64},  // resampled, then too small to skip
  };
  for (const Case &c : cases) {
    std::vector<unsigned char> p = random_chain(c.w, c.h, 3, 2);
    int64_t before = texture_memory_used;
    // Without a context the final size cannot be read from GL, so it is told from how much the
    // memory count grew.
    texture_create_scaled(p.data(), c.w, c.h, 3, c.skip);
    EXPECT_EQ(texture_memory_used - before, texture_chain_bytes(c.w_after, c.h_after, 3))
        << c.w << "x" << c.h << " skip " << c.skip;
  }
}

TEST(TextureHeadless, BorderColourIsTheCommonestEdgeBin) {
  // 4 x 3: the edge is mostly (255, 0, 128); the middle pixels do not count.
  std::vector<unsigned char> p(4 * 3 * 3);
  for (int i = 0; i < 12; i++) {
    p[i * 3] = 255;
    p[i * 3 + 1] = 0;
    p[i * 3 + 2] = 128;
  }
  // Pixels 5 and 6 are the only two of the 4 x 3 image that do not touch an edge.
  p[5 * 3] = p[6 * 3] = 0;  // middle
  p[0] = 254;               // corner, counted twice: bin 6 instead of 7
  float border[4];
  texture_border_colour(p.data(), 4, 3, border);
  // The common edge bin wins over the single odd corner. Each channel falls into one of eight
  // bins, 0 to 7, and comes back as bin / 7; 128 * 7 / 255 is 3.5, so bin 3.
  EXPECT_FLOAT_EQ(border[0], 1.0f);
  EXPECT_FLOAT_EQ(border[1], 0.0f);
  EXPECT_FLOAT_EQ(border[2], 3.0f / 7.0f);
  EXPECT_FLOAT_EQ(border[3], 0.0f);
  // A tie goes to the first bin in scan order (red fastest).
  std::vector<unsigned char> q = {0, 0, 0, 255, 0, 0};
  // Black and red fill one bin each with equal counts, so the result shows which one wins a tie.
  texture_border_colour(q.data(), 2, 1, border);
  EXPECT_FLOAT_EQ(border[0], 0.0f);
}

TEST(TextureHeadless, CacheByNameWithWarningsAndGenerations) {
  console_clear();
  // Entries stamped 0 are the permanent ones, which texture_purge keeps whatever the current
  // generation is.
  texture_generation = 0;
  std::vector<unsigned char> rgb = random_chain(16, 16, 3, 3);
  std::string permanent = temp_path("Font.ppm");
  std::string track_a = temp_path("a.ppm");
  std::string track_b = temp_path("b.ppm");
  std::string odd = temp_path("odd.ppm");
  ASSERT_EQ(image_write_ppm(permanent.c_str(), rgb.data(), 16, 16), 1);
  ASSERT_EQ(image_write_ppm(track_a.c_str(), rgb.data(), 16, 16), 1);
  ASSERT_EQ(image_write_ppm(track_b.c_str(), rgb.data(), 16, 16), 1);
  std::vector<unsigned char> npot(100 * 60 * 3, 77);
  ASSERT_EQ(image_write_ppm(odd.c_str(), npot.data(), 100, 60), 1);

  // Loaded before the first track: permanent.
  EXPECT_EQ(texture_load(("!" + permanent).c_str()), 0);  // headless: no GL name
  TextureEntry *font = texture_find(permanent.c_str());
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->generation, 0);
  EXPECT_EQ(font->bytes, texture_chain_bytes(16, 16, 3));
  // The leading "!" is not part of the cached name, so the texture is found again without it.
  EXPECT_STREQ(font->name, permanent.c_str());

  // Case mismatch serves the cached entry with the warning.
  std::string upper = permanent;
  // The last eight characters are "Font.ppm"; the first four of them are put in capitals and the
  // directory is left as it is.
  upper.replace(upper.size() - 8, 4, "FONT");
  int before = texture_cache.count;
  texture_load(upper.c_str());
  EXPECT_EQ(texture_cache.count, before);
  EXPECT_TRUE(console_has("Warning: case mismatch on '" + upper + "'"));

  // Track 1 loads a and the odd-sized one.
  texture_generation = 1;
  texture_load(track_a.c_str());
  texture_load(odd.c_str());
  EXPECT_TRUE(console_has("Warning: Non power of 2 texture '" + odd + "'"));
  // 100 x 60 goes up to the next powers of two, 128 x 64, and the entry records the size after
  // that.
  EXPECT_EQ(texture_find(odd.c_str())->bytes, texture_chain_bytes(128, 64, 3));  // resampled
  // Everything loaded so far is stamped 0 or 1, so this purge has nothing to remove.
  texture_purge();
  EXPECT_NE(texture_find(track_a.c_str()), nullptr);

  // Track 2 asks for b and a again (re-stamped, memory counted again).
  texture_generation = 2;
  // Zeroed so that the sum below covers this track only. A cache hit must add its bytes again: one
  // new texture and one cached make two chains of 1023 bytes.
  texture_memory_used = 0;
  texture_load(track_b.c_str());
  texture_load(track_a.c_str());
  EXPECT_EQ(texture_memory_used, 2 * texture_chain_bytes(16, 16, 3));
  texture_purge();
  EXPECT_NE(texture_find(permanent.c_str()), nullptr);
  EXPECT_NE(texture_find(track_a.c_str()), nullptr);
  EXPECT_NE(texture_find(track_b.c_str()), nullptr);
  // Last asked for in generation 1, so the purge of generation 2 drops it, while a.ppm was loaded
  // again and carries the new stamp.
  EXPECT_EQ(texture_find(odd.c_str()), nullptr);
  EXPECT_EQ(texture_find(track_a.c_str())->generation, 2);

  // Missing and empty files give nothing and are not cached.
  std::string empty = temp_path("empty.ppm");
  // An empty file exists but cannot be decoded. Neither it nor the missing one may leave an entry
  // behind.
  test_write_file(empty, "");
  EXPECT_EQ(texture_load(empty.c_str()), 0);
  EXPECT_EQ(texture_load(temp_path("missing.ppm").c_str()), 0);
  EXPECT_EQ(texture_find(empty.c_str()), nullptr);
  EXPECT_EQ(texture_find(temp_path("missing.ppm").c_str()), nullptr);
}

TEST(TextureHeadless, SequenceFilesAndTheirMessages) {
  // Two matching frames, then one with a different width and one with a different height, so that
  // each mismatch is met on its own.
  std::string k1 = write_k7("f1.k7", 8, 2, 1);
  std::string k2 = write_k7("f2.k7", 8, 2, 2);
  std::string wide = write_k7("wide.k7", 16, 2, 3);
  std::string tall = write_k7("tall.k7", 8, 4, 5);
  std::string png = temp_path("frame.png");
  std::vector<unsigned char> rgba = random_chain(8, 2, 4, 4);
  ASSERT_EQ(image_write_png_rgba(png.c_str(), rgba.data(), 8, 2), 1);
  std::string rgb_png = temp_path("frame_rgb.png");
  // The same bytes written as three channels: only the size and depth matter here, not the
  // picture.
  ASSERT_EQ(image_write_png(rgb_png.c_str(), rgba.data(), 8, 2, 3), 1);

  // ok tells whether the file ends up in the cache. With two images the valid steps are 0 and 1,
  // so a step of 2 is refused, as is a count of three images when the file holds two.
  struct Case {
    const char *label;
    std::string text;
    bool ok;
    const char *message;
  } cases[] = {
      {"inline and png", seq_text("3 2 32 1\n0 1 0", {k1}) + "PNG   " + png + "  \n", true, nullptr},
      {"size mismatch", seq_text("2 2 32 1\n0 1", {k1, wide}), false, "Width/height mismatch reading .seq"},
      {"height mismatch", seq_text("2 2 32 1\n0 1", {k1, tall}), false, "Width/height mismatch reading .seq"},
      {"depth mismatch", seq_text("2 2 32 1\n0 1", {k1}) + "PNG " + rgb_png + "\n", false, nullptr},
      {"bad frame", seq_text("2 2 32 1\n0 1", {k1}) + "GIF x\n", false, "Error reading .seq frame 1"},
      {"unreadable png", seq_text("1 1 32 1\n0", {}) + "PNG " + temp_path("none.png") + "\n", false, nullptr},
      {"eof after PNG", seq_text("1 1 32 1\n0", {}) + "PNG", false, "EOF while reading .seq"},
      {"no images", "ANIM1 1 0 32 1\n0\n", false, nullptr},
      {"short steps", "ANIM1 3 1 32 1\n0 0\n", false, nullptr},
      {"step out of range", seq_text("2 2 32 1\n0 2", {k1, k2}), false, nullptr},
      {"period zero", seq_text("2 2 0 1\n0 1", {k1, k2}), false, nullptr},
      {"too few images", seq_text("2 3 32 1\n0 1", {k1, k2}), false, nullptr},
      {"absurd counts", "ANIM1 2000000000 2000000000 1 1\n", false, nullptr},
  };
  int n = 0;
  // Every case writes a file of its own, so none is answered from the cache, and the console is
  // cleared so that each message belongs to its case.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    console_clear();
    std::string path = temp_path("anim" + std::to_string(n++) + ".seq");
    test_write_file(path, c.text);
    texture_load(path.c_str());
    EXPECT_EQ(texture_find(path.c_str()) != nullptr, c.ok);
    if (c.message) {
      EXPECT_TRUE(console_has(c.message));
    }
    if (std::string(c.label) == "depth mismatch") {
      EXPECT_TRUE(console_has("Depth mismatch reading .seq"));
    }
    // This message contains a path made at run time, so it is checked here and not in the table.
    if (std::string(c.label) == "unreadable png") {
      EXPECT_TRUE(console_has("Can't read " + temp_path("none.png")));
    }
    for (const std::string &line : console_since_clear())
      EXPECT_EQ(line.find("Non power of 2"), std::string::npos);
  }
  // Headless sequences are not kept for playback.
  EXPECT_EQ(anim_list.count, 0);
}

TEST(TextureHeadless, SequenceStepsOnTheRaceClock) {
  // Steps are image numbers. Starting at 5 keeps them apart from step numbers, so returning the
  // step itself would be noticed.
  int steps[4] = {5, 6, 7, 8};
  AnimSequence anim = {};
  anim.step_count = 4;
  anim.image_count = 9;
  anim.period = 32;
  anim.start_time = 1000;
  anim.steps = steps;
  anim.loop = 1;
  // The step is (now - 1000) / 32: 1031 is still step 0 and 1032 is step 1. At 1128 step 4 wraps
  // to 0 when looping; without the loop, times past the end stay on step 3, which is image 8.
  struct Case {
    int now, loop, image;
  } cases[] = {
      {1000, 1, 5}, {1031, 1, 5}, {1032, 1, 6}, {1100, 1, 8}, {1128, 1, 5},
      {900, 1, 5},  // before the start: step 0
      {1100, 0, 8}, {5000, 0, 8}, {1064, 0, 7},
  };
  for (const Case &c : cases) {
    anim.loop = c.loop;
    EXPECT_EQ(anim_step_image(&anim, c.now), c.image) << c.now << " loop " << c.loop;
  }
}

// ---------------------------------------------------------------------------
// Under a GL context
// ---------------------------------------------------------------------------

GrixWindow *gl_window() {
  // Kept open until the process ends (closing unloads the driver, whose
  // blocks then read as leaks).
  static GrixWindow *window = grix_gl_open("texture test", 64, 64, 32, 8, 16, 0, 0);
  return window;
}

// A macro and not a function, because GTEST_SKIP and ASSERT return from the function they stand
// in, which has to be the test itself.
#define NEED_GL()                                        \
  do {                                                   \
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display"; \
    ASSERT_NE(gl_window(), nullptr);                     \
    ASSERT_EQ(grix_gl_current(), 1);                     \
  } while (0)

// Every level's size and contents as GL holds them, against the chain.
void expect_levels(int id, const unsigned char *chain, int w, int h, int channels) {
  glBindTexture(GL_TEXTURE_2D, (GLuint)id);
  // GL pads rows to four bytes by default. A 1-texel RGB row has 3, so without this the read could
  // run past the buffer and the bytes would not line up with the chain.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  GLenum format = channels == 4 ? GL_RGBA : GL_RGB;
  int levels = image_level_count(w, h);
  const unsigned char *level_data = chain;
  // Runs one step past the last level on purpose, to see that GL holds no extra one; GL reports
  // width 0 for a level that was never given.
  for (int k = 0; k <= levels; k++) {
    GLint tw = -1, th = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, k, GL_TEXTURE_WIDTH, &tw);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, k, GL_TEXTURE_HEIGHT, &th);
    if (k == levels) {
      EXPECT_EQ(tw, 0) << "no level " << k;
      break;
    }
    // Each side halves and stops at 1: 8 x 2 gives 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
    int ew = w >> k > 0 ? w >> k : 1, eh = h >> k > 0 ? h >> k : 1;
    EXPECT_EQ(tw, ew) << "level " << k;
    EXPECT_EQ(th, eh) << "level " << k;
    std::vector<unsigned char> back((size_t)ew * eh * channels);
    glGetTexImage(GL_TEXTURE_2D, k, format, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(memcmp(back.data(), level_data, back.size()), 0) << "contents of level " << k;
    // The levels lie one after another without padding, so the next one starts right behind this
    // one.
    level_data += back.size();
  }
  glBindTexture(GL_TEXTURE_2D, 0);
}

TEST(TextureGl, LevelsOfSquareElongatedAndOddImages) {
  NEED_GL();
  // Square, wide, tall and single-texel images in both depths, so that either side gets to reach 1
  // first.
  struct Case {
    int w, h, channels;
  } cases[] = {{16, 16, 3}, {8, 2, 4}, {8, 2, 3}, {2, 8, 3}, {32, 4, 4}, {1, 1, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "x" << c.channels);
    std::vector<unsigned char> p = random_chain(c.w, c.h, c.channels, 7);
    int id = texture_create(p.data(), c.w, c.h, c.channels, 0, 1);
    ASSERT_NE(id, 0);
    expect_levels(id, p.data(), c.w, c.h, c.channels);
    // texture_create does not go through the cache by name, so the test deletes the texture
    // itself.
    GLuint gl_id = (GLuint)id;
    glDeleteTextures(1, &gl_id);
  }
  // Non-power-of-two: resampled by nearest sampling to 128 x 64.
  const int w = 100, h = 60;
  std::vector<unsigned char> odd = random_chain(w, h, 3, 8);
  // The skip of 2 has no effect, as the shorter side, 64, is already below 128. The source pixels
  // are read again below, so the call has to leave level 0 of odd unchanged.
  int id = texture_create_scaled(odd.data(), w, h, 3, 2);
  ASSERT_NE(id, 0);
  std::vector<unsigned char> expect(image_chain_bytes(128, 64, 3));
  // Each target texel takes the source texel at its scaled position, rounded down: column 127
  // reads 127 * 100 / 128 = 99 and row 63 reads 59, so the last index stays inside the source.
  for (int i = 0; i < 64; i++)
    for (int j = 0; j < 128; j++)
      memcpy(&expect[((size_t)i * 128 + j) * 3], &odd[((size_t)(i * h / 64) * w + j * w / 128) * 3], 3);
  image_mip_chain_rgb(expect.data(), 128, 64);
  expect_levels(id, expect.data(), 128, 64, 3);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(TextureGl, WrapFiltersAndBorderFromTheName) {
  NEED_GL();
  std::vector<unsigned char> rgb = random_chain(8, 8, 3, 9);
  // The wrap mode comes from the end of the name: "-repeat" for both directions, "-hrepeat" for s
  // and "-vrepeat" for t. The hyphen counts, so a file named just "repeat.ppm" is clamped.
  struct Case {
    const char *name;
    GLint s, t;
  } cases[] = {
      {"grass-repeat.ppm", GL_REPEAT, GL_REPEAT},
      {"fence-hrepeat.ppm", GL_REPEAT, GL_CLAMP_TO_EDGE},
      {"pole-vrepeat.ppm", GL_CLAMP_TO_EDGE, GL_REPEAT},
      {"sign.ppm", GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
      {"repeat.ppm", GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = temp_path(c.name);
    ASSERT_EQ(image_write_ppm(path.c_str(), rgb.data(), 8, 8), 1);
    int id = texture_load(path.c_str());
    ASSERT_NE(id, 0);
    EXPECT_STREQ(texture_name(id), path.c_str());
    glBindTexture(GL_TEXTURE_2D, (GLuint)id);
    GLint s, t, min_filter, mag_filter;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &t);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(t, c.t);
    EXPECT_EQ(min_filter, GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(mag_filter, GL_LINEAR);
    float border[4], expect[4];
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    // For three channels the border is taken from the image's own edge, so the same function gives
    // the expected value.
    texture_border_colour(rgb.data(), 8, 8, expect);
    for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(border[i], expect[i]);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // Four channels take the default border, whatever their edges hold.
  std::vector<unsigned char> rgba = random_chain(8, 8, 4, 9);
  // Makes the whole of level 0 red, so a border taken from the edges would differ clearly from the
  // chosen default.
  for (size_t i = 0; i < 8 * 8; i++) {
    rgba[4 * i] = 255;
    rgba[4 * i + 1] = rgba[4 * i + 2] = 0;
  }
  const float saved[4] = {texture_border_default[0], texture_border_default[1],
                          texture_border_default[2], texture_border_default[3]};
  const float chosen[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  memcpy(texture_border_default, chosen, sizeof chosen);
  int id = texture_create(rgba.data(), 8, 8, 4, 0, 0);
  // Put back straight after the call, before an assertion can leave the test and pass the changed
  // default on to others.
  memcpy(texture_border_default, saved, sizeof saved);
  ASSERT_NE(id, 0);
  glBindTexture(GL_TEXTURE_2D, (GLuint)id);
  float border[4];
  glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(border[i], chosen[i]) << i;
  glBindTexture(GL_TEXTURE_2D, 0);
  GLuint gl_id = (GLuint)id;
  glDeleteTextures(1, &gl_id);

  // Zero is no texture, and the other number was never loaded; both give nullptr.
  EXPECT_EQ(texture_name(0), nullptr);
  EXPECT_EQ(texture_name(987654), nullptr);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

// A texture outlives a purge if it was loaded in generation 0 or asked for in the current one.
// Dropping a sequence must also drop its playback entry.
TEST(TextureGl, PurgeDeletesByGenerationWithTheAnimations) {
  NEED_GL();
  texture_generation = 0;
  std::vector<unsigned char> rgb = random_chain(4, 4, 3, 10);
  std::string hud = temp_path("hud.ppm");
  std::string board = temp_path("board.ppm");
  ASSERT_EQ(image_write_ppm(hud.c_str(), rgb.data(), 4, 4), 1);
  ASSERT_EQ(image_write_ppm(board.c_str(), rgb.data(), 4, 4), 1);
  std::string k1 = write_k7("p1.k7", 4, 4, 11), k2 = write_k7("p2.k7", 4, 4, 12);
  std::string seq = temp_path("flag.seq");
  test_write_file(seq, seq_text("2 2 16 1\n0 1", {k1, k2}));

  int hud_id = texture_load(hud.c_str());
  texture_generation = 1;
  // Loaded in generation 1, so both it and the sequence need to be asked for again to survive the
  // next purge.
  int board_id = texture_load(board.c_str());
  int anim_id = texture_load(seq.c_str());
  ASSERT_NE(anim_find(anim_id), nullptr);
  EXPECT_EQ(texture_load(seq.c_str()), anim_id);  // cached: one sequence

  texture_generation = 2;  // the next track asks only for the board
  EXPECT_EQ(texture_load(board.c_str()), board_id);
  texture_purge();
  EXPECT_TRUE(glIsTexture((GLuint)hud_id));
  EXPECT_TRUE(glIsTexture((GLuint)board_id));
  EXPECT_FALSE(glIsTexture((GLuint)anim_id));
  EXPECT_EQ(anim_find(anim_id), nullptr);
  EXPECT_EQ(texture_name(anim_id), nullptr);
  EXPECT_STREQ(texture_name(hud_id), hud.c_str());

  // Nothing is asked for in this generation, so the board, stamped 2, goes as well, and the
  // permanent texture stays.
  texture_generation = 3;
  texture_purge();
  EXPECT_FALSE(glIsTexture((GLuint)board_id));
  EXPECT_TRUE(glIsTexture((GLuint)hud_id));
}

TEST(TextureGl, AnimationReplacesEveryLevelOfAnElongatedImage) {
  NEED_GL();
  const int w = 8, h = 2;
  std::vector<std::vector<unsigned char>> frames;
  std::vector<std::string> files;
  for (int i = 0; i < 3; i++) {
    // A different seed for each frame, so a comparison against the wrong image fails.
    frames.push_back(random_chain(w, h, 4, 20 + i));
    std::string path = temp_path("e" + std::to_string(i) + ".k7");
    ASSERT_EQ(image_write_k6k7(path.c_str(), frames.back().data(), w, h, 4), 1);
    files.push_back(path);
  }
  std::string seq = temp_path("banner-hrepeat.seq");
  // Four steps over three images, 10 ms each if the clock is in milliseconds, without a loop. The
  // order 2 0 1 2 keeps step and image numbers apart.
  test_write_file(seq, seq_text("4 3 10 0\n2 0 1 2", files));
  int id = texture_load(seq.c_str());
  ASSERT_NE(id, 0);
  AnimSequence *anim = anim_find(id);
  ASSERT_NE(anim, nullptr);
  // Loading already shows the first step, which is image 2, before the sequence is started.
  EXPECT_EQ(anim->current_image, 2);
  expect_levels(id, frames[2].data(), w, h, 4);
  glBindTexture(GL_TEXTURE_2D, (GLuint)id);
  GLint s;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s);
  EXPECT_EQ(s, GL_REPEAT);
  glBindTexture(GL_TEXTURE_2D, 0);

  anim_start(id, 100);
  // (112 - 100) / 10 is step 1. All levels are compared after the switch, because replacing level
  // 0 alone would leave the old picture at a distance.
  anim_update(112);  // step 1: image 0
  EXPECT_EQ(anim->current_image, 0);
  expect_levels(id, frames[0].data(), w, h, 4);
  anim_update(125);  // step 2: image 1
  expect_levels(id, frames[1].data(), w, h, 4);
  // At 135 a running sequence would be on step 3, image 2, so staying on image 1 shows that it
  // really stopped.
  anim_stop(id);
  anim_update(135);  // frozen
  EXPECT_EQ(anim->current_image, 1);
  anim_start(id, 200);
  anim_update(100000);  // no loop: holds the last step
  EXPECT_EQ(anim->current_image, 2);
  expect_levels(id, frames[2].data(), w, h, 4);
  // A negative time, the name 0 and an unknown name must all pass without a GL error, which is
  // checked at the end.
  anim_update(-1);  // before any race: nothing
  anim_start(0, 5);
  anim_stop(12345);
  EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(TextureGl, TextTextureHasAClearRingOnEveryLevel) {
  NEED_GL();
  int id = texture_create_text("12", 16, 4);
  ASSERT_NE(id, 0);
  glBindTexture(GL_TEXTURE_2D, (GLuint)id);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // The size is halved along with the level: 16 x 4, 8 x 2, 4 x 1, 2 x 1, 1 x 1. From 8 x 2 on
  // every texel touches an edge, so only level 0 can show any of the text.
  for (int k = 0, w = 16, h = 4; k < image_level_count(16, 4); k++) {
    std::vector<unsigned char> level((size_t)w * h * 4);
    glGetTexImage(GL_TEXTURE_2D, k, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        if (y == 0 || x == 0 || y == h - 1 || x == w - 1) {
          const unsigned char *p = &level[((size_t)y * w + x) * 4];
          // The ring is transparent but keeps full red, so filtering between it and the text does
          // not darken the letters.
          EXPECT_EQ(p[3], 0) << "level " << k;
          EXPECT_EQ(p[0], 255);
        }
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  GLint s;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s);
  // Clamping repeats the outermost texels, which are clear, so nothing shows beyond the text.
  EXPECT_EQ(s, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(texture_create_text("1", 100, 64), 0);  // not a power of two
}

}  // namespace
