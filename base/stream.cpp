// Streams: loose files, stretches of ".wox" archives and gzip members behind
// one set of read operations. Gzip members are inflated incrementally through
// fixed buffers inside the record, so a member of any size reads in constant
// memory and single bytes come from the output window without calling zlib.
#include "base/stream.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "base/file.h"

static int stream_gz_read(Stream *stream, unsigned char *buffer, int count);

Stream *stream_open(const char *name, const char *mode)
{
  if (!name || !mode)
    return nullptr;
  // The open may fail without a message, so running out of memory here is
  // just another failed open rather than the end of the program.
  Stream *stream = (Stream *)calloc(1, sizeof(Stream));
  if (!stream)
    return nullptr;
  if (!stream_open_name(stream, name, mode)) {
    free(stream);
    return nullptr;
  }
  return stream;
}

void stream_close(Stream *stream)
{
  if (!stream)
    return;
  if (stream->gzip)
    inflateEnd(&stream->gz.z);
  if (stream->file)
    fclose(stream->file);
  free(stream);
}

// The one byte reader behind getc, gets and the scanner.
static int stream_next_byte(Stream *stream)
{
  if (stream->pushback >= 0) {
    int byte = stream->pushback;
    stream->pushback = -1;
    return byte;
  }
  // Gzip members end at their length too, as block reads do.
  if (stream->delivered >= stream->length)
    return -1;
  if (stream->gzip) {
    GzipReader *gz = &stream->gz;
    // Served straight from the window when it holds a byte.
    if (gz->output_read < gz->z.next_out) {
      stream->delivered++;
      return *gz->output_read++;
    }
    unsigned char byte;
    if (stream_gz_read(stream, &byte, 1) != 1)
      return -1;
    stream->delivered++;
    return byte;
  }
  int byte = getc(stream->file);
  if (byte == EOF)
    return -1;
  stream->delivered++;
  return byte;
}

int stream_getc(Stream *stream)
{
  return stream_next_byte(stream);
}

void stream_ungetc(Stream *stream, int byte)
{
  stream->pushback = byte < 0 ? -1 : (byte & 0xFF);
}

char *stream_gets(Stream *stream, char *buffer, int size)
{
  if (size <= 1) {
    if (size == 1)
      buffer[0] = 0;
    return buffer;
  }
  int stored = 0;
  while (stored < size - 1) {
    int byte = stream_next_byte(stream);
    if (byte < 0)
      break;
    buffer[stored++] = (char)byte;
    if (byte == '\n')
      break;
  }
  buffer[stored] = 0;
  return stored ? buffer : nullptr;
}

int stream_read(Stream *stream, void *buffer, int count)
{
  if (count <= 0)
    return 0;
  unsigned char *out = (unsigned char *)buffer;
  int taken = 0;
  if (stream->pushback >= 0) {
    out[0] = (unsigned char)stream->pushback;
    stream->pushback = -1;
    taken = 1;
    count--;
  }
  int64_t left = stream->length - stream->delivered;
  if (count > left)
    count = (int)(left > 0 ? left : 0);
  if (count <= 0)
    return taken;
  int got;
  if (stream->gzip)
    got = stream_gz_read(stream, out + taken, count);
  else
    got = (int)fread(out + taken, 1, (size_t)count, stream->file);
  stream->delivered += got;
  return taken + got;
}

int stream_putc(Stream *stream, int byte)
{
  return fputc(byte, stream->file) != EOF;
}

int stream_puts(Stream *stream, const char *text)
{
  return fputs(text, stream->file);
}

int stream_write(Stream *stream, const void *data, int count)
{
  if (count <= 0)
    return 0;
  return (int)fwrite(data, 1, (size_t)count, stream->file);
}

int stream_printf(Stream *stream, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  int written = vfprintf(stream->file, format, args);
  va_end(args);
  return written;
}

int stream_seek(Stream *stream, int position)
{
  if (stream->gzip || position < 0 || position >= stream->length)
    return 0;
  stream->pushback = -1;
  if (fseeko(stream->file, (off_t)stream->base_offset + position, SEEK_SET) != 0)
    return 0;
  stream->delivered = position;
  return 1;
}

