/*
 * Checks the digest code against fixed vectors, against itself with the input cut into pieces, and
 * against the openssl command. A digest takes init, a run of updates, final and then hex on the
 * context's digest bytes; digest_of wraps that order for data in memory. The comparisons with
 * openssl write the same bytes to files, hash them both ways and remove the folder, and are
 * skipped where the command lacks the digest.
 */
#include "base/rmd160.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace {

std::string digest_of(const void *data, size_t size)
{
  Rmd160Context context;
  rmd160_init(&context);
  rmd160_update(&context, data, size);
  rmd160_final(&context);
  // Twenty digest bytes make 40 hex digits, and the last place is for the terminating zero.
  char hex[41];
  rmd160_hex(context.digest, hex);
  return hex;
}

std::string repeated(const char *text, int times)
{
  std::string s;
  for (int i = 0; i < times; i++)
    s += text;
  return s;
}

std::string digest_of(const std::string &text) { return digest_of(text.data(), text.size()); }

// Bytes that exercise every value and no short period.
std::vector<unsigned char> test_bytes(size_t size, uint32_t seed)
{
  std::vector<unsigned char> bytes(size);
  uint32_t x = seed;
  for (size_t i = 0; i < size; i++) {
    // The arithmetic wraps modulo 2^32, so a seed gives the same bytes on each run. The top eight
    // bits are used because the low bits of such a generator repeat after short periods.
    x = x * 1664525u + 1013904223u;
    bytes[i] = static_cast<unsigned char>(x >> 24);
  }
  return bytes;
}

// Runs openssl once over the named files in dir; file name -> digest.
std::map<std::string, std::string> openssl_digests(const std::filesystem::path &dir,
                                                  const std::vector<std::string> &names)
{
  // Changing into the folder keeps the names in the output bare, so they can serve as map keys.
  // With -r the digest comes first on the line and the name after it.
  std::string command = "cd '" + dir.string() + "' && openssl dgst -ripemd160 -r";
  for (const std::string &name : names)
    command += " " + name;
  command += " 2>&1";
  std::map<std::string, std::string> digests;
  std::string output;
  test_run(command, &output);
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    char hex[64], name[256];
    // The star matches the mark in front of the file name. Lines without two fields or a
    // 40-character digest, such as error text merged in by 2>&1, are dropped, so a file that
    // failed is missing from the map.
    if (sscanf(line.c_str(), "%63s *%255s", hex, name) == 2 && strlen(hex) == 40)
      digests[name] = hex;
  }
  return digests;
}

bool have_openssl_ripemd160()
{
  // A real digest is tried because openssl can be installed and still refuse this algorithm.
  return test_run("echo abc | openssl dgst -ripemd160 >/dev/null 2>&1") == 0;
}

