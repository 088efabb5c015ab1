// Image readers and writers and the mip-chain box filters.
#include "gfx/image.h"

#include <unistd.h>

#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/mem.h"
#include "base/stream.h"

static const char PNG_MIP_MAX_ALPHA_TAG[] = "[mip_max_alpha]";

// ---------------------------------------------------------------------------
// Sizes
// ---------------------------------------------------------------------------

int image_size_ok(int width, int height) {
  return width >= 1 && height >= 1 && width <= IMAGE_MAX_SIDE && height <= IMAGE_MAX_SIDE;
}

size_t image_chain_bytes(int width, int height, int channels) {
  if (!image_size_ok(width, height) || channels < 1 || channels > 4) return 0;
  // With both sides capped the whole chain stays far below SIZE_MAX; the sum
  // is still done in size_t so no intermediate product wraps.
  size_t pixels = 1;
  size_t w = (size_t)width, h = (size_t)height;
  while (w * h > 1) {
    pixels += w * h;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  return pixels * (size_t)channels;
}

int image_level_count(int width, int height) {
  if (!image_size_ok(width, height)) return 0;
  int levels = 1;
  while (width > 1 || height > 1) {
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
    levels++;
  }
  return levels;
}

// ---------------------------------------------------------------------------
// Mip filters
// ---------------------------------------------------------------------------

void image_mip_reduce_line(unsigned char *pixels, int length, int flags) {
  unsigned char *out = pixels + (size_t)length * 4;
  for (int i = 0; i + 1 < length; i += 2) {
    const unsigned char *p = pixels + (size_t)i * 4;
    const unsigned char *q = p + 4;
    int a = p[3], b = q[3], s = a + b;
    for (int c = 0; c < 3; c++) {
      // Weight by alpha so transparent texels do not bleed their colour in;
      // fully clear or fully opaque pairs take the plain mean.
      if (s > 0 && s < 510)
        out[c] = (unsigned char)((p[c] * a + q[c] * b) / s);
      else
        out[c] = (unsigned char)((p[c] + q[c]) / 2);
    }
    out[3] = (unsigned char)((flags & MIP_MAX_ALPHA) ? (a > b ? a : b) : s / 2);
    out += 4;
  }
}

void image_mip_reduce(unsigned char *pixels, int width, int height, int channels, int flags) {
  size_t level = (size_t)width * (size_t)height * (size_t)channels;
  unsigned char *out = pixels + level;
  if (channels == 4 && width > 1 && height > 1) {
    size_t stride = (size_t)width * 4;
    for (int y = 0; y + 1 < height; y += 2) {
      for (int x = 0; x + 1 < width; x += 2) {
        const unsigned char *p1 = pixels + (size_t)y * stride + (size_t)x * 4;
        const unsigned char *p2 = p1 + 4;
        const unsigned char *p3 = p1 + stride;
        const unsigned char *p4 = p3 + 4;
        int a1 = p1[3], a2 = p2[3], a3 = p3[3], a4 = p4[3];
        int t = a1 + a2 + a3 + a4;
        for (int c = 0; c < 3; c++) {
          if (t > 0 && t < 1020)
            out[c] = (unsigned char)((p1[c] * a1 + p2[c] * a2 + p3[c] * a3 + p4[c] * a4) / t);
          else
            out[c] = (unsigned char)((p1[c] + p2[c] + p3[c] + p4[c]) / 4);
        }
        if (flags & MIP_MAX_ALPHA) {
          int m = a1;
          if (a2 > m) m = a2;
          if (a3 > m) m = a3;
          if (a4 > m) m = a4;
          out[3] = (unsigned char)m;
        } else {
          out[3] = (unsigned char)(t / 4);
        }
        out += 4;
      }
    }
    return;
  }
  if (channels == 4) {
    image_mip_reduce_line(pixels, width > height ? width : height, flags);
    return;
  }
  if (width > 1 && height > 1) {
    size_t stride = (size_t)width * channels;
    for (int y = 0; y + 1 < height; y += 2) {
      for (int x = 0; x + 1 < width; x += 2) {
        const unsigned char *p1 = pixels + (size_t)y * stride + (size_t)x * channels;
        const unsigned char *p3 = p1 + stride;
        for (int c = 0; c < channels; c++)
          *out++ = (unsigned char)((p1[c] + p1[c + channels] + p3[c] + p3[c + channels]) / 4);
      }
    }
    return;
  }
  int length = width > height ? width : height;
  for (int i = 0; i + 1 < length; i += 2) {
    const unsigned char *p = pixels + (size_t)i * channels;
    for (int c = 0; c < channels; c++) *out++ = (unsigned char)((p[c] + p[c + channels]) / 2);
  }
}

void image_mip_chain(unsigned char *pixels, int width, int height, int channels, int flags) {
  while ((size_t)width * (size_t)height > 1) {
    image_mip_reduce(pixels, width, height, channels, flags);
    pixels += (size_t)width * (size_t)height * (size_t)channels;
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
  }
}

void image_mip_chain_rgb(unsigned char *pixels, int width, int height) {
  image_mip_chain(pixels, width, height, 3, 0);
}

void image_mip_chain_rgba(unsigned char *pixels, int width, int height) {
  image_mip_chain(pixels, width, height, 4, 0);
}

// ---------------------------------------------------------------------------
// Text headers (PPM, PGM, K6/K7)
// ---------------------------------------------------------------------------

// Skips white space and "#" comment lines before a header number.
static void header_skip(Stream *stream) {
  for (;;) {
    int c = stream_getc(stream);
    if (c < 0) return;
    if (c == '#') {
      do c = stream_getc(stream);
      while (c >= 0 && c != '\n' && c != '\r');
      continue;
    }
    if (!isspace(c)) {
      stream_ungetc(stream, c);
      return;
    }
  }
}

// A number that cannot be read fails the header outright: a missing value
// must never turn into -1 (which would also set every flag bit of a size).
static int header_number(Stream *stream, int *value) {
  header_skip(stream);
  int v = 0;
  if (stream_scanf(stream, "%d", &v) != 1) return 0;
  *value = v;
  return 1;
}

static int header_size(Stream *stream, int *width, int *height) {
  int w, h;
  if (!header_number(stream, &w) || !header_number(stream, &h)) return 0;
  if (!image_size_ok(w, h)) return 0;
  *width = w;
  *height = h;
  return 1;
}

// Maxval 0 would divide by zero; netpbm allows at most 65535.
static int header_maxval(Stream *stream, int *maxval) {
  int m;
  if (!header_number(stream, &m) || m < 1 || m > 65535) return 0;
  *maxval = m;
  return 1;
}

// A header promises pixel data; a file cut short still decodes (what is
// missing counts as the format says), but no more may be missing than is
// present, beyond a small allowance. Otherwise a few damaged bytes would
// size gigabytes of work.
static int data_can_back(Stream *stream, size_t promised) {
  const size_t allowance = 65536;
  size_t left = (size_t)stream_bytes_left(stream);
  return promised <= allowance || promised - allowance <= 2 * left;
}

// Reads `count` samples of a raw netpbm raster. Samples above maxval 255 are
// two bytes, most significant first, as netpbm writes them. Data that ends
// early leaves the rest of the buffer at 0.
static void read_raw_samples(Stream *stream, unsigned char *out, size_t count, int maxval) {
  if (maxval <= 255) {
    size_t done = 0;
    while (done < count) {
      size_t piece = count - done;
      if (piece > (1u << 30)) piece = 1u << 30;
      int got = stream_read(stream, out + done, (int)piece);
      if (got <= 0) break;
      done += (size_t)got;
    }
    if (maxval != 255)
      for (size_t i = 0; i < done; i++) out[i] = (unsigned char)(out[i] * 255 / maxval);
    return;
  }
  for (size_t i = 0; i < count; i++) {
    int hi = stream_getc(stream);
    int lo = stream_getc(stream);
    if (hi < 0 || lo < 0) break;
    int v = (hi << 8) | lo;
    out[i] = (unsigned char)((int64_t)v * 255 / maxval);
  }
}

// Plain samples: an unreadable one counts as -1; the scaled value keeps its
// low 8 bits, as the format has always been read. Once the data has ended
// every sample left is unreadable, so the stream is not asked again.
static void read_plain_samples(Stream *stream, unsigned char *out, size_t count, int maxval) {
  const unsigned char missing = (unsigned char)((-255 / maxval) & 0xFF);
  for (size_t i = 0; i < count; i++) {
    int v;
    if (!header_number(stream, &v)) {
      int next = stream_getc(stream);
      if (next < 0) {
        memset(out + i, missing, count - i);
        return;
      }
      stream_ungetc(stream, next);
      v = -1;
    }
    out[i] = (unsigned char)(((int64_t)v * 255 / maxval) & 0xFF);
  }
}

static unsigned char *alloc_zeroed(size_t bytes) {
  unsigned char *p = (unsigned char *)mem_alloc(bytes);
  memset(p, 0, bytes);
  return p;
}

int image_read_ppm(const char *magic, Stream *stream, unsigned char **pixels, int *width,
                   int *height) {
  int raw = strcmp(magic, "P6") == 0;
  if (!raw && strcmp(magic, "P3") != 0) return 0;
  int w, h, maxval;
  if (!header_size(stream, &w, &h) || !header_maxval(stream, &maxval)) return 0;
  size_t count = (size_t)w * (size_t)h * 3;
  // A plain sample takes at least one byte, a raw one one or two.
  if (!data_can_back(stream, raw && maxval > 255 ? 2 * count : count)) return 0;
  unsigned char *p = alloc_zeroed(image_chain_bytes(w, h, 3));
  if (raw) {
    stream_getc(stream);
    read_raw_samples(stream, p, count, maxval);
  } else {
    read_plain_samples(stream, p, count, maxval);
  }
  image_mip_chain_rgb(p, w, h);
  *pixels = p;
  *width = w;
  *height = h;
  return 1;
}

int image_read_pgm(Stream *stream, unsigned char **pixels, int *width, int *height) {
  char magic[16];
  if (stream_scanf(stream, "%15s", magic) != 1) return 0;
  int raw = strcmp(magic, "P5") == 0;
  if (!raw && strcmp(magic, "P2") != 0) return 0;
  int w, h, maxval;
  if (!header_size(stream, &w, &h) || !header_maxval(stream, &maxval)) return 0;
  size_t count = (size_t)w * (size_t)h;
  if (!data_can_back(stream, raw && maxval > 255 ? 2 * count : count)) return 0;
  unsigned char *p = alloc_zeroed(count);
  if (raw) {
    stream_getc(stream);
    read_raw_samples(stream, p, count, maxval);
  } else {
    read_plain_samples(stream, p, count, maxval);
  }
  *pixels = p;
  *width = w;
  *height = h;
  return 1;
}

int image_read_k6k7(const char *magic, Stream *stream, unsigned char **pixels, int *width,
                    int *height, int channels) {
  int file_channels;
  if (strcmp(magic, "K6") == 0)
    file_channels = 3;
  else if (strcmp(magic, "K7") == 0)
    file_channels = 4;
  else
    return 0;
  if (channels != 3 && channels != 4) return 0;
  int w, h;
  if (!header_size(stream, &w, &h)) return 0;
  stream_getc(stream);  // the one separator byte
  if (!data_can_back(stream, (size_t)w * (size_t)h * (size_t)file_channels)) return 0;
  unsigned char *p = alloc_zeroed(image_chain_bytes(w, h, channels));
  size_t stride = (size_t)w * channels;
  int ended = 0;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      unsigned char *px = p + (size_t)y * stride + (size_t)x * channels;
      for (int c = 0; c < file_channels; c++) {
        // A byte past the end counts as -1, i.e. adds 255.
        int byte = ended ? -1 : stream_getc(stream);
        ended = byte < 0;
        if (c >= channels) continue;
        int predict;
        if (x == 0 && y == 0) {
          predict = 0;
        } else if (y == 0) {
          predict = px[c - channels];
        } else if (x == 0) {
          predict = px[c - (ptrdiff_t)stride];
        } else {
          int left = px[c - channels];
          int above = px[c - (ptrdiff_t)stride];
          int corner = px[c - (ptrdiff_t)stride - channels];
          predict = left + above - corner;
          if (predict < 0) predict = 0;
          if (predict > 255) predict = 255;
        }
        px[c] = (unsigned char)((predict + byte) & 0xFF);
      }
    }
  }
  image_mip_chain(p, w, h, channels, 0);
  *pixels = p;
  *width = w;
  *height = h;
  return 1;
}

