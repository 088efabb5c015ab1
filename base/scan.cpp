// The program's own scanf over a Stream. Bytes come one at a time through
// the stream's pushback slot, so the byte that ends a conversion stays for
// the next read; numbers are converted here, in extended precision, so the
// same text gives the same value on every machine and C library.
#include <cassert>
#include <cstring>

#include "base/stream.h"

enum {
  SCAN_DEFAULT_WIDTH = 1000000,
  SCAN_SCALE_STEPS = 13,  // 10^(2^k) for k = 0..12
  SCAN_SCALE_TOP = 4096,
  // Exponents beyond this give infinity or zero in any type we store, so the
  // count can stop there instead of overflowing an int.
  SCAN_EXPONENT_LIMIT = 100000,
};

static int scan_is_space(int byte)
{
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' ||
         byte == '\f' || byte == '\r';
}

static int scan_digit_value(int byte)
{
  if (byte >= '0' && byte <= '9')
    return byte - '0';
  if (byte >= 'a' && byte <= 'z')
    return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'Z')
    return byte - 'A' + 10;
  return 99;
}

// Bytes of the logical file consumed so far, the pushed-back byte not
// counted: the difference between two of these is what "%n" reports.
static int64_t scan_position(Stream *stream)
{
  return stream->delivered - (stream->pushback >= 0);
}

// A width-bounded reader: -1 once the width is used up, without reading.
struct ScanField {
  Stream *stream;
  int left;
};

static int scan_next(ScanField *field)
{
  if (field->left <= 0)
    return -1;
  int byte = stream_getc(field->stream);
  if (byte >= 0)
    field->left--;
  return byte;
}

static void scan_put_back(ScanField *field, int byte)
{
  if (byte >= 0) {
    stream_ungetc(field->stream, byte);
    field->left++;
  }
}

int stream_scan_int(Stream *stream, va_list *destinations, int base, int width, int flags)
{
  ScanField field = {stream, width > 0 ? width : SCAN_DEFAULT_WIDTH};
  int byte = scan_next(&field);
  if (byte < 0)
    return -1;
  int negative = 0;
  if (byte == '-' || byte == '+') {
    negative = byte == '-';
    byte = scan_next(&field);
  }
  uint32_t value = 0;
  int digits = 0;
  if (base == 0) {
    if (byte == '0') {
      digits = 1;
      byte = scan_next(&field);
      if (byte == 'x' || byte == 'X') {
        base = 16;
        byte = scan_next(&field);
      } else {
        base = 8;
      }
    } else {
      base = 10;
    }
  }
  for (;;) {
    int digit = scan_digit_value(byte);
    if (byte < 0 || digit >= base)
      break;
    value = value * (uint32_t)base + (uint32_t)digit;
    digits++;
    byte = scan_next(&field);
  }
  scan_put_back(&field, byte);
  if (!digits)
    return 0;
  if (negative)
    value = 0u - value;
  if (!(flags & SCAN_SUPPRESS)) {
    if (flags & SCAN_SHORT)
      *va_arg(*destinations, int16_t *) = (int16_t)value;
    else
      *va_arg(*destinations, int32_t *) = (int32_t)value;
  }
  return 1;
}

// 10^(2^k) in extended precision, k = 0..12, each rounded once from the
// exact power; squaring the smaller ones would carry their rounding into
// the larger ones, tens of units in the last place by 10^4096.
static const long double SCAN_SCALE[SCAN_SCALE_STEPS] = {
    1e1L,   1e2L,   1e4L,    1e8L,    1e16L,   1e32L,  1e64L,
    1e128L, 1e256L, 1e512L, 1e1024L, 1e2048L, 1e4096L};