TEST(Rmd160, PublishedVectors)
{
  struct Case {
    std::string input;
    const char *digest;
  };
  const Case cases[] = {
      {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
      {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
      {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
      {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
      {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "b0e20b6e3116640286ed3a87a5713079b21f5189"},
      {repeated("1234567890", 8),
       "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
      {std::string(1000000, 'a'), "52783243c1697bdbe16d37f97f68f08325dc1528"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(digest_of(c.input), c.digest) << "input of length " << c.input.size();
}

TEST(Rmd160, PiecewiseUpdatesMatchOneUpdate)
{
  // 4173 bytes are 65 blocks of 64 and 13 bytes over, so the last block is a partial one.
  std::vector<unsigned char> bytes = test_bytes(4096 + 77, 7);
  std::string whole = digest_of(bytes.data(), bytes.size());
  // The sizes around 64 fill a block partly, exactly or across its end; 55 and 56 lie on either
  // side of the offset where padding places the length.
  for (size_t piece : {size_t(1), size_t(3), size_t(55), size_t(56), size_t(63), size_t(64),
                       size_t(65), size_t(1000)}) {
    Rmd160Context context;
    rmd160_init(&context);
    for (size_t at = 0; at < bytes.size(); at += piece)
      rmd160_update(&context, bytes.data() + at, std::min(piece, bytes.size() - at));
    // An empty update must leave the buffered tail and the count as they are.
    rmd160_update(&context, bytes.data(), 0);
    rmd160_final(&context);
    char hex[41];
    rmd160_hex(context.digest, hex);
    EXPECT_EQ(whole, hex) << "pieces of " << piece;
  }
}

TEST(Rmd160, ByteCountCarriesIntoHighWord)
{
  Rmd160Context context;
  rmd160_init(&context);
  // Presetting the count avoids hashing 4 GiB. 0xFFFFFFF0 + 32 is 0x100000010, so 0x10 stays in
  // the low word and 1 is carried.
  context.count_low = 0xFFFFFFF0u;
  unsigned char bytes[32] = {};
  rmd160_update(&context, bytes, sizeof bytes);
  EXPECT_EQ(context.count_high, 1u);
  EXPECT_EQ(context.count_low, 0x10u);
}

TEST(Rmd160, MatchHex)
{
  Rmd160Context context;
  rmd160_init(&context);
  rmd160_update(&context, "abc", 3);
  rmd160_final(&context);
  const char *lower = "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc";
  EXPECT_EQ(rmd160_match_hex(lower, context.digest), 1);
  EXPECT_EQ(rmd160_match_hex("8EB208F7E05D987A9B044A8E98C6B087F15A0BFC", context.digest), 1);
  EXPECT_EQ(rmd160_match_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bfd", context.digest), 0);
  EXPECT_EQ(rmd160_match_hex("8eb208f7", context.digest), 0);  // short text stops at its end
  EXPECT_EQ(rmd160_match_hex("8eb208f7e05d987a9b044a8e98c6b087f15a0bfg", context.digest), 0);
  EXPECT_EQ(rmd160_match_hex("", context.digest), 0);
}

TEST(Rmd160, AgreesWithOpensslForEveryLengthUpTo1000)
{
  if (!have_openssl_ripemd160())
    GTEST_SKIP() << "openssl without ripemd160";
  std::filesystem::path dir = test_case_dir("rmd160");
  std::vector<std::string> names;
  std::map<std::string, std::string> ours;
  // These lengths pass through every remainder modulo 64, including 56 to 63, where the padding
  // needs a further block.
  for (int length = 0; length <= 1000; length++) {
    std::vector<unsigned char> bytes = test_bytes(length, 1000 + length);
    std::string name = std::to_string(length);
    test_write_file(dir / name, bytes);
    names.push_back(name);
    ours[name] = digest_of(bytes.data(), bytes.size());
  }
  std::map<std::string, std::string> theirs = openssl_digests(dir, names);
  // Compared first, because theirs[name] below would insert an empty digest for a missing name.
  ASSERT_EQ(theirs.size(), names.size());
  for (const std::string &name : names)
    EXPECT_EQ(ours[name], theirs[name]) << "length " << name;
  std::filesystem::remove_all(dir);
}

TEST(Rmd160, AgreesWithOpensslOnFileOverAMegabyte)
{
  if (!have_openssl_ripemd160())
    GTEST_SKIP() << "openssl without ripemd160";
  std::filesystem::path dir = test_case_dir("rmd160");
  std::vector<unsigned char> bytes = test_bytes(1536 * 1024 + 13, 99);
  test_write_file(dir / "large", bytes);

  // Read back in uneven chunks, the way a file is digested.
  Rmd160Context context;
  rmd160_init(&context);
  FILE *file = fopen((dir / "large").c_str(), "rb");
  ASSERT_TRUE(file);
  // 4099 is 64 blocks and 3 bytes, so block boundaries shift by three from one full chunk to the
  // next and blocks get put together from two reads.
  unsigned char chunk[4099];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
    rmd160_update(&context, chunk, got);
  fclose(file);
  rmd160_final(&context);
  char hex[41];
  rmd160_hex(context.digest, hex);

  std::map<std::string, std::string> theirs = openssl_digests(dir, {"large"});
  EXPECT_EQ(hex, theirs["large"]);
  std::filesystem::remove_all(dir);
}

}  // namespace