int64_t stream_bytes_left(Stream *stream)
{
  int64_t left = stream->length - stream->delivered;
  if (stream->gzip) {
    // Deflate never packs more than 258 bytes into 2 bits: 1032 to 1.
    const GzipReader *gz = &stream->gz;
    int64_t compressed = (int64_t)gz->z.avail_in + gz->compressed_limit - gz->compressed_read;
    int64_t could = (int64_t)(gz->z.next_out - gz->output_read) + compressed * 1032 + 1032;
    if (gz->at_end)
      could = gz->z.next_out - gz->output_read;
    if (could < left)
      left = could;
  } else {
    struct stat status;
    if (stream->file && fstat(fileno(stream->file), &status) == 0 && S_ISREG(status.st_mode)) {
      int64_t in_file = (int64_t)status.st_size - stream->base_offset - stream->delivered;
      if (in_file < left)
        left = in_file;
    }
  }
  if (left < 0)
    left = 0;
  return left + (stream->pushback >= 0);
}

int stream_flush(Stream *stream)
{
  return fflush(stream->file);
}

// ---------------------------------------------------------------------------
// Gzip members
// ---------------------------------------------------------------------------

enum {
  GZIP_FLAG_HCRC = 2,
  GZIP_FLAG_EXTRA = 4,
  GZIP_FLAG_NAME = 8,
  GZIP_FLAG_COMMENT = 16,
  GZIP_FLAG_RESERVED = 32,
};

// Takes the next piece of compressed input, never past the member's end.
static int stream_gz_refill(Stream *stream)
{
  GzipReader *gz = &stream->gz;
  uint32_t left = (uint32_t)(gz->compressed_limit - gz->compressed_read);
  uint32_t want = left < (uint32_t)GZIP_INPUT_SIZE ? left : (uint32_t)GZIP_INPUT_SIZE;
  size_t got = want ? fread(gz->input, 1, want, stream->file) : 0;
  gz->compressed_read += (int32_t)got;
  gz->z.next_in = gz->input;
  gz->z.avail_in = (uInt)got;
  return (int)got;
}

int stream_gz_begin(Stream *stream)
{
  GzipReader *gz = &stream->gz;
  gz->compressed_limit = stream->length;
  stream->length = INT_MAX;
  gz->compressed_read = 0;
  gz->at_end = 0;
  memset(&gz->z, 0, sizeof gz->z);
  gz->z.next_out = gz->output;
  gz->z.avail_out = GZIP_OUTPUT_SIZE;
  gz->output_read = gz->output;

  // The header is parsed from the first refill alone; headers longer than
  // that are refused. The refill counts against the member's bounds so the
  // later refills cannot read into whatever follows it.
  int size = stream_gz_refill(stream);
  const unsigned char *in = gz->input;
  int at = 0;
  if (size < 4 || in[0] != 0x1F || in[1] != 0x8B || in[2] != 8)
    return 0;
  int flags = in[3];
  if (flags >= GZIP_FLAG_RESERVED)
    return 0;
  at = 4 + 6;
  if (at > size)
    at = size;
  if (flags & GZIP_FLAG_EXTRA) {
    if (at + 2 > size)
      return 0;
    int extra = in[at] | (in[at + 1] << 8);
    at += 2;
    if (at + extra > size)
      return 0;
    at += extra;
  }
  if (flags & GZIP_FLAG_NAME) {
    while (at < size && in[at])
      at++;
    if (at < size)
      at++;
  }
  if (flags & GZIP_FLAG_COMMENT) {
    while (at < size && in[at])
      at++;
    if (at < size)
      at++;
  }
  if (flags & GZIP_FLAG_HCRC) {
    if (at + 2 > size)
      return 0;
    at += 2;
  }
  gz->z.next_in = gz->input + at;
  gz->z.avail_in = (uInt)(size - at);
  if (inflateInit2(&gz->z, -15) != Z_OK)
    return 0;
  stream->gzip = 1;
  return 1;
}

static int stream_gz_read(Stream *stream, unsigned char *buffer, int count)
{
  GzipReader *gz = &stream->gz;
  int copied = 0;
  for (;;) {
    int ready = (int)(gz->z.next_out - gz->output_read);
    if (ready > 0) {
      int take = ready < count - copied ? ready : count - copied;
      memcpy(buffer + copied, gz->output_read, (size_t)take);
      gz->output_read += take;
      copied += take;
      if (copied == count)
        return copied;
    }
    if (gz->at_end)
      return copied;
    if (gz->z.avail_out == 0) {
      gz->z.next_out = gz->output;
      gz->z.avail_out = GZIP_OUTPUT_SIZE;
      gz->output_read = gz->output;
    }
    for (;;) {
      if (gz->z.avail_in == 0)
        stream_gz_refill(stream);
      int result = inflate(&gz->z, Z_NO_FLUSH);
      // Anything but progress ends the data: damaged input, or input that
      // ran out before the deflate data did (no progress possible), must
      // not be retried without end.
      if (result != Z_OK) {
        gz->at_end = 1;
        break;
      }
      if (gz->z.avail_out == 0)
        break;
    }
  }
}
