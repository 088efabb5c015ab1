/*
 * Checks the formatted reader behind stream_scanf: the count it returns, the values it stores and
 * the bytes it leaves unread. over() puts a text in a new file and opens it as the fixture's
 * stream, and rest() drains what the scan left, so rest() belongs after the scan and before the
 * next over(). Well-formed input is compared with the C library, while answers particular to this
 * reader are held to fixed values.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/stream.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

class ScanTest : public testing::Test {
 protected:
  fs::path root;
  Stream *stream = nullptr;
  int files = 0;

  void SetUp() override
  {
    root = test_case_dir("scan");
  }
  void TearDown() override
  {
    stream_close(stream);
    fs::remove_all(root);
  }
  // A fresh stream over the text; the previous one is closed.
  Stream *over(const std::string &text)
  {
    // On the first call stream is still null, so this relies on stream_close taking a null
    // pointer.
    stream_close(stream);
    fs::path path = root / std::to_string(files++);
    test_write_file(path, text);
    stream = stream_open(path.c_str(), "rb");
    // EXPECT is used because ASSERT needs a function returning void. A failed open is reported
    // here, and the null stream still goes back to the caller.
    EXPECT_NE(stream, nullptr);
    return stream;
  }
  std::string rest()
  {
    std::string bytes;
    int byte;
    while ((byte = stream_getc(stream)) >= 0)
      bytes += (char)byte;
    return bytes;
  }
};

// Well-formed input: our scanner and the C library agree on the count, the
// stored values and on what stays unread.
TEST_F(ScanTest, IntegersAgreeWithTheCLibrary)
{
  struct Case {
    const char *format;
    const char *input;
  };
  const Case cases[] = {
      {"%d", "42"},          {"%d", "  -17 rest"},   {"%d", "+5"},
      {"%d %d", "1 2"},      {"%d,%d", "3,4"},       {"%i", "0x1A"},
      {"%i", "017"},         {"%i", "-9"},           {"%i", "0"},
      {"%x", "ff"},          {"%X", "7fffffff"},     {"%o", "777"},
      {"%3d", "12345"},      {"%d%n", "12 "},        {" %d", "\t\n 8"},
      {"%d", "2147483647"},  {"%d", "-2147483648"},  {"%d %d", "5 x"},
      {"%d", "x"},           {"%*d %d", "1 2"},      {"%d%%", "5%"},
      {"x%d", "x9"},         {"%2i", "0x"},          {"%d", "-"},
  };
  for (const Case &c : cases) {
    // -77 marks a slot that was not written: for "5 x" with two %d, only the first slot may
    // change.
    int ours[2] = {-77, -77}, theirs[2] = {-77, -77};
    // Both pointers are passed whatever the format asks for; spare arguments are ignored.
    int our_count = stream_scanf(over(c.input), c.format, &ours[0], &ours[1]);
    std::string our_rest = rest();
    // The size leaves out the terminating zero, so the C library meets the end of input where the
    // stream does.
    FILE *file = fmemopen((void *)c.input, strlen(c.input), "r");
    int their_count = fscanf(file, c.format, &theirs[0], &theirs[1]);
    std::string their_rest;
    int byte;
    while ((byte = fgetc(file)) != EOF)
      their_rest += (char)byte;
    fclose(file);
    EXPECT_EQ(our_count, their_count) << c.format << " on '" << c.input << "'";
    EXPECT_EQ(ours[0], theirs[0]) << c.format << " on '" << c.input << "'";
    EXPECT_EQ(ours[1], theirs[1]) << c.format << " on '" << c.input << "'";
    EXPECT_EQ(our_rest, their_rest) << c.format << " on '" << c.input << "'";
  }
  // %hd stores through a short, so it cannot share the int slots above.
  short small = 0;
  EXPECT_EQ(stream_scanf(over("-300"), "%hd", &small), 1);
  EXPECT_EQ(small, -300);
}

TEST_F(ScanTest, DecimalsAgreeWithStrtod)
{
  const char *inputs[] = {
      "0",        "1",          "-1",        "1.5",        "-.25",           "0.1",
      "3.14159",  "2.718281828", "1e10",     "1.5e3",      "2.5e-3",         "1E-5",
      "123456.789", "-0.000123", "6.02214076e23", "1.602e-19", "100.",       "+0.5",
      "1e-30",    "9.999e37",   "0.333333333333", "16777217", "1234567.125", "-98.6",
      "1e300",    "4.9e-300",   "0.30000000000000004", "255.255", "1e0",    "7e+2",
  };
  for (const char *input : inputs) {
    float f = 0;
    double d = 0;
    long double ld = 0;
    ASSERT_EQ(stream_scanf(over(input), "%f", &f), 1) << input;
    ASSERT_EQ(stream_scanf(over(input), "%lf", &d), 1) << input;
    ASSERT_EQ(stream_scanf(over(input), "%Lf", &ld), 1) << input;
    EXPECT_EQ(d, strtod(input, nullptr)) << input;
    // 1e300 does not fit a float and is left out here. 4.9e-300 does pass this test, and both
    // sides must then come to zero.
    if (std::fabs(strtod(input, nullptr)) < 1e38) {
      EXPECT_EQ(f, strtof(input, nullptr)) << input;
    }
    // Extended precision: within a few units in the last place of the
    // correctly rounded value.
    long double exact = strtold(input, nullptr);
    // The bound is relative to the value, so for an input of 0 it is 0 and the result must be
    // exact.
    EXPECT_LE(std::fabs(ld - exact), std::fabs(exact) * 4 * LDBL_EPSILON) << input;
  }
  // Each power in the scale is the exact power rounded once, so a power of
  // ten that is one scale step comes out as the compiler's own constant.
  struct Power {
    const char *text;
    long double value;
  };
  // From 1e512 on the values exceed a double, so the table needs a long double with a wider
  // exponent. The last entry expects the reciprocal of the rounded power, which may differ in its
  // last bit from the constant 1e-4096L.
  const Power powers[] = {
      {"1e1", 1e1L},       {"1e16", 1e16L},     {"1e32", 1e32L},     {"1e64", 1e64L},
      {"1e128", 1e128L},   {"1e256", 1e256L},   {"1e512", 1e512L},   {"1e1024", 1e1024L},
      {"1e2048", 1e2048L}, {"1e4096", 1e4096L}, {"1e-4096", 1.0L / 1e4096L},
  };
  for (const Power &power : powers) {
    long double ld = 0;
    ASSERT_EQ(stream_scanf(over(power.text), "%Lf", &ld), 1) << power.text;
    EXPECT_EQ(ld, power.value) << power.text;
  }
  double a = 0, b = 0;
  EXPECT_EQ(stream_scanf(over("1.25 -3e2\n"), "%lf %lf", &a, &b), 2);
  EXPECT_EQ(a, 1.25);
  EXPECT_EQ(b, -300.0);
}

TEST_F(ScanTest, StringsCharactersAndSets)
{
  char word[16], other[16], chars[4] = {0, 0, 0, 0};
  int n = -1, m = -1;
  // %n counts from the start of the call, skipped blanks included: two blanks and "abc" make 5,
  // one more blank and "def" make 9. It does not add to the returned count, which stays 2.
  EXPECT_EQ(stream_scanf(over("  abc def"), "%15s%n %15s%n", word, &n, other, &m), 2);
  EXPECT_STREQ(word, "abc");
  EXPECT_STREQ(other, "def");
  EXPECT_EQ(n, 5);
  EXPECT_EQ(m, 9);

  EXPECT_EQ(stream_scanf(over("abc def"), "%15s%n", word, &n), 1);
  EXPECT_EQ(n, 3);  // the blank is pushed back, not consumed
  EXPECT_EQ(rest(), " def");

  EXPECT_EQ(stream_scanf(over("0123456789abcdefXYZ"), "%15s", word), 1);
  EXPECT_STREQ(word, "0123456789abcde");
  EXPECT_EQ(rest(), "fXYZ");

  // %c skips no blanks and writes no terminator; the string comparison works because chars[3] was
  // zeroed.
  EXPECT_EQ(stream_scanf(over(" xyz"), "%3c", chars), 1);
  EXPECT_STREQ(chars, " xy");

  EXPECT_EQ(stream_scanf(over("name=value;x"), "%15[a-z]=%15[^;]", word, other), 2);
  EXPECT_STREQ(word, "name");
  EXPECT_STREQ(other, "value");
  EXPECT_EQ(rest(), ";x");

  // A "]" right after "[" is a member, and the "-" behind it is a member too rather than a range
  // from "]" to "a": both dashes of the input end up in the word.
  EXPECT_EQ(stream_scanf(over("]]-a-x"), "%15[]-a]", word), 1);
  EXPECT_STREQ(word, "]]-a-");
  EXPECT_EQ(stream_scanf(over("^^b"), "%15[^]", word), 1);  // "]" after "^" is a member
  EXPECT_STREQ(word, "^^b");

  // The comment skip the track readers use.
  char mark[2];
  // The leading blank skips spaces, %1[#] takes the mark, and the suppressed set drops the rest of
  // the line without being counted. The newline stays unread, and the %d below skips it as white
  // space.
  EXPECT_EQ(stream_scanf(over("  # a comment line\n12"), " %1[#]%*[^\n]", mark), 1);
  int value = 0;
  EXPECT_EQ(stream_scanf(stream, "%d", &value), 1);
  EXPECT_EQ(value, 12);
}

// The edge cases where the program's reader is meant to answer as it does.
TEST_F(ScanTest, IntendedBehaviour)
{
  int a = -1, b = -1;
  // Input that ends before a conversion gives -1; a character that does not fit gives 0 and stays
  // unread.
  EXPECT_EQ(stream_scanf(over(""), " %d", &a), -1);
  EXPECT_EQ(stream_scanf(over("x"), " %d", &a), 0);
  EXPECT_EQ(rest(), "x");
  EXPECT_EQ(stream_scanf(over("7 ab"), "%d %d", &a, &b), 1);

  float f = 0;
  // The C library would return 0 here and 1 in the next case. A caller of this reader therefore
  // cannot take -1 to mean the end of input alone.
  EXPECT_EQ(stream_scanf(over("("), " [ %f", &f), -1);
  // A literal mismatch after a stored conversion is still -1.
  EXPECT_EQ(stream_scanf(over("5 ("), "%d [", &a), -1);
  EXPECT_EQ(a, 5);

  // %x knows no prefix here, so it reads the 0 and stops at the x. %i does see the prefix and gets
  // 1 * 16 + 10.
  EXPECT_EQ(stream_scanf(over("0x1A"), "%x", &a), 1);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(rest(), "x1A");
  EXPECT_EQ(stream_scanf(over("0x1A"), "%i", &a), 1);
  EXPECT_EQ(a, 26);

  // 32-bit arithmetic that wraps; "l" still stores 32 bits.
  EXPECT_EQ(stream_scanf(over("4294967297"), "%d", &a), 1);
  EXPECT_EQ(a, 1);
  // Setting all bits first shows which half is written: the low word becomes 5 and the high word
  // keeps its ones, so the shift gives -1. This assumes a little-endian machine.
  int64_t wide = -1;
  EXPECT_EQ(stream_scanf(over("5"), "%ld", &wide), 1);
  EXPECT_EQ(wide & 0xFFFFFFFF, 5);
  EXPECT_EQ(wide >> 32, -1);

  EXPECT_EQ(stream_scanf(over("1.5.3"), "%f", &f), 1);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(rest(), ".3");
  EXPECT_EQ(stream_scanf(over("e5 x"), "%f", &f), 0);  // consumed, no number
  EXPECT_EQ(rest(), " x");
  // The "e" is consumed although no digits follow it, hence 2 from %n.
  EXPECT_EQ(stream_scanf(over("1e"), "%f%n", &f, &a), 1);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(stream_scanf(over("-"), "%f", &f), 0);

  double d = -1;
  // A zero must stay zero whatever the exponent; multiplying it by an infinite scale would give
  // NaN.
  EXPECT_EQ(stream_scanf(over("0e5000"), "%lf", &d), 1);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(stream_scanf(over("-0e99999"), "%lf", &d), 1);
  EXPECT_TRUE(d == 0.0 && std::signbit(d));
  // Exponents with many digits saturate instead of overflowing an int.
  EXPECT_EQ(stream_scanf(over("1e99999999999999999999"), "%lf", &d), 1);
  EXPECT_TRUE(std::isinf(d) && d > 0);
  EXPECT_EQ(stream_scanf(over("1e-99999999999999999999"), "%lf", &d), 1);
  EXPECT_EQ(d, 0.0);
  // In 32 bits both 4294967297 and -4294967295 wrap to 1, so a wrapped exponent would show up as
  // 10 instead of infinity or zero.
  EXPECT_EQ(stream_scanf(over("1e4294967297"), "%lf", &d), 1);
  EXPECT_TRUE(std::isinf(d));
  EXPECT_EQ(stream_scanf(over("1e-4294967295"), "%lf", &d), 1);
  EXPECT_EQ(d, 0.0);

  char chars[4] = {0, 0, 0, 0};
  // The call fails for want of a third character, yet the two that were read are already stored.
  EXPECT_EQ(stream_scanf(over("ab"), "%3c", chars), -1);
  EXPECT_EQ(std::string(chars, 2), "ab");
  EXPECT_EQ(stream_scanf(over(""), "%15[a]", chars), -1);
  EXPECT_EQ(stream_scanf(over("b"), "%15[a]", chars), 0);

  // A suppressed set ends the call; an unclosed set ends it after storing.
  EXPECT_EQ(stream_scanf(over("aa 5"), "%*[a] %d", &a), 0);
  char word[8];
  EXPECT_EQ(stream_scanf(over("aa5"), "%7[a", word), 1);
  EXPECT_STREQ(word, "aa");

  EXPECT_EQ(stream_scanf(over("%5"), "%%%d", &a), 1);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(stream_scanf(over("5"), "%%%d", &a), -1);
  EXPECT_EQ(stream_scanf(over("5"), "%y", &a), 0);  // unknown letter ends the call
}

TEST_F(ScanTest, ScanIntDirectly)
{
  int value = 0;
  auto scan = [&](const char *text, int base, int width) {
    over(text);
    // stream_scan_int takes a pointer to a va_list, so a variadic lambda is called on the spot to
    // build one that holds &value. va_start needs the named dummy parameter in front.
    return [&](int dummy, ...) {
      va_list args;
      va_start(args, dummy);
      int result = stream_scan_int(stream, &args, base, width, 0);
      va_end(args);
      return result;
    }(0, &value);
  };
  EXPECT_EQ(scan("zz", 36, 0), 1);
  // "z" is digit 35 in base 36, so "zz" is 1295.
  EXPECT_EQ(value, 35 * 36 + 35);
  EXPECT_EQ(scan("-", 10, 0), 0);
  EXPECT_EQ(scan("", 10, 0), -1);
  EXPECT_EQ(scan("123", 10, 2), 1);
  EXPECT_EQ(value, 12);
  EXPECT_EQ(rest(), "3");
}

TEST_F(ScanTest, ReadsThroughGzip)
{
  test_write_file(root / "nums", "1 2.5 word\n");
  // gzip replaces nums with nums.gz, so opening the plain name below has to find the compressed
  // file.
  ASSERT_EQ(system(("gzip -n '" + (root / "nums").string() + "'").c_str()), 0);
  Stream *gz = stream_open((root / "nums").c_str(), "rb");
  ASSERT_NE(gz, nullptr);
  int i = 0;
  float f = 0;
  char word[8];
  EXPECT_EQ(stream_scanf(gz, "%d %f %7s", &i, &f, word), 3);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(f, 2.5f);
  EXPECT_STREQ(word, "word");
  stream_close(gz);
}

#ifndef NDEBUG
TEST_F(ScanTest, MissingStringWidthIsCaughtInDebugBuilds)
{
  char buffer[8];
  // The whole statement runs in a child process, over() included, so the fixture's stream and file
  // counter stay unchanged in the parent.
  EXPECT_DEATH(stream_scanf(over("abc"), "%s", buffer), "width");
  EXPECT_DEATH(stream_scanf(over("abc"), "%[a-z]", buffer), "width");
}
#endif

}  // namespace