int image_read_rgb(Stream *stream, unsigned char **pixels, int *width, int *height) {
  char magic[16];
  if (stream_scanf(stream, "%15s", magic) != 1) return 0;
  if (strcmp(magic, "P3") == 0 || strcmp(magic, "P6") == 0)
    return image_read_ppm(magic, stream, pixels, width, height);
  if (strcmp(magic, "K6") == 0 || strcmp(magic, "K7") == 0)
    return image_read_k6k7(magic, stream, pixels, width, height, 3);
  return 0;
}

// ---------------------------------------------------------------------------
// libpng glue
// ---------------------------------------------------------------------------

void image_png_read_data(png_structp png, png_bytep data, size_t length) {
  Stream *stream = (Stream *)png_get_io_ptr(png);
  while (length > 0) {
    int piece = length > (1u << 30) ? (1 << 30) : (int)length;
    if (stream_read(stream, data, piece) != piece) png_error(png, "read past end");
    data += piece;
    length -= (size_t)piece;
  }
}

void image_png_write_data(png_structp png, png_bytep data, size_t length) {
  Stream *stream = (Stream *)png_get_io_ptr(png);
  while (length > 0) {
    int piece = length > (1u << 30) ? (1 << 30) : (int)length;
    if (stream_write(stream, data, piece) != piece) png_error(png, "write failed");
    data += piece;
    length -= (size_t)piece;
  }
}

