// Image readers, writers and mip filters, judged against netpbm, pngcheck
// and PNG files written here through libpng.
#include "gfx/image.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/stream.h"
#include "gfx/model.h"
#include "gfx/texture.h"
#include "tests/support/test_files.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer through a predefined macro and Clang through __has_feature, hence
// the two tests. The result switches two things that must stay opposite: with it set, the
// sanitizer's own allocation cap is used, and without it AddressSpaceGuard further down limits the
// address space instead.
#define IMAGE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IMAGE_TEST_ASAN 1
#endif
#endif

#ifdef IMAGE_TEST_ASAN
// No image or model this program reads needs a quarter of a gigabyte: a
// bigger request is a decoder sized by a damaged header, and ends the
// program (the allocator refuses it, mem_alloc reports it) instead of
// passing slowly.
extern "C" const char *__asan_default_options() {
  // The sanitizer runtime asks for this string while the process is starting, so the function
  // returns a literal and relies on no other state.
  return "allocator_may_return_null=1:max_allocation_size_mb=256";
}
#endif

namespace {

// Every file of these tests goes into one scratch folder. Several loops use the same name again
// for each case, so a case has to be finished with its file before the next one writes.
std::string temp_path(const std::string &name) {
  return (test_scratch_dir("image") / name).string();
}

// Tests for existence only; a file that cannot be read still counts as there.
bool file_exists(const std::string &path) {
  return access(path.c_str(), F_OK) == 0;
}

// A netpbm image as read by an independent parser of its PAM output.
struct Pam {
  // The zeros matter: parse_pam fills a field only when its header line turns up. A header without
  // WIDTH leaves the width at 0 and no samples, which the callers' size checks then reject.
  int width = 0, height = 0, depth = 0, maxval = 0;
  std::vector<int> samples;
};

// Reads the text header line by line up to ENDHDR, then widens the raster to one int per sample,
// so callers index 8-bit and 16-bit images alike.
bool parse_pam(const std::vector<unsigned char> &data, Pam *pam) {
  std::string header;
  size_t pos = 0;
  for (;;) {
    size_t end = pos;
    while (end < data.size() && data[end] != '\n') end++;
    // Reaching the end of the data without a newline means the header is cut off. This is also
    // what ends the loop when ENDHDR never comes.
    if (end >= data.size()) return false;
    std::string line(data.begin() + (long)pos, data.begin() + (long)end);
    pos = end + 1;
    // The position has already moved past the newline here, so it points at the first byte of the
    // raster.
    if (line == "ENDHDR") break;
    // Header lines may come in any order. Each pattern matches only its own keyword, and a line
    // such as the magic or the tuple type matches none and changes nothing.
    sscanf(line.c_str(), "WIDTH %d", &pam->width);
    sscanf(line.c_str(), "HEIGHT %d", &pam->height);
    sscanf(line.c_str(), "DEPTH %d", &pam->depth);
    sscanf(line.c_str(), "MAXVAL %d", &pam->maxval);
  }
  size_t count = (size_t)pam->width * pam->height * pam->depth;
  // A maxval above 255 means two bytes a sample, high byte first.
  int bytes = pam->maxval > 255 ? 2 : 1;
  // The position is at most the data size here, since the newline before it was inside the data,
  // so the subtraction cannot wrap below zero.
  if (data.size() - pos < count * bytes) return false;
  pam->samples.resize(count);
  for (size_t i = 0; i < count; i++)
    pam->samples[i] = bytes == 2 ? (data[pos + 2 * i] << 8) | data[pos + 2 * i + 1] : data[pos + i];
  return true;
}

// With -alphapam the output carries an alpha channel whatever the PNG holds: two samples a pixel
// for grey, four for colour. The tests count on this when they take the last sample of a pixel as
// its alpha.
bool pngtopam(const std::string &png, Pam *pam) {
  std::string out = png + ".pam";
  if (test_run("pngtopam -alphapam '" + png + "' > '" + out + "' 2>/dev/null") != 0) return false;
  return parse_pam(test_read_file_bytes(out), pam);
}

// The reference in 8 bits: 16-bit samples keep their high byte (the
// decoder strips), lower depths scale exactly.
int to8(int sample, int maxval) {
  // 0x12FF at maxval 65535 gives 0x12, and 7 at maxval 15 gives 7 * 255 / 15 = 119. The maxvals 1,
  // 3, 15 and 255 all divide 255, so the division leaves no remainder.
  return maxval == 65535 ? sample >> 8 : sample * 255 / maxval;
}

// ---------------------------------------------------------------------------
// PNG files written through libpng, every colour type and depth
// ---------------------------------------------------------------------------

struct PngKind {
  // Serves as the trace label and, in the tests that loop over kinds, as part of the file name, so
  // it should be unique within a table.
  const char *label;
  int colour;  // PNG_COLOR_TYPE_*
  // Bits per sample, or per palette index for palette images.
  int depth;
  // For a palette image this writes an alpha value for each entry; for grey and RGB it names a
  // single colour, that of the first pixel, as transparent.
  bool trns;
  bool interlace;
};

// Counts the values stored per pixel in the file, not what a reader hands back: a palette pixel is
// one index here but loads as three or four channels.
int file_channels(int colour) {
  switch (colour) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;  // palette index
  }
}

// The strings are borrowed and have to stay alive during the write. write_test_png casts their
// const away because libpng declares the fields of png_text without it.
struct PngText {
  const char *key;
  const char *text;
};

// Writes `samples` (file channels per pixel, each below 2^depth) as a PNG.
bool write_test_png(const std::string &path, int width, int height, const PngKind &kind,
                    const std::vector<int> &samples, const std::vector<PngText> &texts = {},
                    bool text_after_image = false) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point, where setjmp then returns nonzero. The
  // write struct and the file are released here and the caller sees false.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, kind.depth, kind.colour,
               kind.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The size of a full palette for the depth: 16 entries for 4 bits, 256 for 8. Depth 16 is capped
  // at 256 too, though the arrays are then not written to the file.
  int entries = 1 << (kind.depth < 8 ? kind.depth : 8);
  std::vector<png_color> palette(entries);
  std::vector<png_byte> palette_alpha(entries);
  if (kind.colour == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < entries; i++) {
      // The casts wrap modulo 256: entry 7 gets red 7 * 37 + 11 = 270, stored as 14. As 37 is odd,
      // no two of up to 256 entries share a red value, so a wrongly decoded index shows as a wrong
      // colour.
      palette[i].red = (png_byte)(i * 37 + 11);
      palette[i].green = (png_byte)(255 - i * 13);
      palette[i].blue = (png_byte)(i * 101);
      // Entry 0 is fully clear, and later entries wrap as the colours do: entry 5 gets 295 - 256 =
      // 39.
      palette_alpha[i] = (png_byte)(i * 59);
    }
    png_set_PLTE(png, info, palette.data(), entries);
  }
  if (kind.trns) {
    png_color_16 colour = {};
    if (kind.colour == PNG_COLOR_TYPE_PALETTE) {
      // libpng takes palette transparency as an array of alphas and the other kinds as one colour
      // at the file's own depth, so the two calls fill different arguments.
      png_set_tRNS(png, info, palette_alpha.data(), entries, nullptr);
    } else {
      // The first pixel's value becomes the transparent one.
      if (kind.colour == PNG_COLOR_TYPE_GRAY) {
        colour.gray = (png_uint_16)samples[0];
      } else {
        colour.red = (png_uint_16)samples[0];
        colour.green = (png_uint_16)samples[1];
        colour.blue = (png_uint_16)samples[2];
      }
      png_set_tRNS(png, info, nullptr, 0, &colour);
    }
  }
  std::vector<png_text> text(texts.size());
  for (size_t i = 0; i < texts.size(); i++) {
    text[i].compression = PNG_TEXT_COMPRESSION_NONE;
    text[i].key = (png_charp)texts[i].key;
    text[i].text = (png_charp)texts[i].text;
  }
  // Text set before png_write_info is written ahead of the image data. The matching call further
  // down sets it after the rows, so png_write_end puts it behind them.
  if (!text_after_image && !text.empty()) png_set_text(png, info, text.data(), (int)text.size());
  png_write_info(png, info);
  int channels = file_channels(kind.colour);
  // Rows are packed and rounded up to whole bytes: 13 pixels of 1 bit take 2 bytes, and 13 of 4
  // bits, 52 bits in all, take 7.
  size_t row_bytes = ((size_t)width * channels * kind.depth + 7) / 8;
  // The rows have to start at zero, because samples below 8 bits are ORed into their bytes.
  std::vector<std::vector<png_byte>> rows(height, std::vector<png_byte>(row_bytes));
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      for (int c = 0; c < channels; c++) {
        int v = samples[((size_t)y * width + x) * channels + c];
        size_t index = (size_t)x * channels + c;
        if (kind.depth == 16) {
          // PNG stores 16-bit samples high byte first, whatever the machine's own order.
          rows[y][index * 2] = (png_byte)(v >> 8);
          rows[y][index * 2 + 1] = (png_byte)v;
        } else if (kind.depth == 8) {
          rows[y][index] = (png_byte)v;
        } else {
          // Samples narrower than a byte fill it from the high end. At depth 2, index 5 starts at
          // bit 10, which is byte 1 with a shift of 8 - 2 - 2 = 4.
          size_t bit = index * kind.depth;
          int shift = 8 - kind.depth - (int)(bit % 8);
          rows[y][bit / 8] |= (png_byte)(v << shift);
        }
      }
    }
  }
  // png_write_image wants a pointer to every row at once, and in return runs the interlace passes
  // itself.
  std::vector<png_bytep> pointers(height);
  for (int y = 0; y < height; y++) pointers[y] = rows[y].data();
  png_write_image(png, pointers.data());
  if (text_after_image && !text.empty()) png_set_text(png, info, text.data(), (int)text.size());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  fclose(f);
  return true;
}

