// rutvale_woxpack FOLDER ARCHIVE: packs every file below FOLDER into one
// ".wox" archive. The output depends only on the files' names and bytes:
// members are sorted by name (byte-wise), named relative to FOLDER with "/"
// between levels, and the directory uses line feeds only, so two builds from
// the same sources give the same archive and therefore the same digest.
//
// Layout: one line "<size> <name>\n" per member, the end line "-\n", then the
// members' data back to back in directory order.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

// The reader takes directory lines of at most 1023 bytes with the line feed
// and 32-bit member sizes.
enum { WOX_LINE_MAX = 1023 };
static const uintmax_t WOX_MEMBER_MAX = 0x7FFFFFFF;

struct WoxMember {
  std::string name;  // relative to the folder, "/" between levels
  std::string path;  // where to read it
  uintmax_t size;
};

static int woxpack_collect(const char *folder, std::vector<WoxMember> *members);
static int woxpack_write(const char *archive, const std::vector<WoxMember> &members);
static int woxpack_copy(FILE *out, const WoxMember &member);

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s FOLDER ARCHIVE\n", argv[0]);
    return 2;
  }
  std::vector<WoxMember> members;
  if (!woxpack_collect(argv[1], &members)) return 1;
  std::sort(members.begin(), members.end(),
            [](const WoxMember &a, const WoxMember &b) { return a.name < b.name; });
  return woxpack_write(argv[2], members) ? 0 : 1;
}

static int woxpack_collect(const char *folder, std::vector<WoxMember> *members) {
  std::error_code error;
  fs::recursive_directory_iterator it(folder, error), end;
  if (error) {
    fprintf(stderr, "woxpack: can't read folder %s: %s\n", folder, error.message().c_str());
    return 0;
  }
  for (; it != end; it.increment(error)) {
    if (error) break;
    if (!it->is_regular_file(error)) continue;
    WoxMember member;
    member.path = it->path().string();
    member.name = it->path().lexically_relative(folder).generic_string();
    // The data-set builder's record of what it wrote there is no member.
    if (member.name == ".rutvale-databuild") continue;
    member.size = it->file_size(error);
    if (error) break;
    size_t line = std::to_string(member.size).size() + 1 + member.name.size() + 1;
    if (member.name.find('\n') != std::string::npos || line > WOX_LINE_MAX) {
      fprintf(stderr, "woxpack: member name can't be stored: %s\n", member.path.c_str());
      return 0;
    }
    if (member.size > WOX_MEMBER_MAX) {
      fprintf(stderr, "woxpack: member too large: %s\n", member.path.c_str());
      return 0;
    }
    members->push_back(member);
  }
  if (error) {
    fprintf(stderr, "woxpack: can't read folder %s: %s\n", folder, error.message().c_str());
    return 0;
  }
  return 1;
}

// Written beside the target and renamed over it, so an interrupted build
// never leaves a half archive that looks finished.
static int woxpack_write(const char *archive, const std::vector<WoxMember> &members) {
  std::string temporary = std::string(archive) + ".tmp";
  FILE *out = fopen(temporary.c_str(), "wb");
  if (!out) {
    fprintf(stderr, "woxpack: can't create %s: %s\n", temporary.c_str(), strerror(errno));
    return 0;
  }
  int ok = 1;
  for (const WoxMember &member : members) {
    fprintf(out, "%ju %s\n", member.size, member.name.c_str());
  }
  fputs("-\n", out);
  for (const WoxMember &member : members) {
    if (!woxpack_copy(out, member)) {
      ok = 0;
      break;
    }
  }
  if (fclose(out) != 0) ok = 0;
  if (ok && rename(temporary.c_str(), archive) != 0) {
    fprintf(stderr, "woxpack: can't write %s: %s\n", archive, strerror(errno));
    ok = 0;
  }
  if (!ok) remove(temporary.c_str());
  return ok;
}

// A member whose size changed since it was listed would shift every later
// offset, so the copy must deliver exactly the listed size.
static int woxpack_copy(FILE *out, const WoxMember &member) {
  FILE *in = fopen(member.path.c_str(), "rb");
  if (!in) {
    fprintf(stderr, "woxpack: can't read %s: %s\n", member.path.c_str(), strerror(errno));
    return 0;
  }
  static char buffer[65536];
  uintmax_t copied = 0;
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) {
    if (fwrite(buffer, 1, got, out) != got) break;
    copied += got;
  }
  int ok = !ferror(in) && !ferror(out) && copied == member.size;
  fclose(in);
  if (!ok) fprintf(stderr, "woxpack: copy of %s failed\n", member.path.c_str());
  return ok;
}