void image_png_flush(png_structp png) {
  Stream *stream = (Stream *)png_get_io_ptr(png);
  if (stream_flush(stream) != 0) png_error(png, "flush failed");
}

// Decoders report failure only through their result, so libpng stays quiet.
static void png_quiet_error(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
static void png_quiet_warning(png_structp, png_const_charp) {}

// One PNG read in progress; lives in the caller's frame so that whatever the
// setjmp-protected part allocated can be released after a libpng error.
struct PngRead {
  const char *name;
  Stream *stream;
  png_structp png;
  png_infop info;
  png_infop end;
  unsigned char *pixels;
  png_bytep *rows;
  int width, height, channels, flags;
};

static int png_read_open(PngRead *r, const char *name) {
  memset(r, 0, sizeof *r);
  r->name = name;
  r->stream = stream_open(name, "rb");
  if (!r->stream) return 0;
  unsigned char signature[8];
  if (stream_read(r->stream, signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0) return 0;
  r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error,
                                  png_quiet_warning);
  if (!r->png) return 0;
  r->info = png_create_info_struct(r->png);
  r->end = png_create_info_struct(r->png);
  if (!r->info || !r->end) return 0;
  return 1;
}

static void png_read_close(PngRead *r) {
  if (r->png) png_destroy_read_struct(&r->png, r->info ? &r->info : nullptr,
                                      r->end ? &r->end : nullptr);
  if (r->stream) stream_close(r->stream);
  free(r->rows);
  r->rows = nullptr;
  r->stream = nullptr;
}

static int png_has_tag(png_structp png, png_infop info, const char *tag) {
  png_textp text = nullptr;
  int count = 0;
  png_get_text(png, info, &text, &count);
  for (int i = 0; i < count; i++)
    if (text[i].text && strstr(text[i].text, tag)) return 1;
  return 0;
}

// Reads the chunks before the image data; 0 when the size is refused. Runs
// under the caller's setjmp, which a libpng error returns to.
static int png_read_header(PngRead *r, png_uint_32 *w, png_uint_32 *h, int *depth,
                           int *colour) {
  png_set_read_fn(r->png, r->stream, image_png_read_data);
  png_set_sig_bytes(r->png, 8);
  png_read_info(r->png, r->info);
  int interlace;
  png_get_IHDR(r->png, r->info, w, h, depth, colour, &interlace, nullptr, nullptr);
  if (*w > IMAGE_MAX_SIDE || *h > IMAGE_MAX_SIDE || !image_size_ok((int)*w, (int)*h)) return 0;
  // libpng checks the rows only as it inflates them, after the pixels are
  // allocated: a header alone must not size the block. What is left of the
  // file can inflate to at most 1032 times itself.
  size_t raw = ((size_t)png_get_rowbytes(r->png, r->info) + 1) * (size_t)*h;
  size_t could = (size_t)stream_bytes_left(r->stream) * 1032 + 65536;
  return raw <= could;
}

static int png_indices_in_palette(PngRead *r, png_bytep row) {
  if (setjmp(png_jmpbuf(r->png))) return 0;
  png_uint_32 w, h;
  int depth, colour;
  if (!png_read_header(r, &w, &h, &depth, &colour) || colour != PNG_COLOR_TYPE_PALETTE)
    return 0;
  png_colorp palette = nullptr;
  int entries = 0;
  if (!png_get_PLTE(r->png, r->info, &palette, &entries)) return 0;
  if (depth < 8) png_set_packing(r->png);
  int passes = png_set_interlace_handling(r->png);
  png_read_update_info(r->png, r->info);
  if (png_get_rowbytes(r->png, r->info) != w) return 0;
  memset(row, 0, w);
  for (int pass = 0; pass < passes; pass++) {
    for (png_uint_32 y = 0; y < h; y++) {
      png_read_row(r->png, row, nullptr);
      for (png_uint_32 x = 0; x < w; x++)
        if (row[x] >= entries) return 0;
    }
  }
  return 1;
}

// libpng turns an index past the end of the palette into black without a
// word; such a file is as damaged as any other, so the indices are read
// once on their own before the pixels are.
static int png_palette_ok(PngRead *image) {
  PngRead r;
  png_bytep row = nullptr;
  int ok = png_read_open(&r, image->name);
  if (ok) {
    row = (png_bytep)mem_alloc(IMAGE_MAX_SIDE);
    ok = png_indices_in_palette(&r, row);
  }
  png_read_close(&r);
  free(row);
  return ok;
}

// The pixel block of `bytes` and the row pointers into it, `row_bytes` apart.
static void png_read_rows(PngRead *r, size_t bytes, size_t row_bytes) {
  r->pixels = alloc_zeroed(bytes);
  r->rows = (png_bytep *)mem_alloc(sizeof(png_bytep) * (size_t)r->height);
  for (int i = 0; i < r->height; i++) r->rows[i] = r->pixels + (size_t)i * row_bytes;
  png_read_image(r->png, r->rows);
  png_read_end(r->png, r->end);
}

static int png_read_colour(PngRead *r) {
  if (setjmp(png_jmpbuf(r->png))) return 0;
  png_uint_32 w, h;
  int depth, colour;
  if (!png_read_header(r, &w, &h, &depth, &colour)) return 0;
  if (colour == PNG_COLOR_TYPE_PALETTE && !png_palette_ok(r)) return 0;
  int channels = (colour & PNG_COLOR_MASK_ALPHA) ? 4 : 3;
  if (png_get_valid(r->png, r->info, PNG_INFO_tRNS)) {
    png_set_tRNS_to_alpha(r->png);
    channels = 4;
  }
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r->png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r->png);
  if (depth == 16) png_set_strip_16(r->png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(r->png);
  png_set_interlace_handling(r->png);
  png_read_update_info(r->png, r->info);
  // The rows below are sized by `channels`; refuse anything the
  // transformations did not bring to exactly that layout.
  if (png_get_channels(r->png, r->info) != channels || png_get_bit_depth(r->png, r->info) != 8 ||
      png_get_rowbytes(r->png, r->info) != (size_t)w * channels)
    return 0;
  r->width = (int)w;
  r->height = (int)h;
  r->channels = channels;
  png_read_rows(r, image_chain_bytes(r->width, r->height, channels), (size_t)w * channels);
  r->flags = (png_has_tag(r->png, r->info, PNG_MIP_MAX_ALPHA_TAG) ||
              png_has_tag(r->png, r->end, PNG_MIP_MAX_ALPHA_TAG))
                 ? MIP_MAX_ALPHA
                 : 0;
  return 1;
}

int image_load_png(const char *name, unsigned char **pixels, int *width, int *height,
                   int *channels) {
  PngRead r;
  int ok = png_read_open(&r, name) && png_read_colour(&r);
  png_read_close(&r);
  if (!ok) {
    free(r.pixels);
    return 0;
  }
  image_mip_chain(r.pixels, r.width, r.height, r.channels, r.flags);
  *pixels = r.pixels;
  *width = r.width;
  *height = r.height;
  *channels = r.channels;
  return 1;
}

static int png_read_gray16(PngRead *r) {
  if (setjmp(png_jmpbuf(r->png))) return 0;
  png_uint_32 w, h;
  int depth, colour;
  if (!png_read_header(r, &w, &h, &depth, &colour)) return 0;
  if (colour == PNG_COLOR_TYPE_PALETTE && !png_palette_ok(r)) return 0;
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r->png);
  if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r->png);
  if (depth == 16) png_set_swap(r->png);
  // Palette expansion may bring alpha from tRNS even without the alpha bit.
  if ((colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(r->png, r->info, PNG_INFO_tRNS))
    png_set_strip_alpha(r->png);
  // Palette images are colour too: bring them to grey so each row fits its
  // two bytes per sample.
  if (colour & PNG_COLOR_MASK_COLOR) png_set_rgb_to_gray_fixed(r->png, 1, -1, -1);
  png_set_interlace_handling(r->png);
  png_read_update_info(r->png, r->info);
  int out_depth = png_get_bit_depth(r->png, r->info);
  if (png_get_channels(r->png, r->info) != 1 || (out_depth != 8 && out_depth != 16) ||
      png_get_rowbytes(r->png, r->info) != (size_t)w * (out_depth / 8))
    return 0;
  r->width = (int)w;
  r->height = (int)h;
  r->channels = 1;
  png_read_rows(r, (size_t)w * h * 2, (size_t)w * 2);
  if (out_depth == 8) {
    // Widen from the end of each row so no byte is overwritten before use.
    for (png_uint_32 i = 0; i < h; i++) {
      unsigned char *row = r->rows[i];
      for (png_uint_32 x = w; x-- > 0;) {
        row[2 * x] = row[x];
        row[2 * x + 1] = row[x];
      }
    }
  }
  return 1;
}

