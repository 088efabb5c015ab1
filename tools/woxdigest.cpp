// rutvale_woxdigest ARCHIVE HEADER: writes the header that carries the base
// archive's identity into the program, the RIPEMD-160 digest of the
// archive's first megabyte:
//   #define GAME_DATA_DIGEST "<40 lower-case hex digits>"
// The header is rewritten only when its text changes, so the program is
// recompiled only when the data really changed.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/rmd160.h"

// The program checks this much of the archive at start-up.
enum { WOX_DIGEST_PREFIX = 1048576 };

static int woxdigest_compute(const char *archive, char hex[41]);
static int woxdigest_same_text(const char *path, const std::string &text);

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s ARCHIVE HEADER\n", argv[0]);
    return 2;
  }
  char hex[41];
  if (!woxdigest_compute(argv[1], hex)) return 1;
  std::string text = "// Made by rutvale_woxdigest from the base archive of this build.\n"
                     "#pragma once\n"
                     "#define GAME_DATA_DIGEST \"" + std::string(hex) + "\"\n";
  const char *header = argv[2];
  if (woxdigest_same_text(header, text)) return 0;

  std::string temporary = std::string(header) + ".tmp";
  FILE *out = fopen(temporary.c_str(), "wb");
  if (!out) {
    fprintf(stderr, "woxdigest: can't create %s: %s\n", temporary.c_str(), strerror(errno));
    return 1;
  }
  int ok = fwrite(text.data(), 1, text.size(), out) == text.size();
  if (fclose(out) != 0) ok = 0;
  if (ok && rename(temporary.c_str(), header) != 0) ok = 0;
  if (!ok) {
    fprintf(stderr, "woxdigest: can't write %s: %s\n", header, strerror(errno));
    remove(temporary.c_str());
    return 1;
  }
  return 0;
}

static int woxdigest_compute(const char *archive, char hex[41]) {
  FILE *in = fopen(archive, "rb");
  if (!in) {
    fprintf(stderr, "woxdigest: can't open %s: %s\n", archive, strerror(errno));
    return 0;
  }
  Rmd160Context context;
  rmd160_init(&context);
  static unsigned char buffer[65536];
  size_t left = WOX_DIGEST_PREFIX;
  while (left > 0) {
    size_t got = fread(buffer, 1, left < sizeof buffer ? left : sizeof buffer, in);
    if (got == 0) break;
    rmd160_update(&context, buffer, got);
    left -= got;
  }
  int ok = !ferror(in);
  fclose(in);
  if (!ok) {
    fprintf(stderr, "woxdigest: can't read %s\n", archive);
    return 0;
  }
  rmd160_final(&context);
  rmd160_hex(context.digest, hex);
  return 1;
}

static int woxdigest_same_text(const char *path, const std::string &text) {
  FILE *in = fopen(path, "rb");
  if (!in) return 0;
  std::string old;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) old.append(buffer, got);
  fclose(in);
  return old == text;
}
