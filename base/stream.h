// Stream: the one file handle of the program. Opened by data name, it reads
// loose files, stretches of ".wox" archives and gzip members through one set
// of operations; writes go straight to the underlying file.
#pragma once

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <zlib.h>

enum {
  GZIP_INPUT_SIZE = 16384,
  GZIP_OUTPUT_SIZE = 1024,
};

struct GzipReader {
  int32_t compressed_limit;  // container length at open time
  int32_t compressed_read;   // compressed bytes taken from the container
  int32_t at_end;            // inflate reported the end of the deflate data
  z_stream z;
  unsigned char input[GZIP_INPUT_SIZE];
  unsigned char output[GZIP_OUTPUT_SIZE];
  unsigned char *output_read;  // first decompressed byte not yet delivered
};

struct Stream {
  FILE *file;
  int32_t base_offset;  // where the logical file starts in the container
  int32_t length;       // logical length (INT_MAX for loose files and gzip)
  int64_t delivered;    // bytes of the logical file taken so far (a gzip
                        // member inflates past what 32 bits count)
  int32_t pushback;     // one byte read ahead, or -1
  int32_t gzip;         // reads go through the gzip reader
  GzipReader gz;
};

Stream *stream_open(const char *name, const char *mode);
void stream_close(Stream *stream);
int stream_getc(Stream *stream);
char *stream_gets(Stream *stream, char *buffer, int size);
int stream_read(Stream *stream, void *buffer, int count);
int stream_putc(Stream *stream, int byte);
int stream_puts(Stream *stream, const char *text);
int stream_write(Stream *stream, const void *data, int count);
int stream_printf(Stream *stream, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
int stream_seek(Stream *stream, int position);
// At most how many more bytes the stream can deliver: exact for loose files
// and archive members, for gzip members what the compressed bytes left could
// inflate to. Decoders size their work by it, never by a header alone.
int64_t stream_bytes_left(Stream *stream);
int stream_flush(Stream *stream);

// Puts one byte back into the pushback slot (the scanner's lookahead).
void stream_ungetc(Stream *stream, int byte);

// Internal to streams and the data layer: start reading a gzip member from
// the stream's current position; 0 when the header is bad.
int stream_gz_begin(Stream *stream);

// The program's own formatted reader (scan.cpp). Every "%s" and "%[" carries
// a width.
int stream_scanf(Stream *stream, const char *format, ...);
int stream_vscanf(Stream *stream, const char *format, va_list args);

// Conversion flags of the scanner, collected between "%" and the letter.
enum {
  SCAN_SUPPRESS = 1,   // "*"
  SCAN_SHORT = 2,      // "h"
  SCAN_LONG = 4,       // "l"
  SCAN_LONG_LONG = 8,  // "ll", "L", "q"
};

// The integer conversion behind "d", "i", "o", "x" and "X" (base 0 takes
// the base from the input): 1 when a number was read (stored through the
// next destination unless suppressed), 0 when no digit came, -1 when the
// input had ended. A width of 0 means no limit.
int stream_scan_int(Stream *stream, va_list *destinations, int base, int width, int flags);