int image_load_png_gray16(const char *name, uint16_t **samples, int *width, int *height) {
  PngRead r;
  int ok = png_read_open(&r, name) && png_read_gray16(&r);
  png_read_close(&r);
  if (!ok) {
    free(r.pixels);
    return 0;
  }
  // The bytes were written as little-endian pairs; turn them into host order
  // explicitly so the result does not depend on the machine.
  uint16_t *out = (uint16_t *)r.pixels;
  size_t count = (size_t)r.width * (size_t)r.height;
  for (size_t i = 0; i < count; i++)
    out[i] = (uint16_t)(r.pixels[2 * i] | (r.pixels[2 * i + 1] << 8));
  *samples = out;
  *width = r.width;
  *height = r.height;
  return 1;
}

int image_load_rgba(const char *name, unsigned char **pixels, int *width, int *height) {
  unsigned char *p;
  int w, h, channels;
  if (image_load_png(name, &p, &w, &h, &channels)) {
    if (channels == 4) {
      *pixels = p;
    } else {
      unsigned char *q = alloc_zeroed(image_chain_bytes(w, h, 4));
      size_t count = (size_t)w * (size_t)h;
      for (size_t i = 0; i < count; i++) {
        q[4 * i] = p[3 * i];
        q[4 * i + 1] = p[3 * i + 1];
        q[4 * i + 2] = p[3 * i + 2];
        q[4 * i + 3] = 255;
      }
      free(p);
      *pixels = q;
    }
    *width = w;
    *height = h;
    return 1;
  }
  Stream *stream = stream_open(name, "rb");
  if (!stream) return 0;
  char magic[16];
  int ok = 0;
  if (stream_scanf(stream, "%15s", magic) == 1 &&
      (strcmp(magic, "K6") == 0 || strcmp(magic, "K7") == 0))
    ok = image_read_k6k7(magic, stream, pixels, width, height, 4);
  stream_close(stream);
  return ok;
}