// Reads a decimal number; 1 with the value, 0 when no mantissa digit came.
static int scan_decimal(Stream *stream, int width, long double *result)
{
  ScanField field = {stream, width > 0 ? width : SCAN_DEFAULT_WIDTH};
  int byte = scan_next(&field);
  int negative = 0;
  if (byte == '-' || byte == '+') {
    negative = byte == '-';
    byte = scan_next(&field);
  }
  long double mantissa = 0.0L;
  long exponent = 0;
  int digits = 0, point = 0;
  for (;;) {
    if (byte >= '0' && byte <= '9') {
      mantissa = mantissa * 10.0L + (byte - '0');
      digits++;
      if (point && exponent > -SCAN_EXPONENT_LIMIT)
        exponent--;
    } else if (byte == '.' && !point) {
      point = 1;
    } else {
      break;
    }
    byte = scan_next(&field);
  }
  if (byte == 'e' || byte == 'E') {
    byte = scan_next(&field);
    int exponent_negative = 0;
    if (byte == '-' || byte == '+') {
      exponent_negative = byte == '-';
      byte = scan_next(&field);
    }
    long written = 0;
    while (byte >= '0' && byte <= '9') {
      if (written < SCAN_EXPONENT_LIMIT)
        written = written * 10 + (byte - '0');
      byte = scan_next(&field);
    }
    exponent += exponent_negative ? -written : written;
  }
  scan_put_back(&field, byte);
  if (!digits)
    return 0;

  // Zero stays zero whatever the exponent (an infinite scale would make it
  // not-a-number).
  long double value = 0.0L;
  if (mantissa != 0.0L) {
    const long double *table = SCAN_SCALE;
    long rest = exponent < 0 ? -exponent : exponent;
    long double scale = 1.0L;
    while (rest > SCAN_SCALE_TOP - 1) {
      scale *= table[SCAN_SCALE_STEPS - 1];
      rest -= SCAN_SCALE_TOP;
    }
    for (int k = SCAN_SCALE_STEPS - 2; k >= 0; k--)
      if (rest & (1L << k))
        scale *= table[k];
    value = exponent >= 0 ? mantissa * scale : (1.0L / scale) * mantissa;
  }
  *result = negative ? -value : value;
  return 1;
}

int stream_scanf(Stream *stream, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  int count = stream_vscanf(stream, format, args);
  va_end(args);
  return count;
}

// Skips white space; 1 when a byte follows, 0 at the end of the input.
static int scan_skip_space(Stream *stream)
{
  int byte;
  do
    byte = stream_getc(stream);
  while (byte >= 0 && scan_is_space(byte));
  if (byte < 0)
    return 0;
  stream_ungetc(stream, byte);
  return 1;
}

