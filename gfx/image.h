// Image readers and writers, and the box filters that build mip chains in
// the same block as the image.
//
// Decoded colour images come back with their whole mip chain behind level 0
// in one allocation (level k is max(1, w >> k) x max(1, h >> k) pixels, down
// to 1 x 1), ready for the texture upload. Grey PGM images and 16-bit grey
// samples carry no chain. Buffers come from mem_alloc; the caller frees them
// with free(). Every reader and writer returns 1 on success and 0 on any
// failure, without a message and without a partial result: the callers
// report in their own words.
//
// Sizes are refused when a side is below 1 or above IMAGE_MAX_SIDE, so that
// byte counts always fit and a damaged header cannot ask for a huge block.
#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>

struct Stream;

enum {
  // Filter flag: a reduced pixel takes the largest alpha of its sources
  // instead of their average (keeps thin cut-out shapes visible far away).
  MIP_MAX_ALPHA = 1,
  IMAGE_MAX_SIDE = 16384,
};

// One decoded image with its chain (animated sequences keep a table of them).
struct Image {
  int32_t width;
  int32_t height;
  int32_t channels;  // 3 RGB, 4 RGBA, 1 grey
  unsigned char *pixels;
};

// 1 when both sides lie in 1..IMAGE_MAX_SIDE.
int image_size_ok(int width, int height);
// Bytes of a buffer holding level 0 and every smaller level; 0 when the
// size is refused.
size_t image_chain_bytes(int width, int height, int channels);
// Number of levels of a chain, level 0 included (1 for a 1 x 1 image).
int image_level_count(int width, int height);

// Mip filters. `pixels` points at one level; the next level is written
// directly behind it.
void image_mip_reduce(unsigned char *pixels, int width, int height, int channels, int flags);
void image_mip_reduce_line(unsigned char *pixels, int length, int flags);
// Fills every level behind level 0 of a buffer with room for the chain.
void image_mip_chain(unsigned char *pixels, int width, int height, int channels, int flags);
void image_mip_chain_rgb(unsigned char *pixels, int width, int height);
void image_mip_chain_rgba(unsigned char *pixels, int width, int height);

// Readers over an open stream. `magic` is the first token, already read
// with "%15s".
int image_read_ppm(const char *magic, Stream *stream, unsigned char **pixels, int *width,
                   int *height);
int image_read_k6k7(const char *magic, Stream *stream, unsigned char **pixels, int *width,
                    int *height, int channels);
// Reads its own magic ("P5" or "P2"); one byte per pixel, no chain.
int image_read_pgm(Stream *stream, unsigned char **pixels, int *width, int *height);
// Reads the magic and dispatches: "P3"/"P6" as PPM, "K6"/"K7" with three
// kept channels.
int image_read_rgb(Stream *stream, unsigned char **pixels, int *width, int *height);

// Loaders by data name.
int image_load_png(const char *name, unsigned char **pixels, int *width, int *height,
                   int *channels);
// PNG as RGBA; a 3-channel PNG gains alpha 255 with only level 0 filled (the
// caller builds the chain); falls back to K6/K7 read with four channels.
int image_load_rgba(const char *name, unsigned char **pixels, int *width, int *height);
// 16-bit grey samples in host (little-endian) order, rows top first.
int image_load_png_gray16(const char *name, uint16_t **samples, int *width, int *height);

// Writers by data name ("@" names land in the home folder). Each writes a
// temporary file beside the target and renames it over the target only when
// everything was written, so a failed write never leaves a truncated file.
int image_write_png_gray16(const char *name, const uint16_t *samples, int width, int height);
// Rows bottom first, as read back from the frame buffer; written upright.
int image_write_png_rgb(const char *name, const unsigned char *pixels, int width, int height);
// 8-bit PNG from rows top first; channels 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA.
int image_write_png(const char *name, const unsigned char *pixels, int width, int height,
                    int channels);
int image_write_png_rgba(const char *name, const unsigned char *pixels, int width, int height);
// Raw "P6" PPM (channels 3) or raw "P5" PGM (channels 1), maxval 255, rows
// top first.
int image_write_ppm(const char *name, const unsigned char *pixels, int width, int height);
int image_write_pgm(const char *name, const unsigned char *pixels, int width, int height);
// The lossless predictive K6 (channels 3) / K7 (channels 4) format, the exact
// inverse of image_read_k6k7.
int image_write_k6k7(const char *name, const unsigned char *pixels, int width, int height,
                     int channels);

// libpng I/O callbacks; the I/O pointer is the Stream.
void image_png_read_data(png_structp png, png_bytep data, size_t length);
void image_png_write_data(png_structp png, png_bytep data, size_t length);
void image_png_flush(png_structp png);