// ---------------------------------------------------------------------------
// Writers
// ---------------------------------------------------------------------------

// Every writer goes through a temporary file beside the target: a failed or
// interrupted write then never leaves a truncated file that would shadow a
// good one of the same name in a later data folder.
struct FileWrite {
  Stream *stream;
  char temp_path[4096];  // the opened temporary file, as the system sees it
};

static const char WRITE_TEMP_SUFFIX[] = ".tmp";

static int write_begin(FileWrite *fw, const char *name) {
  fw->stream = nullptr;
  fw->temp_path[0] = 0;
  size_t length = strlen(name);
  char *temp_name = (char *)mem_alloc(length + sizeof WRITE_TEMP_SUFFIX);
  memcpy(temp_name, name, length);
  memcpy(temp_name + length, WRITE_TEMP_SUFFIX, sizeof WRITE_TEMP_SUFFIX);
  fw->stream = stream_open(temp_name, "wb");
  free(temp_name);
  if (!fw->stream) return 0;
  // The data layer decides which folder an "@" name is written into; ask
  // the system where the file really is, so the rename lands beside it.
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(fw->stream->file));
  ssize_t n = readlink(link, fw->temp_path, sizeof fw->temp_path - 1);
  if (n <= (ssize_t)(sizeof WRITE_TEMP_SUFFIX - 1) || n >= (ssize_t)sizeof fw->temp_path - 1) {
    stream_close(fw->stream);
    fw->stream = nullptr;
    return 0;
  }
  fw->temp_path[n] = 0;
  return 1;
}

