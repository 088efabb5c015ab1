#include "base/file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// The archive layout: "size name" lines, the end line "-", then the data.
std::string wox_bytes(const Members &members)
{
  // Members {"a", "xy"} and {"b", "z"} give "2 a\n1 b\n-\nxyz". No offsets are stored: a member's
  // data starts at the sum of the sizes before it, so both strings must grow in the same order.
  std::string directory, data;
  for (const auto &[name, bytes] : members) {
    directory += std::to_string(bytes.size()) + " " + name + "\n";
    data += bytes;
  }
  return directory + "-\n" + data;
}

void gzip_file(const fs::path &path, const char *options = "-n")
{
  // gzip replaces the file by one with ".gz" added, so the plain file is gone afterwards; "-n"
  // keeps its name and time out of the header. The path is single-quoted for the shell and must
  // hold no single quote itself.
  std::string command = std::string("gzip -f ") + options + " '" + path.string() + "'";
  ASSERT_EQ(system(command.c_str()), 0);
}

// Whole contents of a data name, or "<none>" when it does not open.
std::string read_name(const char *name)
{
  Stream *stream = stream_open(name, "rb");
  if (!stream)
    return "<none>";
  std::string bytes;
  char buffer[100];
  int got;
  while ((got = stream_read(stream, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, (size_t)got);
  stream_close(stream);
  return bytes;
}

class FileTest : public testing::Test {
 protected:
  fs::path root, home, second;

  void SetUp() override
  {
    // The environment and folders come first and the reset last, so the test's first lookup builds
    // its list and index from them.
    root = test_case_dir("file");
    setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    setenv("ZK_HOME", (root / "second").c_str(), 1);
    home = root / "xdg" / "Rutvale";
    second = root / "second";
    fs::create_directories(home);
    fs::create_directories(second);
    file_reset_for_tests();
  }
  void TearDown() override
  {
    // Drops what was indexed before the folders go. The two variables stay set, as the next SetUp
    // sets them again.
    file_reset_for_tests();
    fs::remove_all(root);
  }
  // The index is built once per process; a test that changes the folders
  // after an open rebuilds it.
  void rescan() { file_reset_for_tests(); }
};

TEST_F(FileTest, FolderListFromEnvironment)
{
  EXPECT_EQ(file_data_dir(0), home.string() + "/");
  EXPECT_EQ(file_data_dir(1), second.string() + "/");
  EXPECT_EQ(file_data_dir(2), nullptr);
  EXPECT_EQ(file_data_dir(-1), nullptr);
  EXPECT_EQ(data_dir_count, 2);

  // Without ZK_HOME the program's own folder is the second folder.
  unsetenv("ZK_HOME");
  rescan();
  fs::path own = fs::read_symlink("/proc/self/exe").parent_path();
  EXPECT_EQ(file_data_dir(1), own.string() + "/");

  // Without XDG_DATA_HOME, HOME/.local/share stands in.
  unsetenv("XDG_DATA_HOME");
  setenv("ZK_HOME", second.c_str(), 1);
  // SetUp does not touch HOME, so this test has to put it back for the ones that follow.
  std::string saved_home = getenv("HOME") ? getenv("HOME") : "";
  setenv("HOME", (root / "h").c_str(), 1);
  rescan();
  EXPECT_EQ(file_data_dir(0), (root / "h/.local/share/Rutvale/").string());
  setenv("HOME", saved_home.c_str(), 1);
}

TEST_F(FileTest, PathJoinNormalisesSeparators)
{
  // The literals stand for a\\b// and /c\d: backslashes become slashes, runs collapse, and the
  // seam gets a single slash. The result belongs to the caller, who frees it.
  char *joined = file_path_join("a\\\\b//", "/c\\d");
  EXPECT_STREQ(joined, "a/b/c/d");
  free(joined);
  EXPECT_EQ(file_path_join(nullptr, "x"), nullptr);
}

TEST_F(FileTest, ReadSearchOrder)
{
  test_write_file(home / "n.txt", "home");
  // The compressed copy is made under another name and then renamed, because running gzip on n.txt
  // would take the loose n.txt away.
  test_write_file(home / "n2.txt", "home gz");
  gzip_file(home / "n2.txt");
  fs::rename(home / "n2.txt.gz", home / "n.txt.gz");
  test_write_file(second / "n.txt", "second");
  test_write_file(second / "n3.txt", "second gz");
  gzip_file(second / "n3.txt");
  fs::rename(second / "n3.txt.gz", second / "n.txt.gz");
  test_write_file(second / "aaaa.wox", wox_bytes({{"n.txt", "archive"}}));

  // Each step deletes the file that just won, which lets the next in order show: loose before gzip
  // within a folder, the home folder before the second, and archives after all loose files.
  const char *expected[] = {"home", "home gz", "second", "second gz", "archive"};
  const fs::path removed[] = {home / "n.txt", home / "n.txt.gz", second / "n.txt",
                              second / "n.txt.gz"};
  for (int step = 0; step < 5; step++) {
    rescan();
    EXPECT_EQ(read_name("@n.txt"), expected[step]) << "step " << step;
    if (step < 4)
      fs::remove(removed[step]);
  }
  rescan();
  EXPECT_EQ(read_name("@missing"), "<none>");
  // A plain path goes straight to the file.
  EXPECT_EQ(read_name((second / "aaaa.wox").c_str()).substr(0, 7), "7 n.txt");
}

TEST_F(FileTest, WriteGoesToHomeAndMakesFolders)
{
  // Neither deep nor deep/er exists yet; opening for writing has to make both.
  Stream *stream = stream_open("@deep/er/file.txt", "wb");
  ASSERT_NE(stream, nullptr);
  stream_puts(stream, "written");
  stream_close(stream);
  EXPECT_EQ(test_read_file(home / "deep/er/file.txt"), "written");
  EXPECT_FALSE(fs::exists(second / "deep"));
}

TEST_F(FileTest, ArchiveLookupIgnoresCaseButArchiveExtensionDoesNot)
{
  // The member is stored as Tracks/Hill/DESC and found in lower case, while bbbb.WOX is not taken
  // as an archive because its extension is in capitals.
  test_write_file(second / "aaaa.wox", wox_bytes({{"Tracks/Hill/DESC", "hill"}}));
  test_write_file(second / "bbbb.WOX", wox_bytes({{"other", "x"}}));
  EXPECT_EQ(read_name("@tracks/hill/desc"), "hill");
  EXPECT_EQ(read_name("@other"), "<none>");
}

TEST_F(FileTest, ArchivePrecedence)
{
  // Both archives hold "m", and aaaa.wox wins although zzzz.wox lies in the home folder. A name
  // found in just one of them still opens, and a loose file beats both.
  test_write_file(home / "zzzz.wox", wox_bytes({{"m", "zzzz"}, {"only_z", "z"}}));
  test_write_file(second / "aaaa.wox", wox_bytes({{"m", "aaaa"}}));
  EXPECT_EQ(read_name("@m"), "aaaa");
  EXPECT_EQ(read_name("@only_z"), "z");

  test_write_file(second / "m", "loose");
  rescan();
  EXPECT_EQ(read_name("@m"), "loose");
}

TEST_F(FileTest, ArchiveDirectoryEdgeCases)
{
  struct Case {
    const char *what;
    std::string bytes;
    const char *name;
    const char *expected;
  };
  // "1 " and 1021 letters make 1023 bytes, 1024 with the line feed, which is too long for a
  // directory line.
  std::string long_line = "1 " + std::string(1021, 'n') + "\n";  // 1023 bytes before LF
  const Case cases[] = {
      {"plain member", "3 a\n-\nabc", "@a", "abc"},
      {"slash runs collapse", "3 d//e///f\n-\nabc", "@d/e/f", "abc"},
      {"tab separator", "3\tt\n-\nabc", "@t", "abc"},
      {"any separator byte", "3xq\n-\nabc", "@q", "abc"},
      {"blanks and plus sign", "  +3 p\n-\nabc", "@p", "abc"},
      {"second member offset", "2 a\n3 b\n-\nxyabc", "@b", "abc"},
      {"end line without line feed", "3 a\n-", "@a", "<none>"},
      {"no end line", "3 a\n", "@a", "<none>"},
      {"over-long line", "3 a\n" + long_line + "-\nabc", "@a", "<none>"},
      {"line that is no number", "3 a\nhello\n-\nabc", "@a", "<none>"},
      {"negative size", "3 a\n-2 b\n-\nabc", "@a", "<none>"},
      {"member past the end", "3 a\n9 b\n-\nabcdef", "@a", "<none>"},
      {"size beyond 32 bits", "3 a\n99999999999 b\n-\nabc", "@a", "<none>"},
      {"size without a name", "3 a\n3\n-\nabcabc", "@a", "<none>"},
  };
  for (const Case &c : cases) {
    test_write_file(second / "aaaa.wox", c.bytes);
    // The archive is rewritten under the same name, so without this the index of the previous case
    // would answer.
    rescan();
    EXPECT_EQ(read_name(c.name), c.expected) << c.what;
  }
}

TEST_F(FileTest, BadArchiveLeavesTheRestOfTheIndex)
{
  // The negative size rejects aaaa.wox, so its member "a" is not listed, yet the archive still
  // appears as an ordinary file and bbbb.wox is indexed as usual.
  test_write_file(second / "aaaa.wox", "3 a\n-5 b\n-\nabc");
  test_write_file(second / "bbbb.wox", wox_bytes({{"c", "good"}}));
  test_write_file(second / "loose", "l");
  EXPECT_EQ(read_name("@c"), "good");
  EXPECT_EQ(read_name("@a"), "<none>");
  char **names = file_list();
  std::vector<std::string> listed;
  // The list ends with a null pointer, not with a count.
  for (int i = 0; names[i]; i++)
    listed.push_back(names[i]);
  EXPECT_EQ(listed, (std::vector<std::string>{"aaaa.wox", "bbbb.wox", "c", "loose"}));
}

TEST_F(FileTest, ArchiveMemberBoundsAndSeek)
{
  // "NEXT" follows "0123456789" directly in the archive file, so a read that ran past the member
  // would return its bytes instead of stopping after 10.
  test_write_file(second / "aaaa.wox", wox_bytes({{"ten", "0123456789"}, {"next", "NEXT"}}));
  Stream *stream = stream_open("@ten", "rb");
  ASSERT_NE(stream, nullptr);
  char buffer[100];
  EXPECT_EQ(stream_read(stream, buffer, 100), 10);
  EXPECT_EQ(std::string(buffer, 10), "0123456789");
  EXPECT_EQ(stream_getc(stream), -1);
  // Positions 0 to 9 are accepted; the member's size itself is refused, as is a negative position.
  EXPECT_EQ(stream_seek(stream, 10), 0);
  EXPECT_EQ(stream_seek(stream, -1), 0);
  ASSERT_EQ(stream_seek(stream, 0), 1);
  EXPECT_EQ(stream_read(stream, buffer, 100), 10);
  ASSERT_EQ(stream_seek(stream, 7), 1);
  EXPECT_EQ(stream_getc(stream), '7');
  stream_close(stream);
}

TEST_F(FileTest, GzipMemberOfArchive)
{
  // Asking for "g" finds the member "g.gz" and unpacks it, just as for a loose gzip file.
  test_write_file(root / "g", "compressed member\n");
  gzip_file(root / "g");
  std::string packed = test_read_file(root / "g.gz");
  test_write_file(second / "aaaa.wox", wox_bytes({{"g.gz", packed}, {"h", "after"}}));
  EXPECT_EQ(read_name("@g"), "compressed member\n");
  // Opened by its own name the member is its stored bytes.
  EXPECT_EQ(read_name("@g.gz"), packed);
}

TEST_F(FileTest, NumberedBackups)
{
  // The first write moves v0 to save.~1~, the second v1 to save.~2~, the third v2 to save.~3~. The
  // lowest number is therefore the oldest, and the newest text stays in save.
  test_write_file(home / "save", "v0");
  for (int i = 1; i <= 3; i++) {
    Stream *stream = stream_open("@save", "~wb");
    ASSERT_NE(stream, nullptr);
    stream_printf(stream, "v%d", i);
    stream_close(stream);
  }
  EXPECT_EQ(test_read_file(home / "save"), "v3");
  EXPECT_EQ(test_read_file(home / "save.~1~"), "v0");
  EXPECT_EQ(test_read_file(home / "save.~2~"), "v1");
  EXPECT_EQ(test_read_file(home / "save.~3~"), "v2");
  EXPECT_FALSE(fs::exists(home / "save.~4~"));

  // No old file: nothing to back up.
  Stream *stream = stream_open("@fresh", "~wb");
  ASSERT_NE(stream, nullptr);
  stream_close(stream);
  EXPECT_FALSE(fs::exists(home / "fresh.~1~"));

  // A backup that cannot be made keeps the old file as it was.
  test_write_file(root / "ro/keep", "old");
  // Without write permission on the folder no backup can be created in it, so the open must fail
  // before it touches the old file.
  fs::permissions(root / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  if (access((root / "ro").c_str(), W_OK) != 0) {  // root ignores permissions
    EXPECT_EQ(stream_open((root / "ro/keep").c_str(), "~wb"), nullptr);
    EXPECT_EQ(test_read_file(root / "ro/keep"), "old");
  }
  // TearDown could not delete the file inside while the folder is read-only.
  fs::permissions(root / "ro", fs::perms::owner_all);
}

TEST_F(FileTest, FileListNamesEachNameOnce)
{
  // "both" exists in two folders and in an archive but is listed once. The names come sorted, and
  // the folder "sub" shows only as part of "sub/x".
  test_write_file(home / "both", "1");
  test_write_file(second / "both", "2");
  test_write_file(second / "sub/x", "3");
  test_write_file(second / "aaaa.wox", wox_bytes({{"both", "4"}, {"in_archive", "5"}}));
  char **names = file_list();
  ASSERT_NE(names, nullptr);
  std::vector<std::string> listed;
  for (int i = 0; names[i]; i++)
    listed.push_back(names[i]);
  EXPECT_EQ(listed, (std::vector<std::string>{"aaaa.wox", "both", "in_archive", "sub/x"}));
  // The same pointer comes back: the list is kept by the file layer, so callers must not free it.
  EXPECT_EQ(file_list(), names);
}

TEST_F(FileTest, SymbolicLinkLoopEndsTheScan)
{
  // One link leads back to the parent and one to its own folder. Following them would find the
  // same file again as a/up/a/file, a/self/file and so on without end.
  test_write_file(second / "a/file", "x");
  fs::create_directory_symlink(second, second / "a/up");
  fs::create_directory_symlink(second / "a", second / "a/self");
  ASSERT_EQ(file_index_build(), 1);
  std::vector<std::string> listed;
  for (char **names = file_list(); *names; names++)
    listed.push_back(*names);
  EXPECT_EQ(listed, (std::vector<std::string>{"a/file"}));
}

TEST_F(FileTest, RefusedNames)
{
  // The home folder is two levels below root, so "../../outside" leads to this very file. The
  // names with "outside" thus fail because they are refused, not because nothing is there.
  test_write_file(root / "outside", "secret");
  test_write_file(home / "a/inside", "in");
  const char *refused[] = {"@../../outside", "@a/../../../outside", "@..\\..\\outside",
                           "@..", "@"};
  for (const char *name : refused) {
    EXPECT_EQ(read_name(name), "<none>") << name;
    EXPECT_EQ(stream_open(name, "wb"), nullptr) << name;
  }
  EXPECT_EQ(read_name("@a/inside"), "in");
  EXPECT_EQ(read_name("@a/..x/../inside"), "<none>");  // "..x" is a plain name

  // A name whose path would be cut at 511 characters opens nothing.
  std::string long_name = "@";
  // The path is the home folder, a slash and the name, so the name may have 511 less those
  // characters. A slash about every 100 characters keeps each part below the usual 255-byte limit
  // for a file name, and the last character is kept a letter. Adding "M" then makes 512.
  size_t room = 511 - home.string().size() - 1;
  while (long_name.size() - 1 < room)
    long_name += (long_name.size() % 100 == 0 && long_name.size() - 1 < room - 1) ? '/' : 'L';
  Stream *fits = stream_open(long_name.c_str(), "wb");
  ASSERT_NE(fits, nullptr);
  stream_close(fits);
  std::string too_long = long_name + "M";
  EXPECT_EQ(stream_open(too_long.c_str(), "wb"), nullptr);
}

// A home folder so deep that every name's path there passes the limit:
// reads skip that folder and find the name in the next folder or an archive.
TEST_F(FileTest, LongHomeFolderIsSkippedForReads)
{
  // Each part is short enough for a file name, but the three with their slashes already come to
  // 602 characters.
  fs::path deep = root / std::string(200, 'd') / std::string(200, 'e') / std::string(200, 'f');
  setenv("XDG_DATA_HOME", deep.c_str(), 1);
  test_write_file(second / "loose.txt", "second folder");
  test_write_file(second / "base.wox", wox_bytes({{"member.txt", "archived"}}));
  rescan();
  ASSERT_GT((deep / "Rutvale" / "a").string().size(), 511u);
  EXPECT_EQ(read_name("@loose.txt"), "second folder");
  EXPECT_EQ(read_name("@member.txt"), "archived");
  EXPECT_EQ(stream_open("@written.txt", "wb"), nullptr);  // never cut into another name
}

TEST_F(FileTest, RenameRefusesAnExistingTarget)
{
  test_write_file(home / "from", "f");
  test_write_file(home / "taken", "t");
  // A refused rename changes neither file, which is why "@from" can still be renamed below.
  EXPECT_EQ(file_rename("@from", "@taken"), 0);
  EXPECT_EQ(test_read_file(home / "taken"), "t");
  EXPECT_EQ(file_rename("@from", "@to"), 1);
  EXPECT_EQ(test_read_file(home / "to"), "f");
  EXPECT_FALSE(fs::exists(home / "from"));
  // "@" names mean the home folder only.
  test_write_file(second / "s", "s");
  // Reading "@s" would find the file in the second folder, but a rename looks in the home folder
  // alone and fails. With plain paths the same file can be renamed.
  EXPECT_EQ(file_rename("@s", "@t"), 0);
  EXPECT_EQ(file_rename((second / "s").c_str(), (second / "t").c_str()), 1);
  EXPECT_EQ(file_rename("@../x", "@y"), 0);
}

TEST_F(FileTest, FindGameDataChecksTheDigest)
{
  // The directory takes 11 bytes and the member 300000, so the tail of 1048576 carries the file
  // well past the first mebibyte.
  std::string archive = wox_bytes({{"a", std::string(300000, 'a')}});
  archive += std::string(1048576, 'b');  // only the first mebibyte counts
  test_write_file(second / "zzzz.wox", archive);
  test_write_file(root / "prefix", archive.substr(0, 1048576));
  // The expected digest comes from the openssl program, independent of the code under test. With
  // "-r" the line starts with the digest, 20 bytes written as 40 hex digits.
  std::string command = "openssl dgst -ripemd160 -r '" + (root / "prefix").string() +
                        "' > '" + (root / "digest").string() + "'";
  ASSERT_EQ(system(command.c_str()), 0);
  std::string digest = test_read_file(root / "digest").substr(0, 40);

  // The folder is removed and the log's variable cleared to show that the call itself makes the
  // folder and picks the log file there.
  fs::remove_all(home);
  unsetenv("GRIX_LOGFILE");
  // The global takes a pointer into this string, so it is set back to nullptr before the string
  // goes out of scope.
  file_game_data_digest = digest.c_str();
  EXPECT_EQ(file_find_game_data(), 1);
  // The home folder is made and the log named inside it.
  EXPECT_TRUE(fs::exists(home / "lastlog.txt"));

  // A different tail past the first mebibyte still matches.
  archive.back() = 'c';
  test_write_file(second / "zzzz.wox", archive);
  EXPECT_EQ(file_find_game_data(), 1);

  std::string wrong = digest;
  // Picks a digit that differs from the old one whatever that was.
  wrong[0] = wrong[0] == '0' ? '1' : '0';
  file_game_data_digest = wrong.c_str();
  EXPECT_EQ(file_find_game_data(), 0);
  file_game_data_digest = nullptr;
}

TEST_F(FileTest, OpenHomeStartsTheBrowserWithOnePathArgument)
{
  // A home folder path with a blank and shell characters must arrive as one
  // argument, untouched.
  setenv("XDG_DATA_HOME", (root / "my data;$(false)").c_str(), 1);
  rescan();
  fs::path bin = root / "bin";
  fs::create_directories(bin);
  test_write_file(bin / "xdg-open",
             "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$(dirname \"$0\")/args.tmp\"\n"
             "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args\"\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
  // The test's folder goes first so that its xdg-open is found; the old path stays because the
  // script needs dirname and mv.
  setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
  file_open_home();
  setenv("PATH", saved_path.c_str(), 1);
  // The script runs on its own after file_open_home returns, so its result is awaited for up to
  // 500 * 10 ms = 5 seconds.
  for (int i = 0; i < 500 && !fs::exists(bin / "args"); i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(test_read_file(bin / "args"), "1|" + (root / "my data;$(false)/Rutvale").string());
  EXPECT_TRUE(fs::is_directory(root / "my data;$(false)/Rutvale"));
}

}  // namespace
