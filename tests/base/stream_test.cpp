/*
 * Checks the byte stream over plain files, gzip files and archive members, and its writing side.
 * The fixture points two environment variables into a temporary folder and resets the file layer
 * before and after a test. For gzip input, read_through_gz stores the bytes as member.gz, opens
 * the plain name and drains the stream. drain alternates single-byte and block reads, so both have
 * to continue from one shared position.
 */
#include "base/stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <zlib.h>

#include "base/file.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// Text that compresses to several input refills and many output windows.
std::string sample_text(int lines)
{
  std::string text;
  uint32_t x = 12345;
  for (int i = 0; i < lines; i++) {
    // The fixed start value makes the text the same on each run, and the changing numbers keep it
    // from compressing to almost nothing.
    x = x * 1103515245u + 12345u;
    text += "line " + std::to_string(i) + " value " + std::to_string(x % 100000) + "\n";
  }
  return text;
}

std::string raw_deflate(const std::string &data)
{
  z_stream z = {};
  // Window bits of -15 give bare deflate data without zlib's own header and checksum, so the tests
  // can put gzip headers in front.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound is an upper limit for a single call, so Z_FINISH completes at once; the string is
  // then cut to the bytes produced.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = (Bytef *)data.data();
  z.avail_in = (uInt)data.size();
  z.next_out = (Bytef *)out.data();
  z.avail_out = (uInt)out.size();
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Whole contents through single-byte reads mixed with block reads.
std::string drain(Stream *stream)
{
  std::string bytes;
  for (int round = 0;; round++) {
    if (round % 2) {
      // 777 is odd, so successive reads meet buffer ends at shifting places.
      char buffer[777];
      int got = stream_read(stream, buffer, sizeof buffer);
      if (got <= 0)
        break;
      bytes.append(buffer, (size_t)got);
    } else {
      int byte = stream_getc(stream);
      if (byte < 0)
        break;
      bytes += (char)byte;
    }
  }
  return bytes;
}

class StreamTest : public testing::Test {
 protected:
  fs::path root;

  void SetUp() override
  {
    root = test_case_dir("stream");
    // The variables are set before the reset, so a lookup made during or after it sees this test's
    // folders.
    setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
    setenv("ZK_HOME", (root / "second").c_str(), 1);
    file_reset_for_tests();
  }
  void TearDown() override
  {
    file_reset_for_tests();
    fs::remove_all(root);
  }
  std::string path(const char *name) { return (root / name).string(); }

  // The plain name opens nothing, so the ".gz" beside it is read.
  std::string read_through_gz(const std::string &gz_bytes)
  {
    test_write_file(root / "member.gz", gz_bytes);
    Stream *stream = stream_open(path("member").c_str(), "rb");
    // The marker tells a stream that did not open from one that opened and held nothing, which
    // gives "".
    if (!stream)
      return "<none>";
    std::string bytes = drain(stream);
    // Asking again after the end must give -1 again.
    EXPECT_EQ(stream_getc(stream), -1);
    stream_close(stream);
    return bytes;
  }
};

TEST_F(StreamTest, GzipFromTheRealTool)
{
  const std::string text = sample_text(20000);
  // -n leaves the file name out of the header and -N stores it, so both header shapes are read; -1
  // and -9 vary the compression level.
  for (const char *options : {"-n", "-N", "-1", "-9"}) {
    // gzip removes its input file, so the text is written anew for each option.
    test_write_file(root / "member", text);
    std::string command = std::string("gzip -f ") + options + " '" + path("member") + "'";
    ASSERT_EQ(system(command.c_str()), 0);
    std::string packed = test_read_file(root / "member.gz");
    fs::remove(root / "member.gz");
    EXPECT_EQ(read_through_gz(packed), text) << options;
  }
}

TEST_F(StreamTest, HandBuiltGzipHeaders)
{
  const std::string text = "hand built header\n" + sample_text(50);
  const std::string body = raw_deflate(text) + std::string(8, '\0');  // trailer unchecked
  auto header = [](int flags, const std::string &fields) {
    // The fixed header is ten bytes: magic, method 8, flags, four time bytes, extra flags and
    // system. Explicit lengths are given because the literals contain zero bytes, which would
    // otherwise end the string.
    return std::string("\x1f\x8b\x08", 3) + (char)flags + std::string("\0\0\0\0\0\x03", 6) + fields;
  };
  // The extra field starts with its length, low byte first: 5, then five bytes.
  const std::string extra = std::string("\x05\x00", 2) + "ABCDE";
  struct Case {
    const char *what;
    std::string bytes;
    bool opens;
  };
  // Flags of 30 are 2 + 4 + 8 + 16, so all optional fields follow in their fixed order: extra,
  // name, comment, header checksum. In the case past the buffer, ff 7f announces 32767 bytes where
  // only two follow.
  const Case cases[] = {
      {"no fields", header(0, "") + body, true},
      {"FTEXT ignored", header(1, "") + body, true},
      {"FEXTRA", header(4, extra) + body, true},
      {"FNAME", header(8, std::string("name.txt\0", 9)) + body, true},
      {"FCOMMENT", header(16, std::string("a comment\0", 10)) + body, true},
      {"FHCRC", header(2, "\x12\x34") + body, true},
      {"all fields", header(30, extra + std::string("n\0c\0", 4) + "\x12\x34") + body, true},
      {"reserved bit 5", header(32, "") + body, false},
      {"reserved bit 7", header(128, "") + body, false},
      {"method not deflate", std::string("\x1f\x8b\x07\x00", 4) + std::string(6, '\0') + body, false},
      {"bad magic", std::string("\x1f\x8c\x08\x00", 4) + std::string(6, '\0') + body, false},
      {"ends before the flag byte", std::string("\x1f\x8b\x08", 3), false},
      {"FEXTRA past the buffer", header(4, std::string("\xff\x7f", 2) + "AB"), false},
      {"not gzip at all", "plain text, not compressed", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(read_through_gz(c.bytes), c.opens ? text : "<none>") << c.what;
}

TEST_F(StreamTest, DamagedDeflateDataEnds)
{
  const std::string text = sample_text(5000);
  const std::string head = std::string("\x1f\x8b\x08\x00", 4) + std::string(6, '\0');
  const std::string body = raw_deflate(text);

  // What inflates before the cut must still be delivered, unchanged.
  std::string truncated = read_through_gz(head + body.substr(0, body.size() / 2));
  EXPECT_LT(truncated.size(), text.size());
  EXPECT_EQ(truncated, text.substr(0, truncated.size()));

  std::string corrupt = body;
  // The first third stays intact, so inflating starts normally and fails on the way. Only the
  // length is compared afterwards, since damaged data can decode to some wrong bytes before the
  // error is noticed.
  for (size_t i = corrupt.size() / 3; i < corrupt.size(); i++)
    corrupt[i] = (char)0xFF;
  std::string damaged = read_through_gz(head + corrupt);
  EXPECT_LT(damaged.size(), text.size());

  EXPECT_EQ(read_through_gz(head), "");
}

TEST_F(StreamTest, GzipReadsStayInsideTheArchiveMember)
{
  // The member holds the first half of a gzip file and the next member the
  // rest: reading the first must end at its own bound.
  const std::string text = sample_text(5000);
  const std::string packed =
      std::string("\x1f\x8b\x08\x00", 4) + std::string(6, '\0') + raw_deflate(text);
  const size_t half = packed.size() / 2;
  const std::string first = packed.substr(0, half), rest = packed.substr(half);
  // The archive begins with a text index, one line of size and name per member, closed by a line
  // holding "-". The members' bytes follow end to end, so the two halves lie side by side.
  test_write_file(root / "second/aaaa.wox", std::to_string(first.size()) + " a.gz\n" +
                                           std::to_string(rest.size()) + " b\n-\n" + first +
                                           rest);
  // The index has a.gz but no plain a, so the ".gz" fallback is needed inside the archive too.
  Stream *stream = stream_open("@a", "rb");
  ASSERT_NE(stream, nullptr);
  std::string bytes = drain(stream);
  // Running on into the next member would supply the missing half and inflate the whole text, so a
  // shorter result shows that the bound held.
  EXPECT_LT(bytes.size(), text.size());
  EXPECT_EQ(bytes, text.substr(0, bytes.size()));
  EXPECT_EQ(stream_seek(stream, 0), 0);  // gzip streams do not seek
  stream_close(stream);
}

TEST_F(StreamTest, NameEndingInGzIsReadAsStored)
{
  test_write_file(root / "stored.gz", "not really compressed");
  Stream *stream = stream_open(path("stored.gz").c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(drain(stream), "not really compressed");
  stream_close(stream);
}

TEST_F(StreamTest, GetsAndPushback)
{
  test_write_file(root / "lines", "first\nsecond\nlast");
  Stream *stream = stream_open(path("lines").c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  char line[64];
  ASSERT_NE(stream_gets(stream, line, sizeof line), nullptr);
  EXPECT_STREQ(line, "first\n");
  // A size of 4 holds three characters and the terminator, and the rest of the line waits for a
  // later call. A size of 1 holds just the terminator and consumes nothing.
  ASSERT_NE(stream_gets(stream, line, 4), nullptr);
  EXPECT_STREQ(line, "sec");
  EXPECT_EQ(stream_gets(stream, line, 1), line);
  EXPECT_STREQ(line, "");
  ASSERT_NE(stream_gets(stream, line, sizeof line), nullptr);
  EXPECT_STREQ(line, "ond\n");
  int byte = stream_getc(stream);
  EXPECT_EQ(byte, 'l');
  stream_ungetc(stream, byte);
  // "first\n" is 6, "sec" 3, "ond\n" 4 and the "l" 1, together 14.
  EXPECT_EQ(stream->delivered, 14);  // the pushed-back byte still counts
  char block[2];
  EXPECT_EQ(stream_read(stream, block, 2), 2);
  EXPECT_EQ(std::string(block, 2), "la");
  ASSERT_NE(stream_gets(stream, line, sizeof line), nullptr);
  EXPECT_STREQ(line, "st");
  EXPECT_EQ(stream_gets(stream, line, sizeof line), nullptr);
  stream_close(stream);
}

TEST_F(StreamTest, WritesGoStraightToTheFile)
{
  // The folder out does not exist yet, so opening for writing has to create it.
  Stream *stream = stream_open(path("out/written").c_str(), "wb");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream_putc(stream, 'A'), 1);
  EXPECT_GE(stream_puts(stream, "bc"), 0);
  EXPECT_EQ(stream_write(stream, "de", 2), 2);
  // A blank, "1.500000", a blank, "7" and the newline are 12 characters.
  EXPECT_EQ(stream_printf(stream, " %f %d\n", 1.5, 7), 12);
  EXPECT_EQ(stream_flush(stream), 0);
  // The file is read while the stream is still open, so the bytes cannot have been waiting for the
  // close.
  EXPECT_EQ(test_read_file(root / "out/written"), "Abcde 1.500000 7\n");
  stream_close(stream);
  EXPECT_EQ(stream_open(path("missing").c_str(), "rb"), nullptr);
  EXPECT_EQ(stream_open(root.c_str(), "rb"), nullptr);  // a folder is no file
}

}  // namespace

// A member inflates to more than a signed 32-bit count holds: the byte path
// (the scanner's) ends it where its length says, as the block path does. The
// count starts near the end so the test need not inflate 2 GiB.
TEST_F(StreamTest, GzipMemberEndsAtItsLengthOnEitherPath)
{
  const std::string text(1 << 16, ' ');
  const std::string packed = std::string("\x1f\x8b\x08\x00", 4) + std::string(6, '\0') +
                             raw_deflate(text) + std::string(8, '\0');
  test_write_file(root / "blanks.gz", packed);
  for (int by_blocks = 0; by_blocks < 2; by_blocks++) {
    Stream *stream = stream_open(path("blanks").c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream_getc(stream), ' ');
    // By its count the stream now has ten bytes left, while 65535 blanks are still to be inflated,
    // so only the length can end the reading.
    stream->delivered = stream->length - 10;
    int got = 0;
    for (;;) {
      // Ten is no multiple of four, so the third block read must be cut to two bytes.
      char buffer[4];
      int n = by_blocks ? stream_read(stream, buffer, sizeof buffer)
                        : (stream_getc(stream) >= 0 ? 1 : 0);
      if (n <= 0)
        break;
      got += n;
    }
    EXPECT_EQ(got, 10) << (by_blocks ? "blocks" : "bytes");
    EXPECT_EQ(stream->delivered, stream->length);
    EXPECT_EQ(stream_getc(stream), -1);
    stream_close(stream);
  }
}