// Closes the temporary file and renames it over the target when `ok`;
// otherwise (or when the data did not reach the disk) removes it.
static int write_end(FileWrite *fw, int ok) {
  if (!fw->stream) return 0;
  // Flushing first makes a full disk show up here rather than be lost in
  // the close, which cannot report.
  if (stream_flush(fw->stream) != 0 || ferror(fw->stream->file)) ok = 0;
  stream_close(fw->stream);
  fw->stream = nullptr;
  char target[sizeof fw->temp_path];
  size_t n = strlen(fw->temp_path) - (sizeof WRITE_TEMP_SUFFIX - 1);
  memcpy(target, fw->temp_path, n);
  target[n] = 0;
  if (ok && rename(fw->temp_path, target) != 0) ok = 0;
  if (!ok) remove(fw->temp_path);
  return ok;
}

struct PngWrite {
  png_structp png;
  png_infop info;
  png_bytep *rows;
};

static int png_write_run(PngWrite *pw, Stream *stream, int width, int height, int depth,
                         int colour, int transforms) {
  if (setjmp(png_jmpbuf(pw->png))) return 0;
  png_set_write_fn(pw->png, stream, image_png_write_data, image_png_flush);
  png_set_IHDR(pw->png, pw->info, (png_uint_32)width, (png_uint_32)height, depth, colour,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_rows(pw->png, pw->info, pw->rows);
  png_write_png(pw->png, pw->info, transforms, nullptr);
  return 1;
}

// Rows are `row_bytes` apart in `data`, top first unless `bottom_up`.
static int png_write_file(const char *name, int width, int height, int depth, int colour,
                          int transforms, const unsigned char *data, size_t row_bytes,
                          int bottom_up) {
  if (!image_size_ok(width, height) || !data) return 0;
  FileWrite fw;
  if (!write_begin(&fw, name)) return 0;
  PngWrite pw = {};
  int ok = 0;
  pw.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_quiet_error,
                                   png_quiet_warning);
  if (pw.png) pw.info = png_create_info_struct(pw.png);
  if (pw.info) {
    pw.rows = (png_bytep *)mem_alloc(sizeof(png_bytep) * (size_t)height);
    for (int i = 0; i < height; i++) {
      int source = bottom_up ? height - 1 - i : i;
      // libpng copies each row before transforming it; it never writes here.
      pw.rows[i] = (png_bytep)(data + (size_t)source * row_bytes);
    }
    ok = png_write_run(&pw, fw.stream, width, height, depth, colour, transforms);
  }
  free(pw.rows);
  if (pw.png) png_destroy_write_struct(&pw.png, pw.info ? &pw.info : nullptr);
  return write_end(&fw, ok);
}

