// The digest built into the program, judged by openssl: the RIPEMD-160 of the
// archive's first 1,048,576 bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "game_data_digest.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// openssl's digest of the first `bytes` bytes of a file ("-r": hex first).
std::string openssl_digest(const fs::path &file, long bytes) {
  // Single quotes keep blanks in the path from splitting the argument. For a file shorter than
  // `bytes`, head passes on all of it, so the small archives below are hashed whole.
  std::string command = "head -c " + std::to_string(bytes) + " '" + file.string() +
                        "' | openssl dgst -ripemd160 -r";
  std::string output;
  test_run(command, &output);
  // 160 bits make 40 hex digits; the cut drops the input name that "-r" prints after them. With no
  // output the result is "".
  return output.substr(0, 40);
}

// Gives back the status of the run, which the tests take as 0 for success. Stderr is dropped, so
// an expected failure leaves no noise in the test log.
int write_header(const fs::path &archive, const fs::path &header) {
  std::string command = std::string(RUTVALE_WOXDIGEST) + " '" + archive.string() + "' '" +
                        header.string() + "' 2>/dev/null";
  return test_run(command);
}

// The digest a header defines, or "" when it defines none.
std::string header_digest(const fs::path &header) {
  std::string text = test_read_file(header);
  std::string key = "#define GAME_DATA_DIGEST \"";
  size_t at = text.find(key);
  if (at == std::string::npos) return "";
  // Skips the key and its opening quote, then stops after 40 digits, ahead of the closing quote.
  return text.substr(at + key.size(), 40);
}

const long PREFIX = 1048576;

// The macro is fixed at compile time while the archive is read now, so this also fails when the
// archive has changed since the header was made.
TEST(GameDataDigest, MatchesOpensslOverTheBuildsArchive) {
  fs::path archive = fs::path(RUTVALE_GAME_DIR) / "zzzz.wox";
  ASSERT_TRUE(fs::exists(archive));
  std::string digest = GAME_DATA_DIGEST;
  ASSERT_EQ(digest.size(), 40u);
  EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos) << digest;
  EXPECT_EQ(digest, openssl_digest(archive, PREFIX));
}

class WoxDigest : public testing::Test {
 protected:
  void SetUp() override { root = test_case_dir("woxdigest"); }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(WoxDigest, CoversOnlyTheFirstMegabyte) {
  std::string bytes(PREFIX + PREFIX / 2, '\0');
  // A fixed seed gives the same bytes on every run. The top byte of each step is used because the
  // low bits of such a generator repeat after short cycles.
  uint32_t x = 12345;
  for (char &c : bytes) {
    x = x * 1103515245u + 12345u;
    c = (char)(x >> 24);
  }
  fs::path archive = root / "big.wox", header = root / "big.h";
  test_write_file(archive, bytes);
  ASSERT_EQ(write_header(archive, header), 0);
  std::string digest = header_digest(header);
  EXPECT_EQ(digest, openssl_digest(archive, PREFIX));
  // Shows that the tail matters to a digest of the whole file, so the match above can't come from
  // hashing all 1,572,864 bytes.
  EXPECT_NE(digest, openssl_digest(archive, (long)bytes.size()));

  // A change past the first megabyte leaves the digest alone; one inside it
  // does not.
  bytes[PREFIX + 10] ^= 1;
  test_write_file(archive, bytes);
  ASSERT_EQ(write_header(archive, header), 0);
  EXPECT_EQ(header_digest(header), digest);
  // Index 1,048,575 is the last byte covered, so a prefix one byte short would be caught here.
  bytes[PREFIX - 1] ^= 1;
  test_write_file(archive, bytes);
  ASSERT_EQ(write_header(archive, header), 0);
  EXPECT_NE(header_digest(header), digest);
  EXPECT_EQ(header_digest(header), openssl_digest(archive, PREFIX));
}

// An unchanged digest must not touch the header, or every build would
// recompile the program.
TEST_F(WoxDigest, RewritesTheHeaderOnlyWhenTheDigestChanges) {
  fs::path archive = root / "small.wox", header = root / "small.h";
  test_write_file(archive, "5 a.txt\n-\nhello");
  ASSERT_EQ(write_header(archive, header), 0);
  EXPECT_EQ(header_digest(header), openssl_digest(archive, PREFIX));

  // Backdating by an hour makes a rewrite visible even where file times are coarse.
  fs::file_time_type old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(header, old_time);
  ASSERT_EQ(write_header(archive, header), 0);
  EXPECT_EQ(fs::last_write_time(header), old_time);

  // Same length, one letter changed: only the content can give the new digest.
  test_write_file(archive, "5 a.txt\n-\nHello");
  ASSERT_EQ(write_header(archive, header), 0);
  EXPECT_NE(fs::last_write_time(header), old_time);
  EXPECT_EQ(header_digest(header), openssl_digest(archive, PREFIX));
}

TEST_F(WoxDigest, MissingArchiveFailsAndKeepsTheHeader) {
  fs::path header = root / "keep.h";
  test_write_file(header, "old\n");
  EXPECT_NE(write_header(root / "none.wox", header), 0);
  EXPECT_EQ(test_read_file(header), "old\n");
}

}  // namespace