// The seed fixes the pixels, so a failing case can be repeated. The plain remainder keeps the
// values the same with every standard library, which a distribution class would not promise.
std::vector<int> random_samples(int width, int height, const PngKind &kind, unsigned seed) {
  std::mt19937 rng(seed);
  int channels = file_channels(kind.colour);
  int top = (1 << kind.depth) - 1;
  std::vector<int> samples((size_t)width * height * channels);
  for (auto &s : samples) s = (int)(rng() % (unsigned)(top + 1));
  // Copies pixel 0 over pixel 5, so images with a transparent colour need at least six pixels.
  // Palette kinds are left out because their transparency sits in the table, not in a pixel value.
  if (kind.trns && kind.colour != PNG_COLOR_TYPE_PALETTE) {
    // Make the transparent value occur more than once.
    for (int i = 0; i < channels; i++) samples[(size_t)channels * 5 + i] = samples[i];
  }
  return samples;
}

// Covers each depth PNG allows for each colour type, with interlacing spread among them. The kinds
// with an alpha channel have no tRNS entry, since PNG forbids that chunk there.
const PngKind png_kinds[] = {
    {"grey1", PNG_COLOR_TYPE_GRAY, 1, false, false},
    {"grey2", PNG_COLOR_TYPE_GRAY, 2, false, false},
    {"grey4", PNG_COLOR_TYPE_GRAY, 4, false, true},
    {"grey8", PNG_COLOR_TYPE_GRAY, 8, false, false},
    {"grey16", PNG_COLOR_TYPE_GRAY, 16, false, true},
    {"grey1_trns", PNG_COLOR_TYPE_GRAY, 1, true, false},
    {"grey4_trns", PNG_COLOR_TYPE_GRAY, 4, true, true},
    {"grey8_trns", PNG_COLOR_TYPE_GRAY, 8, true, false},
    {"grey16_trns", PNG_COLOR_TYPE_GRAY, 16, true, false},
    {"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
    {"grey_alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, true},
    {"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false},
    {"rgb8_interlaced", PNG_COLOR_TYPE_RGB, 8, false, true},
    {"rgb16", PNG_COLOR_TYPE_RGB, 16, false, false},
    {"rgb8_trns", PNG_COLOR_TYPE_RGB, 8, true, false},
    {"rgb16_trns", PNG_COLOR_TYPE_RGB, 16, true, true},
    {"rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
    {"rgba8_interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, true},
    {"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
    {"palette1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
    {"palette2", PNG_COLOR_TYPE_PALETTE, 2, false, true},
    {"palette4", PNG_COLOR_TYPE_PALETTE, 4, false, false},
    {"palette8", PNG_COLOR_TYPE_PALETTE, 8, false, false},
    {"palette4_trns", PNG_COLOR_TYPE_PALETTE, 4, true, false},
    {"palette8_trns", PNG_COLOR_TYPE_PALETTE, 8, true, true},
};

TEST(ImagePng, EveryColourTypeAndDepthMatchesPngtopam) {
  const int width = 13, height = 7;  // odd sizes cover partial interlace passes
  // Goes up with each kind, so no two kinds draw from the same random sequence.
  unsigned seed = 1;
  for (const PngKind &kind : png_kinds) {
    SCOPED_TRACE(kind.label);
    std::string path = temp_path(std::string(kind.label) + ".png");
    std::vector<int> samples = random_samples(width, height, kind, seed++);
    ASSERT_TRUE(write_test_png(path, width, height, kind, samples));
    Pam ref;
    ASSERT_TRUE(pngtopam(path, &ref));
    ASSERT_EQ(ref.width, width);
    ASSERT_EQ(ref.height, height);

    unsigned char *pixels = nullptr;
    int w = 0, h = 0, channels = 0;
    ASSERT_EQ(image_load_png(path.c_str(), &pixels, &w, &h, &channels), 1);
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    // The loader turns grey and palette images into RGB and adds the fourth channel only when the
    // file carries transparency, in its pixels or in a tRNS chunk.
    bool has_alpha = (kind.colour & PNG_COLOR_MASK_ALPHA) || kind.trns;
    ASSERT_EQ(channels, has_alpha ? 4 : 3);
    // A reference depth of 2 is grey plus alpha. Sample 0 then stands for red, green and blue
    // alike, while the last sample is the alpha at either depth.
    int grey = ref.depth <= 2;
    for (int i = 0; i < width * height; i++) {
      const int *s = &ref.samples[(size_t)i * ref.depth];
      int expect[4] = {to8(s[0], ref.maxval), to8(s[grey ? 0 : 1], ref.maxval),
                       to8(s[grey ? 0 : 2], ref.maxval), to8(s[ref.depth - 1], ref.maxval)};
      if (kind.trns && kind.colour == PNG_COLOR_TYPE_RGB) {
        // pngtopam (netpbm 11) leaves truecolour tRNS out of its alpha; the
        // PNG rule is plain: a pixel equal to the tRNS colour is clear.
        const int *px = &samples[(size_t)i * 3];
        // Compares the file's own samples at full depth. In 16 bits, two colours that share their
        // high bytes are still different, so only an exact match is clear.
        expect[3] = px[0] == samples[0] && px[1] == samples[1] && px[2] == samples[2] ? 0 : 255;
      }
      for (int c = 0; c < channels; c++)
        ASSERT_EQ(pixels[(size_t)i * channels + c], expect[c]) << "pixel " << i << " channel " << c;
      // Three channels have no room for alpha, so the reference must be opaque at every pixel, or
      // the loader has dropped transparency.
      if (channels == 3) {
        ASSERT_EQ(expect[3], 255);
      }
    }
    // The chain behind level 0 is the box filter of level 0.
    size_t bytes = image_chain_bytes(w, h, channels);
    // The copy takes the whole chain, then its levels above 0 are rebuilt in place. Comparing all
    // the bytes checks the layout of the chain as well as the filter.
    std::vector<unsigned char> copy(pixels, pixels + bytes);
    image_mip_chain(copy.data(), w, h, channels, 0);
    EXPECT_EQ(memcmp(copy.data(), pixels, bytes), 0);
    free(pixels);
  }
}

TEST(ImagePng, MipMaxAlphaTagInAnyTextChunk) {
  PngKind kind = {"tagged", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false};
  // Level 0: one opaque red pixel in a 2 x 2 block of clear ones.
  std::vector<int> samples = {255, 0, 0, 255, 0, 9, 9, 0, 7, 7, 7, 0, 1, 2, 3, 0};
  // The alpha is the one expected at level 1. One opaque pixel among four gives 255 / 4 = 63 by
  // the mean, and 255 once the tag asks for the largest.
  struct Case {
    const char *label;
    std::vector<PngText> texts;
    bool after;
    int alpha;
  } cases[] = {
      {"untagged", {{"Comment", "plain"}}, false, 63},
      {"before image", {{"Comment", "x"}, {"Comment", "keep [mip_max_alpha] here"}}, false, 255},
      {"after image", {{"Title", "[mip_max_alpha]"}}, true, 255},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    std::string path = temp_path("tag.png");
    ASSERT_TRUE(write_test_png(path, 2, 2, kind, samples, c.texts, c.after));
    unsigned char *pixels;
    int w, h, channels;
    ASSERT_EQ(image_load_png(path.c_str(), &pixels, &w, &h, &channels), 1);
    // Level 0 takes 2 * 2 * 4 = 16 bytes and the single pixel of level 1 follows directly. Its
    // colour is pure red with or without the tag, because clear pixels carry no weight in the
    // mean.
    const unsigned char *level1 = pixels + 16;
    EXPECT_EQ(level1[0], 255);
    EXPECT_EQ(level1[1], 0);
    EXPECT_EQ(level1[2], 0);
    EXPECT_EQ(level1[3], c.alpha);
    free(pixels);
  }
}

// Finds a chunk by type; the offset of its length field, or npos.
size_t find_chunk(const std::vector<unsigned char> &png, const char *type) {
  // Chunks begin after the 8 bytes of the PNG signature.
  size_t pos = 8;
  while (pos + 8 <= png.size()) {
    uint32_t length = (png[pos] << 24) | (png[pos + 1] << 16) | (png[pos + 2] << 8) | png[pos + 3];
    if (memcmp(&png[pos + 4], type, 4) == 0) return pos;
    // A chunk is its data plus 12 bytes: 4 of length, 4 of type and 4 of CRC.
    pos += 12 + length;
  }
  return std::string::npos;
}

// Makes a changed chunk consistent again, so that a reader gets past the checksum and meets the
// damage itself. The CRC covers the type and the data but not the length, hence the start at
// offset 4 and the 4 added bytes. The length field must still be right when this is called.
void fix_crc(std::vector<unsigned char> &png, size_t chunk) {
  uint32_t length = (png[chunk] << 24) | (png[chunk + 1] << 16) | (png[chunk + 2] << 8) | png[chunk + 3];
  uLong crc = crc32(0, &png[chunk + 4], length + 4);
  size_t at = chunk + 8 + length;
  png[at] = (unsigned char)(crc >> 24);
  png[at + 1] = (unsigned char)(crc >> 16);
  png[at + 2] = (unsigned char)(crc >> 8);
  png[at + 3] = (unsigned char)crc;
}

// A palette of `entries` colours and pixels that may index past it; libpng
// is told not to check, as a damaged file's writer did not.
std::vector<unsigned char> palette_png(int width, int height, int depth, bool interlace,
                                       int entries, const std::vector<int> &indices) {
  std::string path = temp_path("palette-source.png");
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return {};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return {};
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, depth, PNG_COLOR_TYPE_PALETTE,
               interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Every entry has the same colour, so whatever valid index a pixel holds, it must load with red
  // 200.
  std::vector<png_color> palette(entries, png_color{200, 100, 50});
  png_set_PLTE(png, info, palette.data(), entries);
  png_set_check_for_invalid_index(png, 0);
  png_write_info(png, info);
  // Lets the rows below hold one index per byte; libpng packs them down to the depth of the file.
  png_set_packing(png);
  std::vector<png_byte> row(width);
  // Returns 7 for an interlaced image and 1 otherwise. Each pass has to be given every row of the
  // image, from which libpng picks the pixels belonging to that pass.
  int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; pass++) {
    for (int y = 0; y < height; y++) {
      for (int x = 0; x < width; x++) row[x] = (png_byte)indices[(size_t)y * width + x];
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  fclose(f);
  return test_read_file_bytes(path);
}

TEST(ImagePng, DamagedFilesFailCleanly) {
  PngKind kind = {"good", PNG_COLOR_TYPE_RGB, 8, false, false};
  std::string good = temp_path("good.png");
  ASSERT_TRUE(write_test_png(good, 16, 16, kind, random_samples(16, 16, kind, 99)));
  // Kept const, so each case below damages its own copy and the faults do not add up.
  const std::vector<unsigned char> png = test_read_file_bytes(good);
  size_t idat = find_chunk(png, "IDAT");
  size_t ihdr = find_chunk(png, "IHDR");
  ASSERT_NE(idat, std::string::npos);

  struct Damage {
    const char *label;
    std::vector<unsigned char> data;
  };
  std::vector<Damage> damages;
  {
    auto d = png;
    // The chunk's data starts 8 bytes after its length field, so this flips bits in the third data
    // byte.
    d[idat + 10] ^= 0x55;  // data changed, CRC left as it was
    damages.push_back({"bad IDAT crc", d});
  }
  {
    auto d = png;
    // The low four bits of a zlib header's first byte give the method, which must be 8; here they
    // are 2.
    d[idat + 8] = 0x12;  // not a zlib header; CRC made right
    d[idat + 9] = 0x34;
    fix_crc(d, idat);
    damages.push_back({"bad zlib header", d});
  }
  {
    auto d = png;
    uint32_t length = (d[idat] << 24) | (d[idat + 1] << 16) | (d[idat + 2] << 8) | d[idat + 3];
    // Starts at 2 to keep the two-byte zlib header, so the failure comes from the deflate stream.
    // Its first byte becomes 2 * 7919 modulo 256 = 0xDE, whose bits 1 and 2 are both set: block
    // type 3, which deflate does not define.
    for (uint32_t i = 2; i < length; i++) d[idat + 8 + i] = (unsigned char)(i * 7919);
    fix_crc(d, idat);
    damages.push_back({"bad deflate data", d});
  }
  {
    auto d = png;
    d[ihdr + 8] = 0x00;  // width 0x00004E20 = 20000: too large
    d[ihdr + 9] = 0x00;
    d[ihdr + 10] = 0x4E;
    d[ihdr + 11] = 0x20;
    fix_crc(d, ihdr);
    damages.push_back({"oversized", d});
  }
  {
    auto d = png;
    d[1] = 'Q';
    damages.push_back({"bad signature", d});
  }
  {
    std::vector<int> indices(6 * 5, 1);
    indices[6 * 4 + 5] = 2;  // the last pixel: one past a palette of two
    damages.push_back({"index past the palette", palette_png(6, 5, 8, false, 2, indices)});
    damages.push_back({"index past the palette, interlaced 2-bit",
                       palette_png(6, 5, 2, true, 2, indices)});
    // The same size, depth and interlacing with a valid last index must load. This shows that the
    // refusals above come from the index and not from the shape of the image.
    indices[6 * 4 + 5] = 1;
    std::vector<unsigned char> sound = palette_png(6, 5, 2, true, 2, indices);
    test_write_file(temp_path("sound-palette.png"), sound);
    unsigned char *pixels = nullptr;
    int w, h, channels;
    ASSERT_EQ(image_load_png(temp_path("sound-palette.png").c_str(), &pixels, &w, &h, &channels), 1);
    EXPECT_EQ(pixels[(6 * 5 - 1) * 3], 200);
    free(pixels);
  }
  // The cuts fall inside the signature, right behind it, inside IHDR, before the type of IDAT,
  // within its data, near its end and one byte short of the whole file. The last one requires the
  // loader to read through to the end of IEND.
  for (size_t cut : {size_t(4), size_t(8), size_t(20), idat + 4, idat + 30, png.size() - 20,
                     png.size() - 1})
    damages.push_back({"truncated", std::vector<unsigned char>(png.begin(), png.begin() + (long)cut)});

  for (const Damage &d : damages) {
    SCOPED_TRACE(d.label);
    std::string path = temp_path("damaged.png");
    test_write_file(path, d.data.data(), d.data.size());
    unsigned char *pixels = nullptr;
    // Values no loader would set: a failed load must leave the width as it was and hand out no
    // buffer that the caller would have to free.
    int w = -5, h = -5, channels = -5;
    EXPECT_EQ(image_load_png(path.c_str(), &pixels, &w, &h, &channels), 0);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(w, -5);
    uint16_t *samples = nullptr;
    // The grey reader is given the same files, since it must refuse them just as the colour reader
    // does.
    EXPECT_EQ(image_load_png_gray16(path.c_str(), &samples, &w, &h), 0);
    EXPECT_EQ(samples, nullptr);
  }
  unsigned char *pixels;
  int w, h, channels;
  EXPECT_EQ(image_load_png(temp_path("missing.png").c_str(), &pixels, &w, &h, &channels), 0);
}

TEST(ImagePng, Grey16FromEveryKindOfPng) {
  const int width = 9, height = 5;
  struct Case {
    PngKind kind;
    bool grey_values;  // colour images hold grey pixels only
  } cases[] = {
      {{"grey8", PNG_COLOR_TYPE_GRAY, 8, false, false}, false},
      {{"grey4", PNG_COLOR_TYPE_GRAY, 4, false, true}, false},
      {{"grey16", PNG_COLOR_TYPE_GRAY, 16, false, false}, false},
      {{"grey_alpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false}, false},
      {{"rgb8", PNG_COLOR_TYPE_RGB, 8, false, false}, true},
      {{"rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind.label);
    std::vector<int> samples = random_samples(width, height, c.kind, 7);
    int channels = file_channels(c.kind.colour);
    if (c.grey_values) {
      // Copies the first channel over the other two colour channels and leaves any alpha random.
      // With all three equal, turning colour into grey gives back that value, so the result can be
      // compared exactly.
      for (int i = 0; i < width * height; i++)
        for (int k = 1; k < 3; k++) samples[(size_t)i * channels + k] = samples[(size_t)i * channels];
    }
    std::string path = temp_path(std::string("g16_") + c.kind.label + ".png");
    ASSERT_TRUE(write_test_png(path, width, height, c.kind, samples));
    uint16_t *out;
    int w, h;
    ASSERT_EQ(image_load_png_gray16(path.c_str(), &out, &w, &h), 1);
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    for (int i = 0; i < width * height; i++) {
      int v = samples[(size_t)i * channels];
      // Shallower samples are first scaled to 8 bits, then the byte is doubled into both halves: 7
      // of 15 becomes 119, and 119 * 257 = 30583, or 0x7777. 16-bit samples must come through
      // unchanged.
      int expect = c.kind.depth == 16 ? v : (v * 255 / ((1 << c.kind.depth) - 1)) * 257;
      ASSERT_EQ(out[i], expect) << "sample " << i;
    }
    free(out);
  }
  // Palette images become grey as well, each sample of its own two bytes.
  PngKind palette = {"palette8", PNG_COLOR_TYPE_PALETTE, 8, false, false};
  std::string path = temp_path("g16_palette.png");
  ASSERT_TRUE(write_test_png(path, width, height, palette, random_samples(width, height, palette, 3)));
  uint16_t *out;
  int w, h;
  ASSERT_EQ(image_load_png_gray16(path.c_str(), &out, &w, &h), 1);
  // Checks only that an 8-bit grey was spread to both bytes. The weights used to turn a palette
  // colour into grey are not fixed by this test.
  for (int i = 0; i < w * h; i++) EXPECT_EQ(out[i] >> 8, out[i] & 0xFF);
  free(out);
}

// ---------------------------------------------------------------------------
// Writers
// ---------------------------------------------------------------------------

TEST(ImageWrite, ScreenshotIsWrittenUprightAndPassesPngcheck) {
  const int width = 37, height = 11;
  std::vector<unsigned char> frame((size_t)width * height * 3);
  std::mt19937 rng(5);
  for (auto &b : frame) b = (unsigned char)rng();
  std::string path = temp_path("screenshot000.png");
  ASSERT_EQ(image_write_png_rgb(path.c_str(), frame.data(), width, height), 1);
  EXPECT_EQ(test_run("pngcheck -v '" + path + "' > /dev/null"), 0);
  // A finished write leaves nothing behind under the temporary name.
  EXPECT_FALSE(file_exists(path + ".tmp"));
  Pam ref;
  ASSERT_TRUE(pngtopam(path, &ref));
  ASSERT_EQ(ref.width, width);
  ASSERT_EQ(ref.height, height);
  unsigned char *pixels;
  int w, h, channels;
  ASSERT_EQ(image_load_png(path.c_str(), &pixels, &w, &h, &channels), 1);
  ASSERT_EQ(channels, 3);
  for (int y = 0; y < height; y++) {
    // The frame is bottom-up, so row 0 of the file must equal row 10 of the buffer when the height
    // is 11. The loader hands its rows back top-down.
    const unsigned char *source = &frame[(size_t)(height - 1 - y) * width * 3];
    ASSERT_EQ(memcmp(pixels + (size_t)y * width * 3, source, (size_t)width * 3), 0) << "row " << y;
    // The reference has four samples a pixel because of the added alpha, while the frame has
    // three, so byte i belongs to pixel i / 3 and channel i % 3.
    for (int i = 0; i < width * 3; i++)
      ASSERT_EQ(ref.samples[((size_t)y * width + i / 3) * 4 + i % 3], source[i]);
  }
  free(pixels);
}

TEST(ImageWrite, AtNamesLandInTheHomeFolderBesideTheirTemporary) {
  // A name beginning with @ is taken relative to the Rutvale folder under XDG_DATA_HOME, so
  // without that variable the test has no place to look for the file.
  const char *data_home = getenv("XDG_DATA_HOME");
  if (!data_home || !data_home[0]) GTEST_SKIP() << "XDG_DATA_HOME not set";
  std::string folder = std::string(data_home) + "/Rutvale/image-test";
  const unsigned char frame[2 * 2 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // The test does not make the image-test folder itself; the writer has to.
  ASSERT_EQ(image_write_png_rgb("@image-test/screenshot000.png", frame, 2, 2), 1);
  EXPECT_TRUE(file_exists(folder + "/screenshot000.png"));
  EXPECT_FALSE(file_exists(folder + "/screenshot000.png.tmp"));
  unsigned char *pixels;
  int w, h, channels;
  ASSERT_EQ(image_load_png("@image-test/screenshot000.png", &pixels, &w, &h, &channels), 1);
  EXPECT_EQ(pixels[0], 7);  // the bottom-up buffer's last row is on top
  free(pixels);
  EXPECT_EQ(test_run("rm -rf '" + folder + "'"), 0);
}

TEST(ImageWrite, HeightMapRoundTripsExactly) {
  const int width = 33, height = 17;
  std::vector<uint16_t> heights((size_t)width * height);
  std::mt19937 rng(11);
  for (auto &s : heights) s = (uint16_t)rng();
  // The first three samples are set by hand so that both ends of the range occur whatever the
  // generator gives. 0x0102 reads as 0x0201 when its bytes are swapped, so a wrong byte order
  // always fails.
  heights[0] = 0;
  heights[1] = 65535;
  heights[2] = 0x0102;
  std::string path = temp_path("terrain.png");
  ASSERT_EQ(image_write_png_gray16(path.c_str(), heights.data(), width, height), 1);
  EXPECT_EQ(test_run("pngcheck -v '" + path + "' > /dev/null"), 0);
  Pam ref;
  ASSERT_TRUE(pngtopam(path, &ref));
  ASSERT_EQ(ref.maxval, 65535);
  uint16_t *back;
  int w, h;
  ASSERT_EQ(image_load_png_gray16(path.c_str(), &back, &w, &h), 1);
  ASSERT_EQ(w, width);
  ASSERT_EQ(h, height);
  for (size_t i = 0; i < heights.size(); i++) {
    ASSERT_EQ(back[i], heights[i]) << i;
    // The reference holds grey and alpha in turn, hence the doubled index.
    ASSERT_EQ(ref.samples[i * 2], heights[i]) << i;  // big-endian in the file
  }
  free(back);
}

TEST(ImageWrite, GeneralPngAndNetpbmWritersReadBack) {
  const int width = 6, height = 4;
  std::mt19937 rng(21);
  // One to four channels mean grey, grey with alpha, RGB and RGB with alpha.
  for (int channels = 1; channels <= 4; channels++) {
    SCOPED_TRACE(channels);
    std::vector<unsigned char> data((size_t)width * height * channels);
    for (auto &b : data) b = (unsigned char)rng();
    std::string path = temp_path("general.png");
    ASSERT_EQ(image_write_png(path.c_str(), data.data(), width, height, channels), 1);
    EXPECT_EQ(test_run("pngcheck -q '" + path + "' > /dev/null"), 0);
    Pam ref;
    ASSERT_TRUE(pngtopam(path, &ref));
    int colour_channels = channels <= 2 ? 1 : 3;
    for (int i = 0; i < width * height; i++) {
      // Pixel i of the buffer is compared with pixel i of the file: this writer keeps the row
      // order, unlike the screenshot writer, which turns the image over.
      for (int c = 0; c < colour_channels; c++)
        ASSERT_EQ(ref.samples[(size_t)i * ref.depth + c], data[(size_t)i * channels + c]);
      // An even channel count has its alpha last. For the odd ones, 255 is what pngtopam supplies
      // for an opaque image.
      int alpha = channels % 2 == 0 ? data[(size_t)i * channels + channels - 1] : 255;
      ASSERT_EQ(ref.samples[(size_t)i * ref.depth + ref.depth - 1], alpha);
    }
  }
  std::vector<unsigned char> rgb((size_t)width * height * 3);
  for (auto &b : rgb) b = (unsigned char)rng();
  std::string ppm = temp_path("w.ppm");
  ASSERT_EQ(image_write_ppm(ppm.c_str(), rgb.data(), width, height), 1);
  EXPECT_EQ(test_run("pnmfile '" + ppm + "' > /dev/null 2>&1"), 0);
  Stream *s = stream_open(ppm.c_str(), "rb");
  ASSERT_NE(s, nullptr);
  unsigned char *pixels;
  int w, h;
  ASSERT_EQ(image_read_rgb(s, &pixels, &w, &h), 1);
  stream_close(s);
  EXPECT_EQ(memcmp(pixels, rgb.data(), rgb.size()), 0);
  free(pixels);

  std::string pgm = temp_path("w.pgm");
  // Uses the first 24 of the 72 random RGB bytes as a grey image of the same size.
  ASSERT_EQ(image_write_pgm(pgm.c_str(), rgb.data(), width, height), 1);
  EXPECT_EQ(test_run("pnmfile '" + pgm + "' > /dev/null 2>&1"), 0);
  s = stream_open(pgm.c_str(), "rb");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(image_read_pgm(s, &pixels, &w, &h), 1);
  stream_close(s);
  EXPECT_EQ(memcmp(pixels, rgb.data(), (size_t)width * height), 0);
  free(pixels);
}

TEST(ImageWrite, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  std::string path = temp_path("keep.png");
  test_write_file(path, "the good old file");
  // Incompressible pixels, far more than the file size limit below.
  const int side = 512;
  std::vector<unsigned char> noise((size_t)side * side * 3);
  std::mt19937 rng(3);
  for (auto &b : noise) b = (unsigned char)rng();

  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Only the soft limit goes down. The hard limit stays, which lets the process raise the soft one
  // again afterwards.
  struct rlimit small = old_limit;
  small.rlim_cur = 4096;
  // By default SIGXFSZ kills a process that writes past the limit. Ignored, it turns into a failed
  // write, which is what the writers have to notice.
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int png_result = image_write_png_rgb(path.c_str(), noise.data(), side, side);
  int ppm_result = image_write_ppm(path.c_str(), noise.data(), side, side);
  int k7_result = image_write_k6k7(path.c_str(), noise.data(), side, side, 3);
  // The limit holds for the whole process, including the test's own output. The results are
  // therefore kept in variables, and no assertion that could leave the test stands between
  // lowering the limit and restoring it.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);

  EXPECT_EQ(png_result, 0);
  EXPECT_EQ(ppm_result, 0);
  EXPECT_EQ(k7_result, 0);
  std::vector<unsigned char> kept = test_read_file_bytes(path);
  // The same path was given to all three writers, so this shows that none of them touched the old
  // file before its new content was complete.
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "the good old file");
  EXPECT_FALSE(file_exists(path + ".tmp"));
  // A folder that cannot be made fails before anything is written.
  EXPECT_EQ(image_write_png_rgb("/proc/no/such/dir/x.png", noise.data(), 4, 4), 0);
  // Refused sizes.
  EXPECT_EQ(image_write_png_rgb(path.c_str(), noise.data(), 0, 4), 0);
  // Null samples are refused even though the size is valid.
  EXPECT_EQ(image_write_png_gray16(path.c_str(), nullptr, 4, 4), 0);
}

// ---------------------------------------------------------------------------
// PPM and PGM, fixtures made with netpbm
// ---------------------------------------------------------------------------

int read_netpbm(const std::string &path, bool grey, unsigned char **pixels, int *w, int *h) {
  // Returns -1 when the file does not open, so a fixture that was not written cannot pass for a
  // refused header, which gives 0. On success the caller frees the pixels.
  Stream *s = stream_open(path.c_str(), "rb");
  if (!s) return -1;
  int ok = grey ? image_read_pgm(s, pixels, w, h) : image_read_rgb(s, pixels, w, h);
  stream_close(s);
  return ok;
}

// Inserts comment lines after the magic and between the header numbers.
std::string with_comments(const std::vector<unsigned char> &file) {
  // A std::string holds any bytes, zeros included, so raw rasters pass through unchanged.
  std::string text(file.begin(), file.end());
  std::string magic = text.substr(0, 2);
  size_t pos = 2;
  std::string out = magic + "\n# made by netpbm\n";
  for (int field = 0; field < 3; field++) {
    while (isspace((unsigned char)text[pos])) pos++;
    size_t end = pos;
    while (isdigit((unsigned char)text[end])) end++;
    out += text.substr(pos, end - pos);
    // No comment goes in after the maxval: one whitespace byte follows it and then the raster
    // begins, so inserted text would be read as pixels.
    out += field < 2 ? "\n#  comment between numbers\n" : "";
    pos = end;
  }
  out += text.substr(pos);  // the separator and the raster
  return out;
}

TEST(ImageNetpbm, RawAndPlainWithAnyMaxval) {
  const int width = 7, height = 5;
  // Multiples of 17 survive maxval 15 exactly, and every value maxval 65535.
  std::vector<unsigned char> rgb((size_t)width * height * 3);
  std::mt19937 rng(8);
  for (auto &b : rgb) b = (unsigned char)((rng() % 16) * 17);
  std::string base = temp_path("base.ppm");
  {
    std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::string file = header + std::string(rgb.begin(), rgb.end());
    test_write_file(base, file);
  }
  struct Case {
    const char *label;
    const char *command;  // netpbm pipeline from base.ppm
    bool grey;
    bool comments;
  } cases[] = {
      {"raw 255", "cat", false, false},
      {"raw 15", "pnmdepth 15", false, false},
      {"raw 65535", "pnmdepth 65535", false, true},
      {"plain 255", "pnmtopnm -plain", false, true},
      {"plain 15", "pnmdepth 15 | pnmtopnm -plain", false, false},
      {"plain 65535", "pnmdepth 65535 | pnmtopnm -plain", false, false},
      {"grey raw 255", "ppmtopgm", true, false},
      {"grey raw 15", "ppmtopgm | pnmdepth 15", true, true},
      {"grey raw 65535", "ppmtopgm | pnmdepth 65535", true, false},
      {"grey plain 15", "ppmtopgm | pnmdepth 15 | pnmtopnm -plain", true, true},
      {"grey plain 65535", "ppmtopgm | pnmdepth 65535 | pnmtopnm -plain", true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    std::string path = temp_path("fixture.pnm");
    // The brackets matter: without them the shell would attach the input to the last command of a
    // pipeline instead of the first.
    ASSERT_EQ(test_run("(" + std::string(c.command) + ") < '" + base + "' > '" + path + "'"), 0);
    if (c.comments) test_write_file(path, with_comments(test_read_file_bytes(path)));
    unsigned char *pixels = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(read_netpbm(path, c.grey, &pixels, &w, &h), 1);
    ASSERT_EQ(w, width);
    ASSERT_EQ(h, height);
    if (c.grey) {
      // netpbm's own way back to maxval 255 is the reference; every fixture
      // value maps back exactly (q x 17 for maxval 15, v for v x 257).
      std::string ref = temp_path("ref.pgm");
      // pnmtopnm without options writes the raw form, so the reference holds one byte a sample
      // even when the fixture is plain text.
      ASSERT_EQ(test_run("pnmdepth 255 '" + path + "' | pnmtopnm > '" + ref + "'"), 0);
      std::vector<unsigned char> ref_file = test_read_file_bytes(ref);
      ASSERT_GE(ref_file.size(), (size_t)width * height);
      // The raster is the last 35 bytes of the file, so counting back from the end avoids parsing
      // the header.
      const unsigned char *expect = ref_file.data() + ref_file.size() - (size_t)width * height;
      for (int i = 0; i < width * height; i++) ASSERT_EQ(pixels[i], expect[i]) << i;
    } else {
      ASSERT_EQ(memcmp(pixels, rgb.data(), rgb.size()), 0);
      // RGB comes with its chain.
      std::vector<unsigned char> chain(pixels, pixels + image_chain_bytes(w, h, 3));
      image_mip_chain_rgb(chain.data(), w, h);
      EXPECT_EQ(memcmp(chain.data(), pixels, chain.size()), 0);
    }
    free(pixels);
  }
}

TEST(ImageNetpbm, MaxvalScalingAndBadHeaders) {
  std::string path = temp_path("m.ppm");
  // The length is passed explicitly because the raster contains a zero byte, which would end a C
  // string early. At maxval 15, the byte 0x0f scales to 255 and 0x07 to 119.
  test_write_file(path, std::string("P6\n2 1\n15\n") + std::string("\x0f\x07\x00\x07\x0f\x0f", 6));
  unsigned char *pixels;
  int w, h;
  ASSERT_EQ(read_netpbm(path, false, &pixels, &w, &h), 1);
  const unsigned char expect[6] = {255, 119, 0, 119, 255, 255};
  EXPECT_EQ(memcmp(pixels, expect, 6), 0);
  free(pixels);

  // Short raster: the rest stays black.
  test_write_file(path, std::string("P6 2 2 255\n") + std::string("\x50\x60\x70", 3));
  // Only 3 of the 12 raster bytes are there, yet the load succeeds. A short raster is thus
  // accepted at this size, whereas the 16384 x 16384 headers near the end of the tests must be
  // refused.
  ASSERT_EQ(read_netpbm(path, false, &pixels, &w, &h), 1);
  EXPECT_EQ(pixels[0], 0x50);
  EXPECT_EQ(pixels[3], 0);
  EXPECT_EQ(pixels[11], 0);
  free(pixels);

  // Covers zero and negative sides, numbers that are absent or not numeric, a maxval of 0 or above
  // 65535, sides over 16384, a format that is not read, and an empty file.
  const char *bad[] = {
      "P6\n0 4\n255\n",      "P6\n4 -1\n255\n",     "P6\n4\n",
      "P6\n# only a comment\n", "P6\n4 4\n0\n",     "P6\n4 4\n70000\n",
      "P6\n50000 50000\n255\n", "P6\n16385 1\n255\n", "P3\n2 x 255\n",
      "P4\n2 2\n",            "",
  };
  for (const char *text : bad) {
    SCOPED_TRACE(text);
    test_write_file(path, text);
    pixels = nullptr;
    EXPECT_EQ(read_netpbm(path, false, &pixels, &w, &h), 0);
    EXPECT_EQ(pixels, nullptr);
    std::string grey = text;
    // Repeats the same header for the grey reader by changing P6 to P5 and P3 to P2. The length
    // check is for the empty text, which has no second character.
    if (grey.size() > 1) grey[1] = grey[1] == '6' ? '5' : grey[1] == '3' ? '2' : grey[1];
    test_write_file(path, grey);
    EXPECT_EQ(read_netpbm(path, true, &pixels, &w, &h), 0);
  }
  // A P3 sample that cannot be read counts as -1: low 8 bits of -1.
  test_write_file(path, "P3 1 1 255\n10 20");
  ASSERT_EQ(read_netpbm(path, false, &pixels, &w, &h), 1);
  EXPECT_EQ(pixels[0], 10);
  EXPECT_EQ(pixels[1], 20);
  EXPECT_EQ(pixels[2], 255);
  free(pixels);
}

// ---------------------------------------------------------------------------
// K6 / K7
// ---------------------------------------------------------------------------

int read_k(const std::string &path, int channels, unsigned char **pixels, int *w, int *h) {
  Stream *s = stream_open(path.c_str(), "rb");
  if (!s) return -1;
  // Has room for the 15 characters the scan allows and the terminating zero.
  char magic[16];
  int ok = 0;
  // The image reader takes the magic word already read from the stream, so it has to be scanned
  // off first. A file without any word leaves the result at 0, a refusal.
  if (stream_scanf(s, "%15s", magic) == 1) ok = image_read_k6k7(magic, s, pixels, w, h, channels);
  stream_close(s);
  return ok;
}

TEST(ImageK6K7, WorkedExamples) {
  std::string path = temp_path("k.k6");
  test_write_file(path, std::string("K6\n2 2\n") +
                            std::string("\x0a\x00\x00\x05\x00\x00\x03\x00\x00\x00\x00\x00", 12));
  unsigned char *pixels;
  int w, h;
  // The red values fit a prediction from the neighbours: 10 stands alone, the next is 10 + 5 = 15,
  // the one below the first is 10 + 3 = 13, and the last is left plus above minus upper left, 13 +
  // 15 - 10 = 18, with a stored difference of 0.
  ASSERT_EQ(read_k(path, 3, &pixels, &w, &h), 1);
  EXPECT_EQ(pixels[0], 10);
  EXPECT_EQ(pixels[3], 15);
  EXPECT_EQ(pixels[6], 13);
  EXPECT_EQ(pixels[9], 18);
  free(pixels);

  // 3 * 2 * 3 = 18 zero differences, so every pixel is black, and the loop checks the level behind
  // the image as well: 7 pixels, or 21 bytes.
  test_write_file(path, std::string("K6 3 2 ") + std::string(18, '\0'));
  ASSERT_EQ(read_k(path, 3, &pixels, &w, &h), 1);
  for (size_t i = 0; i < image_chain_bytes(3, 2, 3); i++) ASSERT_EQ(pixels[i], 0);
  free(pixels);

  // Past the end every byte counts as 255.
  test_write_file(path, "K6\n# size follows\n1 2\n\x01\x02\x03");
  ASSERT_EQ(read_k(path, 4, &pixels, &w, &h), 1);
  // Adding 255 to a byte equals subtracting 1, so the second pixel is the first less one in each
  // colour: 0, 1, 2. The fourth channel is 0 because K6 stores three.
  const unsigned char expect[8] = {1, 2, 3, 0, 0, 1, 2, 0};
  EXPECT_EQ(memcmp(pixels, expect, 8), 0);
  free(pixels);
}

TEST(ImageK6K7, RoundTripsRandomImages) {
  std::mt19937 rng(42);
  struct Case {
    // The stored channel count picks the format, and the kept count is what the reader is asked
    // for. The cases include dropping an alpha (4 to 3) and asking for one that is not stored (3
    // to 4).
    int width, height, file_channels, kept;
  } cases[] = {{1, 1, 3, 3}, {17, 9, 3, 3}, {8, 2, 4, 4}, {5, 31, 4, 3}, {12, 12, 3, 4},
               {64, 1, 4, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.file_channels
                                    << "->" << c.kept);
    std::vector<unsigned char> image((size_t)c.width * c.height * c.file_channels);
    // Smooth areas and hard edges, to drive the clamped predictor both ways.
    for (size_t i = 0; i < image.size(); i++) image[i] = (unsigned char)(rng() % 3 ? rng() : 250);
    std::string path = temp_path("round.k");
    ASSERT_EQ(image_write_k6k7(path.c_str(), image.data(), c.width, c.height, c.file_channels), 1);
    unsigned char *pixels;
    int w, h;
    ASSERT_EQ(read_k(path, c.kept, &pixels, &w, &h), 1);
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    for (int i = 0; i < c.width * c.height; i++) {
      for (int k = 0; k < c.kept; k++) {
        // A channel that is asked for but not in the file reads as 0, so such an image comes back
        // clear, not opaque.
        int expect = k < c.file_channels ? image[(size_t)i * c.file_channels + k] : 0;
        ASSERT_EQ(pixels[(size_t)i * c.kept + k], expect);
      }
    }
    free(pixels);
  }
}

TEST(ImageK6K7, AbsurdHeadersAreRefused) {
  const char *bad[] = {
      "K6\n",                 // no numbers at all
      "K6\n5\n",              // the height missing must not become -1
      "K7\n# x\n",            // only a comment
      "K6\n-1 4\n ",          // negative
      "K6\n0 4\n ",           // empty
      "K7\n65536 65536\n ",   // would overflow 32 bits
      "K7\n16385 2\n ",       // over the side limit
      "K6\nabc 2\n ",         // not a number
  };
  std::string path = temp_path("bad.k");
  for (const char *text : bad) {
    SCOPED_TRACE(text);
    test_write_file(path, text);
    unsigned char *pixels = nullptr;
    // A value none of the headers contain: a refusal must leave the width unwritten.
    int w = 77, h = 77;
    EXPECT_EQ(read_k(path, 3, &pixels, &w, &h), 0);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(w, 77);
  }
  Stream *s = stream_open(path.c_str(), "rb");
  unsigned char *pixels;
  int w, h;
  // The stream opens normally, so the refusal is due to the magic word alone.
  EXPECT_EQ(image_read_k6k7("K8", s, &pixels, &w, &h, 3), 0);
  stream_close(s);
  // Side limits themselves.
  EXPECT_EQ(image_chain_bytes(16384, 1, 4), (size_t)(16384 * 2 - 1) * 4);
  // A side over 16384, or a side of zero, gives a size of 0. At the limit itself, a 16384 x 1
  // chain holds 16384 + 8192 + ... + 1 = 32767 pixels, which is the 2 * 16384 - 1 checked above.
  EXPECT_EQ(image_chain_bytes(16385, 1, 4), 0u);
  EXPECT_EQ(image_chain_bytes(1, 0, 3), 0u);
}

TEST(ImageLoad, RgbaFromPngOrK7) {
  PngKind kind = {"rgb", PNG_COLOR_TYPE_RGB, 8, false, false};
  std::vector<int> samples = random_samples(4, 2, kind, 13);
  std::string png = temp_path("font.png");
  ASSERT_TRUE(write_test_png(png, 4, 2, kind, samples));
  unsigned char *pixels;
  int w, h;
  ASSERT_EQ(image_load_rgba(png.c_str(), &pixels, &w, &h), 1);
  for (int i = 0; i < 8; i++) {
    for (int c = 0; c < 3; c++) ASSERT_EQ(pixels[i * 4 + c], samples[(size_t)i * 3 + c]);
    // A PNG without alpha comes back opaque, unlike a K6 read with four channels, whose fourth is
    // 0.
    ASSERT_EQ(pixels[i * 4 + 3], 255);
  }
  free(pixels);

  std::vector<unsigned char> k7 = {1, 2, 3, 4, 5, 6, 7, 8};
  std::string k = temp_path("font.k7");
  ASSERT_EQ(image_write_k6k7(k.c_str(), k7.data(), 2, 1, 4), 1);
  ASSERT_EQ(image_load_rgba(k.c_str(), &pixels, &w, &h), 1);
  EXPECT_EQ(memcmp(pixels, k7.data(), 8), 0);
  free(pixels);
  // This loader refuses P6, a format that image_read_rgb does accept.
  test_write_file(k, "P6 1 1 255\nabc");
  EXPECT_EQ(image_load_rgba(k.c_str(), &pixels, &w, &h), 0);
}

// ---------------------------------------------------------------------------
// Mip filters
// ---------------------------------------------------------------------------

TEST(ImageMip, ChainLayout) {
  // The pixel count covers all levels. Each side halves, rounding down, but stays at least 1: 5 x
  // 3 goes to 2 x 1 and then 1 x 1, which makes 15 + 2 + 1 = 18 pixels.
  struct Case {
    int w, h;
    int levels;
    int pixels;
  } cases[] = {{4, 1, 3, 7}, {1, 1, 1, 1}, {8, 2, 4, 16 + 4 + 2 + 1}, {2, 8, 4, 16 + 4 + 2 + 1},
               {5, 3, 3, 15 + 2 + 1}, {256, 256, 9, 87381}};
  for (const Case &c : cases) {
    EXPECT_EQ(image_level_count(c.w, c.h), c.levels) << c.w << "x" << c.h;
    EXPECT_EQ(image_chain_bytes(c.w, c.h, 3), (size_t)c.pixels * 3) << c.w << "x" << c.h;
  }
}

TEST(ImageMip, AlphaWeightedAndMaxAlphaBlocks) {
  // Colours are weighted by alpha and divisions round down. In the weighted case the alphas sum to
  // 192, so red is 200 * 128 / 192 = 133, green is 100 * 64 / 192 = 33, and the alpha is 192 / 4 =
  // 48. When all alphas are 0 there is no weight to divide by, and the plain mean is used.
  struct Case {
    const char *label;
    unsigned char block[16];  // 2 x 2 RGBA
    int flags;
    unsigned char expect[4];
  } cases[] = {
      {"all clear: plain mean", {10, 20, 30, 0, 20, 30, 40, 0, 30, 40, 50, 0, 40, 50, 60, 0}, 0, {25, 35, 45, 0}},
      {"one red in clear", {255, 0, 0, 255, 0, 200, 9, 0, 7, 99, 7, 0, 1, 2, 250, 0}, 0, {255, 0, 0, 63}},
      {"one red, max alpha", {255, 0, 0, 255, 0, 200, 9, 0, 7, 99, 7, 0, 1, 2, 250, 0}, MIP_MAX_ALPHA, {255, 0, 0, 255}},
      {"all opaque: plain mean", {0, 0, 0, 255, 255, 255, 255, 255, 3, 3, 3, 255, 1, 1, 1, 255}, 0, {64, 64, 64, 255}},
      {"weighted", {200, 0, 0, 128, 0, 100, 0, 64, 0, 0, 0, 0, 0, 0, 0, 0}, 0, {133, 33, 0, 48}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // Holds the 16 bytes of the block and 4 more, because image_mip_reduce writes the smaller
    // level directly behind its input. A caller has to provide that room.
    unsigned char buffer[20];
    memcpy(buffer, c.block, 16);
    image_mip_reduce(buffer, 2, 2, 4, c.flags);
    EXPECT_EQ(memcmp(buffer + 16, c.expect, 4), 0)
        << (int)buffer[16] << " " << (int)buffer[17] << " " << (int)buffer[18] << " " << (int)buffer[19];
  }
  // Lines: one pixel high or wide, and an odd last pixel dropped.
  unsigned char line[5 * 4 + 2 * 4] = {255, 0, 0, 255, 0, 0, 255, 0, 10, 10, 10, 100, 30, 30, 30, 100, 9, 9, 9, 9};
  // Five pixels make two. Red at alpha 255 with blue at alpha 0 gives pure red at 255 / 2 = 127;
  // the pair 10 and 30 with equal alphas gives 20 at alpha 100.
  image_mip_reduce(line, 5, 1, 4, 0);
  const unsigned char expect_line[8] = {255, 0, 0, 127, 20, 20, 20, 100};
  EXPECT_EQ(memcmp(line + 20, expect_line, 8), 0);
  unsigned char column[3 * 4 + 4] = {0, 0, 0, 10, 100, 100, 100, 30, 5, 5, 5, 5};
  // Only the first two of three pixels count: 100 * 30 / (10 + 30) = 75, with the larger alpha,
  // 30, kept.
  image_mip_reduce(column, 1, 3, 4, MIP_MAX_ALPHA);
  const unsigned char expect_column[4] = {75, 75, 75, 30};
  EXPECT_EQ(memcmp(column + 12, expect_column, 4), 0);
  // Three channels: plain means, block and pair.
  unsigned char rgb[4 * 3 + 3] = {1, 2, 3, 3, 4, 5, 5, 6, 7, 7, 8, 10};
  // The flag has no effect without an alpha channel. Each mean rounds down: blue is (3 + 5 + 7 +
  // 10) / 4 = 25 / 4 = 6.
  image_mip_reduce(rgb, 2, 2, 3, MIP_MAX_ALPHA);
  const unsigned char expect_rgb[3] = {4, 5, 6};
  EXPECT_EQ(memcmp(rgb + 12, expect_rgb, 3), 0);
}

TEST(ImageMip, WholeChainOfAnElongatedImage) {
  // 8 x 2 RGBA: levels 8x2, 4x1, 2x1, 1x1 right behind each other.
  std::vector<unsigned char> p(image_chain_bytes(8, 2, 4), 0xEE);
  // Red rises by 16 a pixel up to 240, so it fits a byte and every pixel differs. The image is
  // opaque, which makes the weighted mean a plain one.
  for (int i = 0; i < 16; i++) {
    p[i * 4] = (unsigned char)(i * 16);
    p[i * 4 + 1] = p[i * 4 + 2] = 0;
    p[i * 4 + 3] = 255;
  }
  // In bytes the levels start at 0, 64, 80 and 88, and the chain ends at 92.
  image_mip_chain_rgba(p.data(), 8, 2);
  // Level 1 pixel 0 averages (0,16,128,144) = 72.
  EXPECT_EQ(p[64], 72);
  // Level 2 (2x1) averages pairs of level 1; level 3 is the last pixel.
  int l1[4];
  // Level 1 holds 72, 104, 136 and 168, so level 2 must be 88 and 152, and level 3 must be 120.
  for (int i = 0; i < 4; i++) l1[i] = p[64 + i * 4];
  EXPECT_EQ(p[80], (l1[0] + l1[1]) / 2);
  EXPECT_EQ(p[84], (l1[2] + l1[3]) / 2);
  EXPECT_EQ(p[88], (p[80] + p[84]) / 2);
  EXPECT_EQ(p[91], 255);
  EXPECT_EQ(p.size(), 92u);
}

}  // namespace

// ---------------------------------------------------------------------------
// Damaged headers: the work is sized by the data, not by what a header says
// ---------------------------------------------------------------------------

namespace {

// Appends a whole chunk with its numbers high byte first. The length counts the data alone, while
// the CRC also covers the type, which is why the two are joined before it is computed.
void png_chunk(std::string *out, const char *type, const std::string &data) {
  unsigned char length[4] = {(unsigned char)(data.size() >> 24), (unsigned char)(data.size() >> 16),
                             (unsigned char)(data.size() >> 8), (unsigned char)data.size()};
  out->append((const char *)length, 4);
  std::string body = std::string(type, 4) + data;
  out->append(body);
  uLong crc = crc32(0, (const Bytef *)body.data(), (uInt)body.size());
  unsigned char c[4] = {(unsigned char)(crc >> 24), (unsigned char)(crc >> 16),
                        (unsigned char)(crc >> 8), (unsigned char)crc};
  out->append((const char *)c, 4);
}

// A well-formed PNG header for a 16384 x 16384 RGBA image with one short
// IDAT: what libpng reads before it reaches the rows.
std::string huge_png_header() {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  // The two sides are 0x4000 = 16384 each, followed by depth 8 and colour type 6, RGB with alpha.
  // Decoded, that would be 1 GiB of pixels.
  std::string ihdr("\x00\x00\x40\x00\x00\x00\x40\x00\x08\x06\x00\x00\x00", 13);
  png_chunk(&png, "IHDR", ihdr);
  png_chunk(&png, "tEXt", std::string("Comment\0a damaged file, cut after its header", 44));
  // A single row of this image unpacks to 1 + 16384 * 4 = 65537 bytes. The 64 here make a valid
  // zlib stream that ends long before the first row is full.
  std::string zeros(64, '\0');
  // compressBound gives the largest size the output can reach; the string is cut to the real size
  // afterwards.
  std::string packed(compressBound(zeros.size()), '\0');
  uLongf packed_size = packed.size();
  compress((Bytef *)packed.data(), &packed_size, (const Bytef *)zeros.data(), zeros.size());
  packed.resize(packed_size);
  png_chunk(&png, "IDAT", packed);
  return png;
}

// The guard that makes an oversized allocation fail the test outright also
// holds where no sanitizer runs: the address space may grow by 256 MiB.
struct AddressSpaceGuard {
#ifndef IMAGE_TEST_ASAN
  // An AddressSanitizer build leaves this struct empty, because the sanitizer reserves a huge
  // address range for its own use and could not run under such a limit.
  rlimit old_limit{};
  AddressSpaceGuard() {
    getrlimit(RLIMIT_AS, &old_limit);
    // The first number in statm is the size of the address space in pages. The limit is set
    // relative to it, so whatever is already mapped does not count against the 256 MiB.
    long pages = 0;
    FILE *statm = fopen("/proc/self/statm", "r");
    if (statm && fscanf(statm, "%ld", &pages) == 1) {
      // Copying the old limit keeps its hard part, without which the destructor could not raise
      // the soft limit again. If statm cannot be read, the limit stays as it was.
      rlimit limit = old_limit;
      limit.rlim_cur = (rlim_t)pages * 4096 + (256u << 20);
      setrlimit(RLIMIT_AS, &limit);
    }
    if (statm) fclose(statm);
  }
  // Restores the limit also when a failed ASSERT leaves the test early, so later tests do not run
  // under it.
  ~AddressSpaceGuard() { setrlimit(RLIMIT_AS, &old_limit); }
#endif
};

}  // namespace

TEST(ImageDamagedHeader, HugeSizesWithLittleDataAreRefusedWithoutTheWork) {
  // Has to be declared before the loads, as it limits allocations from here to the end of the
  // test. In an AddressSanitizer build it is an empty object, hence the attribute against an
  // unused warning.
  [[maybe_unused]] AddressSpaceGuard guard;
  const std::string k7 = "K7 16384 16384\n";  // 15 bytes
  const std::string p3 = "P3 16384 16384 255\n";  // 19 bytes
  struct Case {
    const char *what;
    std::string file;
    std::string bytes;
    bool gzip;
  } cases[] = {
      {"K7", "k7.k7", k7, false},
      {"K7 in a gzip member", "k7gz.k7", k7, true},
      {"P3", "p3.ppm", p3, false},
      {"P6", "p6.ppm", "P6 16384 16384 255\n\x01\x02", false},
      {"PNG header", "big.png", huge_png_header(), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = temp_path(c.file);
    test_write_file(path, c.bytes);
    if (c.gzip) {
      // gzip replaces the file with one ending in .gz, while the code below still uses the plain
      // name. The stream layer has to find the packed file by itself. The -f option overwrites one
      // left by an earlier run.
      ASSERT_EQ(system(("gzip -nf '" + path + "'").c_str()), 0);
    }
    unsigned char *pixels = nullptr;
    int w = 0, h = 0, channels = 0;
    // Each file goes to every reader, whatever its format, and all of them must refuse it, either
    // for its huge size or for its wrong magic.
    EXPECT_EQ(image_load_rgba(path.c_str(), &pixels, &w, &h), 0);
    EXPECT_EQ(image_load_png(path.c_str(), &pixels, &w, &h, &channels), 0);
    uint16_t *samples = nullptr;
    EXPECT_EQ(image_load_png_gray16(path.c_str(), &samples, &w, &h), 0);
    Stream *stream = stream_open(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(image_read_rgb(stream, &pixels, &w, &h), 0);
    stream_close(stream);
    // A failed load must also leave no entry behind, or a later lookup by name would find a
    // texture that was never made.
    EXPECT_EQ(texture_load(path.c_str()), 0);
    EXPECT_EQ(texture_find(path.c_str()), nullptr);
  }
  // P2 is tried separately because the grey reader is the one that takes it.
  std::string pgm = temp_path("p2.pgm");
  test_write_file(pgm, "P2 16384 16384 255\n");
  Stream *stream = stream_open(pgm.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  unsigned char *grey = nullptr;
  int w, h;
  EXPECT_EQ(image_read_pgm(stream, &grey, &w, &h), 0);
  stream_close(stream);
}

TEST(ImageDamagedHeader, ModelCountsBeyondTheBytesLeftAreRefused) {
  [[maybe_unused]] AddressSpaceGuard guard;
  // Each text is a header whose counts ask for far more than the bytes behind it. The triangles
  // case does supply its three vertices, so the triangle count is what must be refused.
  struct Case {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"legacy", "40000000 0"},  // 10 bytes asking for 1.7 GB of vertices
      {"legacy triangles", "3 150000000\n0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0\n"},
      {"KM1 vertices", "KM1\n32 1 1 1 1 40000000 0\n"},
      {"KM2 bones", "KM2 100000 skeleton\n32 1 1 1 1 1000 0\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = temp_path("damaged.km");
    test_write_file(path, c.bytes);
    EXPECT_EQ(model_read(path.c_str()), nullptr);
  }
  // Counts the data does hold still load.
  std::string path = temp_path("fits.km");
  // Three vertices of eight numbers each and one triangle, exactly as counted. This guards the
  // check above against refusing a file that is merely small.
  test_write_file(path, "3 1\n0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 1 2");
  Mesh *mesh = model_read(path.c_str());
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->vertex_count, 3);
  EXPECT_EQ(mesh->triangle_count, 1);
  // A loaded model belongs to the caller and is given back through this call, not through free.
  model_free_meshes(mesh);
}