int image_write_png_gray16(const char *name, const uint16_t *samples, int width, int height) {
  // The host's little-endian samples become PNG's big-endian ones.
  return png_write_file(name, width, height, 16, PNG_COLOR_TYPE_GRAY,
                        PNG_TRANSFORM_SWAP_ENDIAN, (const unsigned char *)samples,
                        (size_t)width * 2, 0);
}

int image_write_png_rgb(const char *name, const unsigned char *pixels, int width, int height) {
  return png_write_file(name, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_TRANSFORM_IDENTITY,
                        pixels, (size_t)width * 3, 1);
}

int image_write_png(const char *name, const unsigned char *pixels, int width, int height,
                    int channels) {
  static const int colours[5] = {-1, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                 PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
  if (channels < 1 || channels > 4) return 0;
  return png_write_file(name, width, height, 8, colours[channels], PNG_TRANSFORM_IDENTITY,
                        pixels, (size_t)width * channels, 0);
}

int image_write_png_rgba(const char *name, const unsigned char *pixels, int width, int height) {
  return image_write_png(name, pixels, width, height, 4);
}

static int netpbm_write(const char *name, const char *magic, const unsigned char *pixels,
                        int width, int height, int channels) {
  if (!image_size_ok(width, height) || !pixels) return 0;
  FileWrite fw;
  if (!write_begin(&fw, name)) return 0;
  size_t bytes = (size_t)width * (size_t)height * (size_t)channels;
  int ok = stream_printf(fw.stream, "%s\n%d %d\n255\n", magic, width, height) > 0;
  size_t done = 0;
  while (ok && done < bytes) {
    size_t piece = bytes - done;
    if (piece > (1u << 30)) piece = 1u << 30;
    ok = stream_write(fw.stream, pixels + done, (int)piece) == (int)piece;
    done += piece;
  }
  return write_end(&fw, ok);
}

int image_write_ppm(const char *name, const unsigned char *pixels, int width, int height) {
  return netpbm_write(name, "P6", pixels, width, height, 3);
}

int image_write_pgm(const char *name, const unsigned char *pixels, int width, int height) {
  return netpbm_write(name, "P5", pixels, width, height, 1);
}

int image_write_k6k7(const char *name, const unsigned char *pixels, int width, int height,
                     int channels) {
  if ((channels != 3 && channels != 4) || !image_size_ok(width, height) || !pixels) return 0;
  FileWrite fw;
  if (!write_begin(&fw, name)) return 0;
  int ok = stream_printf(fw.stream, "%s\n%d %d\n", channels == 3 ? "K6" : "K7", width,
                         height) > 0;
  size_t stride = (size_t)width * channels;
  unsigned char *row = (unsigned char *)mem_alloc(stride);
  for (int y = 0; ok && y < height; y++) {
    const unsigned char *line = pixels + (size_t)y * stride;
    for (int x = 0; x < width; x++) {
      for (int c = 0; c < channels; c++) {
        const unsigned char *px = line + (size_t)x * channels + c;
        int predict;
        if (x == 0 && y == 0) {
          predict = 0;
        } else if (y == 0) {
          predict = px[-channels];
        } else if (x == 0) {
          predict = px[-(ptrdiff_t)stride];
        } else {
          predict = px[-channels] + px[-(ptrdiff_t)stride] - px[-(ptrdiff_t)stride - channels];
          if (predict < 0) predict = 0;
          if (predict > 255) predict = 255;
        }
        row[(size_t)x * channels + c] = (unsigned char)((*px - predict) & 0xFF);
      }
    }
    ok = stream_write(fw.stream, row, (int)stride) == (int)stride;
  }
  free(row);
  return write_end(&fw, ok);
}