int stream_vscanf(Stream *stream, const char *format_text, va_list args_in)
{
  va_list args;
  va_copy(args, args_in);
  const unsigned char *format = (const unsigned char *)format_text;
  int64_t start = scan_position(stream);
  int count = 0;
#define SCAN_RETURN(value) \
  do {                     \
    va_end(args);          \
    return (value);        \
  } while (0)

  for (;;) {
    int f = *format++;
    if (!f)
      SCAN_RETURN(count);
    if (scan_is_space(f)) {
      scan_skip_space(stream);
      continue;
    }
    if (f != '%') {
      int byte = stream_getc(stream);
      if (byte != f) {
        if (byte >= 0)
          stream_ungetc(stream, byte);
        SCAN_RETURN(-1);
      }
      continue;
    }

    int width = 0, flags = 0, letter;
    for (;;) {
      letter = *format++;
      if (letter >= '0' && letter <= '9') {
        if (width < SCAN_DEFAULT_WIDTH)
          width = width * 10 + (letter - '0');
      } else if (letter == '*') {
        flags |= SCAN_SUPPRESS;
      } else if (letter == 'h') {
        flags |= SCAN_SHORT;
      } else if (letter == 'l') {
        flags |= (flags & SCAN_LONG) ? SCAN_LONG_LONG : SCAN_LONG;
      } else if (letter == 'L' || letter == 'q') {
        flags |= SCAN_LONG_LONG;
      } else {
        break;
      }
    }
    int suppress = flags & SCAN_SUPPRESS;

    switch (letter) {
    case '%': {
      int byte = stream_getc(stream);
      if (byte != '%') {
        if (byte >= 0)
          stream_ungetc(stream, byte);
        SCAN_RETURN(-1);
      }
      break;
    }
    case 'd':
    case 'i':
    case 'o':
    case 'x':
    case 'X': {
      if (!scan_skip_space(stream))
        SCAN_RETURN(count ? count : -1);
      int base = letter == 'd' ? 10 : letter == 'i' ? 0 : letter == 'o' ? 8 : 16;
      int result = stream_scan_int(stream, &args, base, width, flags);
      if (result < 0)
        SCAN_RETURN(count ? count : -1);
      if (result == 0)
        SCAN_RETURN(count);
      if (!suppress)
        count++;
      break;
    }
    case 'f': {
      if (!scan_skip_space(stream))
        SCAN_RETURN(count ? count : -1);
      long double value;
      if (!scan_decimal(stream, width, &value))
        SCAN_RETURN(count);
      if (!suppress) {
        if (flags & SCAN_LONG_LONG)
          *va_arg(args, long double *) = value;
        else if (flags & SCAN_LONG)
          *va_arg(args, double *) = (double)value;
        else
          *va_arg(args, float *) = (float)value;
        count++;
      }
      break;
    }
    case 's': {
      // Every stored string names its room; the default of a million
      // bytes would overrun any buffer the program has.
      assert((suppress || width > 0) && "stream_scanf: %s needs a width");
      if (!scan_skip_space(stream))
        SCAN_RETURN(count ? count : -1);
      ScanField field = {stream, width > 0 ? width : SCAN_DEFAULT_WIDTH};
      char *out = suppress ? nullptr : va_arg(args, char *);
      int stored = 0, byte;
      while ((byte = scan_next(&field)) >= 0 && !scan_is_space(byte)) {
        if (out)
          out[stored] = (char)byte;
        stored++;
      }
      scan_put_back(&field, byte);
      if (out) {
        out[stored] = 0;
        count++;
      }
      break;
    }
    case 'c': {
      int want = width > 0 ? width : 1;
      char *out = suppress ? nullptr : va_arg(args, char *);
      for (int i = 0; i < want; i++) {
        int byte = stream_getc(stream);
        if (byte < 0)
          SCAN_RETURN(count ? count : -1);
        if (out)
          out[i] = (char)byte;
      }
      if (out)
        count++;
      break;
    }
    case '[': {
      assert((suppress || width > 0) && "stream_scanf: %[ needs a width");
      unsigned char member[256];
      memset(member, 0, sizeof member);
      int invert = 0;
      if (*format == '^') {
        invert = 1;
        format++;
      }
      if (*format == ']')
        member[*format++] = 1;
      int closed = 0;
      while (*format) {
        int first = *format++;
        if (first == ']') {
          closed = 1;
          break;
        }
        if (*format == '-' && format[1] && format[1] != ']') {
          int last = format[1];
          format += 2;
          for (int b = first; b <= last; b++)
            member[b] = 1;
        } else {
          member[first] = 1;
        }
      }
      if (invert)
        for (int b = 0; b < 256; b++)
          member[b] = !member[b];

      ScanField field = {stream, width > 0 ? width : SCAN_DEFAULT_WIDTH};
      int byte = scan_next(&field);
      if (byte < 0)
        SCAN_RETURN(count ? count : -1);
      char *out = suppress ? nullptr : va_arg(args, char *);
      int stored = 0;
      while (byte >= 0 && member[byte]) {
        if (out)
          out[stored] = (char)byte;
        stored++;
        byte = scan_next(&field);
      }
      scan_put_back(&field, byte);
      if (!stored)
        SCAN_RETURN(count);
      if (suppress)
        SCAN_RETURN(count);
      out[stored] = 0;
      count++;
      if (!closed)
        SCAN_RETURN(count);
      break;
    }
    case 'n': {
      if (!suppress) {
        int consumed = (int)(scan_position(stream) - start);
        if (flags & SCAN_SHORT)
          *va_arg(args, int16_t *) = (int16_t)consumed;
        else
          *va_arg(args, int32_t *) = consumed;
      }
      break;
    }
    default:
      SCAN_RETURN(count);
    }
  }
#undef SCAN_RETURN
}
