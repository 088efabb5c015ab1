// The packer's archives: a directory that the program's reader accepts and
// bytes that depend on nothing but the members.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

int pack(const fs::path &folder, const fs::path &archive) {
  std::string command = std::string(RUTVALE_WOXPACK) + " '" + folder.string() + "' '" +
                        archive.string() + "' 2>/dev/null";
  return test_run(command);
}

// Members by name as the reader sees them; fails the test on any fault of
// the layout.
std::map<std::string, std::string> parse_archive(const std::string &bytes,
                                                 std::vector<std::string> *order) {
  std::map<std::string, std::string> members;
  std::vector<std::pair<std::string, size_t>> directory;
  size_t at = 0;
  for (;;) {
    size_t end = bytes.find('\n', at);
    EXPECT_NE(end, std::string::npos) << "directory without its end line";
    if (end == std::string::npos) return members;
    std::string line = bytes.substr(at, end - at);
    at = end + 1;
    EXPECT_LT(line.size() + 1, 1023u) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    if (line == "-") break;
    size_t blank = line.find(' ');
    EXPECT_NE(blank, std::string::npos) << line;
    EXPECT_GT(blank, 0u) << line;
    if (blank == std::string::npos || blank == 0) return members;
    std::string size = line.substr(0, blank);
    EXPECT_EQ(size.find_first_not_of("0123456789"), std::string::npos) << line;
    directory.push_back({line.substr(blank + 1), std::stoul(size)});
  }
  for (auto &[name, size] : directory) {
    EXPECT_LE(at + size, bytes.size()) << name;
    members[name] = bytes.substr(at, size);
    order->push_back(name);
    at += size;
  }
  EXPECT_EQ(at, bytes.size()) << "bytes after the last member";
  return members;
}

class WoxPack : public testing::Test {
 protected:
  void SetUp() override { root = test_case_dir("woxpack"); }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(WoxPack, ArchiveHoldsEveryMemberSortedAndIsTheSameEveryTime) {
  std::string binary("\x00\x01\r\n\xff tail", 10);
  const std::map<std::string, std::string> files = {
      {"b.txt", "second\r\nline\n"},
      {"A.txt", "capital sorts first"},
      {"a/z.bin", binary},
      {"a/b c.txt", "name with a blank"},
      {"a/deep/er/x.gz", "not really gzip"},
      {"empty", ""},
      {"a-b", "a hyphen sorts before a slash"},
  };
  // The same members written in two different orders into two folders.
  fs::path one = root / "one", two = root / "two";
  for (auto it = files.begin(); it != files.end(); ++it)
    test_write_file(one / it->first, it->second);
  for (auto it = files.rbegin(); it != files.rend(); ++it)
    test_write_file(two / it->first, it->second);
  fs::create_directories(one / "an empty folder");

  ASSERT_EQ(pack(one, root / "one.wox"), 0);
  ASSERT_EQ(pack(two, root / "two.wox"), 0);
  ASSERT_EQ(pack(one, root / "again.wox"), 0);
  std::string bytes = test_read_file(root / "one.wox");
  EXPECT_EQ(bytes, test_read_file(root / "two.wox"));
  EXPECT_EQ(bytes, test_read_file(root / "again.wox"));
  EXPECT_FALSE(fs::exists(root / "one.wox.tmp"));

  std::vector<std::string> order;
  std::map<std::string, std::string> members = parse_archive(bytes, &order);
  EXPECT_EQ(members, files);
  std::vector<std::string> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(order, sorted);
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), "A.txt");
}

TEST_F(WoxPack, EmptyFolderGivesAnEmptyDirectory) {
  fs::create_directories(root / "none");
  ASSERT_EQ(pack(root / "none", root / "none.wox"), 0);
  EXPECT_EQ(test_read_file(root / "none.wox"), "-\n");
}

// A name the directory cannot hold must stop the build, not give an
// archive the reader would drop as a whole.
TEST_F(WoxPack, RefusesNamesTheDirectoryCannotHold) {
  test_write_file(root / "newline" / "bad\nname", "x");
  EXPECT_NE(pack(root / "newline", root / "newline.wox"), 0);
  EXPECT_FALSE(fs::exists(root / "newline.wox"));
  EXPECT_FALSE(fs::exists(root / "newline.wox.tmp"));

  std::string deep;
  for (int i = 0; i < 6; i++) deep += std::string(200, 'd') + "/";
  test_write_file(root / "long" / (deep + "f"), "x");
  EXPECT_NE(pack(root / "long", root / "long.wox"), 0);
  EXPECT_FALSE(fs::exists(root / "long.wox"));

  EXPECT_NE(pack(root / "no such folder", root / "missing.wox"), 0);
  EXPECT_FALSE(fs::exists(root / "missing.wox"));
}

// The build's own archive has the same layout.
TEST(BaseArchive, ParsesAndHoldsTheDataFolder) {
  std::string bytes = test_read_file(fs::path(RUTVALE_GAME_DIR) / "zzzz.wox");
  ASSERT_FALSE(bytes.empty());
  std::vector<std::string> order;
  std::map<std::string, std::string> members = parse_archive(bytes, &order);
  EXPECT_FALSE(members.empty());
  for (const std::string &name : order) {
    EXPECT_EQ(name.find('\\'), std::string::npos) << name;
    EXPECT_NE(name.front(), '/') << name;
  }
}

// The program's own folder is a data folder that the file index scans
// recursively: nothing but the program and its archive may be in it.
TEST(BaseArchive, GameFolderHoldsOnlyTheProgramAndTheArchive) {
  for (const fs::directory_entry &entry : fs::directory_iterator(RUTVALE_GAME_DIR)) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "rutvale" || name == "zzzz.wox") << name;
  }
}

}  // namespace
