// The data-set builder: its output is reproducible, every member reads back
// through the program's own decoders, outside tools accept the PNGs, and
// the art fits the places where the program reads it (font cells, sky
// seams and sun, the heads-up display's texture regions).
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/stream.h"
#include "gfx/font.h"
#include "gfx/image.h"
#include "gfx/sky_faces.h"
#include "gfx/texture.h"
#include "platform/grix.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

const char *const BUILDER = RUTVALE_BINARY_DIR "/tools/rutvale_databuild";

struct Picture {
  int width = 0, height = 0, channels = 0;
  std::vector<unsigned char> pixels;  // level 0 only

  const unsigned char *at(int x, int y) const {
    return &pixels[(static_cast<size_t>(y) * width + x) * channels];
  }
  // Bilinear sample of channel c at texture coordinates (s, t), t = 0 the
  // top row, as a linear texture filter shows it.
  float sample(float s, float t, int c) const {
    float x = s * width - 0.5f, y = t * height - 0.5f;
    int x0 = std::clamp(static_cast<int>(std::floor(x)), 0, width - 1);
    int y0 = std::clamp(static_cast<int>(std::floor(y)), 0, height - 1);
    int x1 = std::min(x0 + 1, width - 1), y1 = std::min(y0 + 1, height - 1);
    float fx = std::clamp(x - x0, 0.0f, 1.0f), fy = std::clamp(y - y0, 0.0f, 1.0f);
    float a = at(x0, y0)[c] + (at(x1, y0)[c] - at(x0, y0)[c]) * fx;
    float b = at(x0, y1)[c] + (at(x1, y1)[c] - at(x0, y1)[c]) * fx;
    return a + (b - a) * fy;
  }
};

bool load_png(const std::string &path, Picture *out) {
  unsigned char *pixels = nullptr;
  if (!image_load_png(path.c_str(), &pixels, &out->width, &out->height, &out->channels)) {
    return false;
  }
  out->pixels.assign(pixels, pixels + static_cast<size_t>(out->width) * out->height * out->channels);
  free(pixels);
  return true;
}

bool load_ppm(const std::string &path, Picture *out) {
  Stream *stream = stream_open(path.c_str(), "rb");
  if (!stream) return false;
  char magic[16] = "";
  unsigned char *pixels = nullptr;
  int ok = stream_scanf(stream, "%15s", magic) == 1 &&
           image_read_ppm(magic, stream, &pixels, &out->width, &out->height);
  stream_close(stream);
  if (!ok) return false;
  out->channels = 3;
  out->pixels.assign(pixels, pixels + static_cast<size_t>(out->width) * out->height * 3);
  free(pixels);
  return true;
}

bool power_of_two(int v) { return v > 0 && (v & (v - 1)) == 0; }

// Cells as the builder laid them out: member -> list of {code, l, t, r, b}.
struct ReportCell {
  int code, left, top, right, bottom;
};

class DataBuild : public ::testing::Test {
 protected:
  static fs::path base, first, second;
  static std::map<std::string, std::vector<ReportCell>> cells;
  static std::map<std::string, std::pair<int, int>> sizes;

  // Each test program runs in its own process under ctest, possibly beside
  // the others: every process builds into a folder of its own.
  static void SetUpTestSuite() {
    base = test_scratch_dir("databuild");
    first = base / "first";
    second = base / "second";
    std::string report = (base / "report.txt").string();
    ASSERT_EQ(build(first, " --report " + report), 0);
    std::istringstream lines(test_read_file(report));
    std::string member, kind;
    while (lines >> member >> kind) {
      if (kind == "size") {
        lines >> sizes[member].first >> sizes[member].second;
      } else {
        ReportCell c{};
        lines >> c.code >> c.left >> c.top >> c.right >> c.bottom;
        cells[member].push_back(c);
      }
    }
  }
  static int build(const fs::path &out, const std::string &options) {
    return test_run(std::string("ASAN_OPTIONS=detect_leaks=0 ") + BUILDER + " " +
               RUTVALE_SOURCE_DIR "/data " + out.string() + options);
  }

  static std::string member(const char *name) { return (first / name).string(); }

  static std::vector<std::string> members() {
    std::vector<std::string> names;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(first)) {
      if (e.is_regular_file()) names.push_back(fs::relative(e.path(), first).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};
fs::path DataBuild::base, DataBuild::first, DataBuild::second;
std::map<std::string, std::vector<ReportCell>> DataBuild::cells;
std::map<std::string, std::pair<int, int>> DataBuild::sizes;

const char *const IMAGE_MEMBERS[] = {
    "font.png",       "numbers.png",    "numbers-condensed.png", "tach.png",
    "shifter.png",    "pitboard.png",   "roost.png",             "flare-glow.png",
    "flare-ring.png", "flare-disc.png", "flare-star.png",        "title.ppm",
    "sky-n.ppm",      "sky-e.ppm",      "sky-s.ppm",             "sky-w.ppm",
    "sky-u.ppm",      "sky-env.ppm",
};

TEST_F(DataBuild, TwoBuildsAreByteIdentical) {
  ASSERT_EQ(build(second, ""), 0);
  std::vector<std::string> names = members();
  ASSERT_FALSE(names.empty());
  std::vector<std::string> again;
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(second)) {
    if (e.is_regular_file()) again.push_back(fs::relative(e.path(), second).generic_string());
  }
  std::sort(again.begin(), again.end());
  ASSERT_EQ(names, again);
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(test_read_file(first / name) == test_read_file(second / name));
  }
}

TEST_F(DataBuild, FilesKeptUnderDataAreCopiedThrough) {
  fs::path source = RUTVALE_SOURCE_DIR "/data";
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(source)) {
    if (!e.is_regular_file()) continue;
    fs::path relative = fs::relative(e.path(), source);
    SCOPED_TRACE(relative.string());
    ASSERT_TRUE(fs::exists(first / relative));
    EXPECT_TRUE(test_read_file(e.path()) == test_read_file(first / relative));
  }
}

// The output folder is emptied before a build: one that holds the sources,
// or lies among them, is refused and nothing is lost.
TEST_F(DataBuild, RefusesAnOutputFolderOverlappingTheSources) {
  fs::path source = base / "kept";
  fs::create_directories(source / "sub");
  test_write_file(source / "sub" / "note.txt", "keep me");
  const fs::path outs[] = {source, source / "sub", base};
  for (const fs::path &out : outs) {
    SCOPED_TRACE(out.string());
    EXPECT_NE(test_run(std::string("ASAN_OPTIONS=detect_leaks=0 ") + BUILDER + " " +
                       source.string() + " " + out.string() + " 2>/dev/null"),
              0);
    EXPECT_EQ(test_read_file(source / "sub" / "note.txt"), "keep me");
  }
  EXPECT_NE(test_run(std::string(BUILDER) + " only-one-folder 2>/dev/null"), 0);
}

// The builder empties only a folder of its own making, and only of what it
// wrote there: a folder holding anything else is refused untouched.
TEST_F(DataBuild, EmptiesOnlyWhatItWrote) {
  auto run = [](const fs::path &out) {
    return test_run(std::string("ASAN_OPTIONS=detect_leaks=0 ") + BUILDER + " " +
                    RUTVALE_SOURCE_DIR "/data " + out.string() + " 2>/dev/null");
  };
  // Someone's folder, never built into.
  fs::path theirs = base / "theirs";
  test_write_file(theirs / "notes" / "plan.txt", "mine");
  EXPECT_NE(run(theirs), 0);
  EXPECT_EQ(test_read_file(theirs / "notes" / "plan.txt"), "mine");
  EXPECT_FALSE(fs::exists(theirs / "font.png"));

  // A folder the builder made is rebuilt; a file put there since is kept
  // and the rebuild refused.
  fs::path ours = base / "ours";
  ASSERT_EQ(run(ours), 0);
  ASSERT_TRUE(fs::exists(ours / "font.png"));
  test_write_file(ours / "font.png", "stale");
  ASSERT_EQ(run(ours), 0);
  EXPECT_EQ(test_read_file(ours / "font.png"), test_read_file(first / "font.png"));
  test_write_file(ours / "sub" / "extra.txt", "added by hand");
  EXPECT_NE(run(ours), 0);
  EXPECT_EQ(test_read_file(ours / "sub" / "extra.txt"), "added by hand");
  EXPECT_TRUE(fs::exists(ours / "font.png"));

  // A record naming a file outside the folder deletes nothing.
  fs::path forged = base / "forged";
  ASSERT_EQ(run(forged), 0);
  test_write_file(base / "outside.txt", "outside");
  std::string record = test_read_file(forged / ".rutvale-databuild");
  ASSERT_NE(record.find("font.png\n"), std::string::npos);
  test_write_file(forged / ".rutvale-databuild", record + "../outside.txt\n");
  EXPECT_NE(run(forged), 0);
  EXPECT_EQ(test_read_file(base / "outside.txt"), "outside");

  // The record is no member of the archive.
  fs::path archive = base / "ours.wox";
  ASSERT_EQ(test_run(std::string(RUTVALE_WOXPACK) + " " + first.string() + " " + archive.string()),
            0);
  EXPECT_EQ(test_read_file(archive).find(".rutvale-databuild"), std::string::npos);
}

TEST_F(DataBuild, EveryImageDecodesWithPowerOfTwoSides) {
  for (const char *name : IMAGE_MEMBERS) {
    SCOPED_TRACE(name);
    Picture p;
    bool png = std::string(name).ends_with(".png");
    ASSERT_TRUE(png ? load_png(member(name), &p) : load_ppm(member(name), &p));
    EXPECT_TRUE(power_of_two(p.width) && power_of_two(p.height)) << p.width << "x" << p.height;
    // Everything drawn over the scene is cut out; sky and title are opaque.
    EXPECT_EQ(p.channels, png ? 4 : 3);
  }
  Picture title;
  ASSERT_TRUE(load_ppm(member("title.ppm"), &title));
  EXPECT_EQ(title.width, title.height);
  EXPECT_EQ(test_read_file(member("title.ppm")).compare(0, 2, "P6"), 0);
}

TEST_F(DataBuild, PngcheckAcceptsEveryPng) {
  for (const std::string &name : members()) {
    if (!name.ends_with(".png")) continue;
    SCOPED_TRACE(name);
    EXPECT_EQ(test_run("pngcheck -q '" + member(name.c_str()) + "' >/dev/null"), 0);
  }
}

// The loader finds every cell the builder laid out, at the same place.
TEST_F(DataBuild, FontLoaderFindsTheGeneratedCells) {
  struct Case {
    const char *member;
    std::string charset;
  };
  std::string printable;
  for (int c = '!'; c <= '~'; c++) printable += static_cast<char>(c);
  const Case cases[] = {{"font.png", printable},
                        {"numbers.png", "0123456789"},
                        {"numbers-condensed.png", "0123456789"}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.member);
    const std::vector<ReportCell> &laid = cells[k.member];
    ASSERT_EQ(laid.size(), k.charset.size());
    Font font{};
    font_load(&font, member(k.member).c_str(), k.charset.c_str());
    ASSERT_NE(font.pixels, nullptr);
    float w = static_cast<float>(font.width), h = static_cast<float>(font.height);
    EXPECT_EQ(font.width, sizes[k.member].first);
    EXPECT_EQ(font.height, sizes[k.member].second);
    for (size_t i = 0; i < laid.size(); i++) {
      const ReportCell &c = laid[i];
      ASSERT_EQ(c.code, static_cast<unsigned char>(k.charset[i]));
      const FontGlyph &g = font.glyphs[c.code];
      EXPECT_FLOAT_EQ(g.left, c.left / w) << static_cast<char>(c.code);
      EXPECT_FLOAT_EQ(g.right, c.right / w) << static_cast<char>(c.code);
      EXPECT_FLOAT_EQ(g.top, c.top / h) << static_cast<char>(c.code);
      EXPECT_FLOAT_EQ(g.bottom, c.bottom / h) << static_cast<char>(c.code);
      EXPECT_FLOAT_EQ(font.advance[c.code],
                      static_cast<float>(c.right - c.left) / (c.bottom - c.top));
    }
    // Proportional: "i" is narrower than "W".
    if (k.charset.size() == 94) {
      EXPECT_LT(font.advance['i'], font.advance['W'] * 0.6f);
    }
    font_free(&font);
  }
}

TEST_F(DataBuild, FontGlyphsAreWhiteWithCoverageInAlpha) {
  Picture p;
  ASSERT_TRUE(load_png(member("font.png"), &p));
  int partial = 0, opaque = 0;
  for (int y = 0; y < p.height; y++) {
    for (int x = 0; x < p.width; x++) {
      const unsigned char *q = p.at(x, y);
      bool marker = q[0] == p.at(0, 0)[0] && q[1] == p.at(0, 0)[1] && q[2] == p.at(0, 0)[2] &&
                    q[3] == p.at(0, 0)[3];
      if (marker || q[3] == 0) continue;
      ASSERT_TRUE(q[0] == 255 && q[1] == 255 && q[2] == 255) << x << "," << y;
      if (q[3] == 255) {
        opaque++;
      } else {
        partial++;
      }
    }
  }
  // Anti-aliased: a good share of the ink is partial coverage.
  EXPECT_GT(opaque, 1000);
  EXPECT_GT(partial, opaque / 4);
}

// Number plates are 128 wide: two wide digits stay within the 9/8 limit,
// three condensed ones fit the plate.
TEST_F(DataBuild, DigitFontsFitThePlate) {
  auto width_of = [](const std::vector<ReportCell> &c, const char *digits) {
    int w = 0;
    for (const char *d = digits; *d; d++) w += c[*d - '0'].right - c[*d - '0'].left;
    return w;
  };
  EXPECT_LE(width_of(cells["numbers.png"], "88"), 128 * 9 / 8);
  EXPECT_GT(width_of(cells["numbers.png"], "888"), 128 * 9 / 8);
  EXPECT_LE(width_of(cells["numbers-condensed.png"], "888"), 128);
}

// The sky box as drawn: texture coordinates inset from each face's edge.
// Along every seam the two faces show the same colour.
TEST_F(DataBuild, SkyFacesMeetWithoutSeams) {
  const char *const names[SKY_FACE_COUNT] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm", "sky-w.ppm",
                                             "sky-u.ppm"};
  Picture faces[SKY_FACE_COUNT];
  for (int f = 0; f < SKY_FACE_COUNT; f++) ASSERT_TRUE(load_ppm(member(names[f]), &faces[f]));

  // Face coordinates of a direction on another face (affine in u, v).
  auto locate = [](int face, const float d[3], float *u, float *v) {
    float o[3], eu[3], ev[3];
    sky_face_direction(face, 0, 0, o);
    sky_face_direction(face, 1, 0, eu);
    sky_face_direction(face, 0, 1, ev);
    float scale = 0;
    for (int k = 0; k < 3; k++) scale += d[k] * o[k];
    float uu = 0, vv = 0, nu = 0, nv = 0;
    for (int k = 0; k < 3; k++) {
      float p = d[k] / scale - o[k];
      uu += p * (eu[k] - o[k]);
      vv += p * (ev[k] - o[k]);
      nu += (eu[k] - o[k]) * (eu[k] - o[k]);
      nv += (ev[k] - o[k]) * (ev[k] - o[k]);
    }
    *u = uu / nu;
    *v = vv / nv;
  };
  int seams = 0;
  float worst = 0;
  for (int f = 0; f < SKY_FACE_COUNT; f++) {
    for (int edge = 0; edge < 4; edge++) {
      for (int i = 1; i < 32; i++) {
        float a = -1.0f + i / 16.0f;
        float u = edge == 0 ? -1 : edge == 1 ? 1 : a, v = edge == 2 ? -1 : edge == 3 ? 1 : a;
        float d[3];
        sky_face_direction(f, u, v, d);
        // The neighbour is the other face whose axis the direction also
        // reaches; the open bottom of the box has none.
        int other = -1;
        for (int g = 0; g < SKY_FACE_COUNT; g++) {
          if (g == f) continue;
          float o[3];
          sky_face_direction(g, 0, 0, o);
          if (std::fabs(d[0] * o[0] + d[1] * o[1] + d[2] * o[2] - 1.0f) < 1e-5f) other = g;
        }
        if (other < 0) continue;
        float ou, ov;
        locate(other, d, &ou, &ov);
        ASSERT_NEAR(std::max(std::fabs(ou), std::fabs(ov)), 1.0f, 1e-4f) << f << "->" << other;
        for (int c = 0; c < 3; c++) {
          float mine = faces[f].sample(sky_face_texcoord(u), sky_face_texcoord(v), c);
          float theirs = faces[other].sample(sky_face_texcoord(ou), sky_face_texcoord(ov), c);
          worst = std::max(worst, std::fabs(mine - theirs));
        }
        seams++;
      }
    }
  }
  EXPECT_EQ(seams, 8 * 2 * 31);  // 8 closed edges, each seen from both faces
  EXPECT_LE(worst, 6.0f);
}

// The flare test reads the sky where the sun direction (1, 1, 1) meets the
// box: the corner of the east, south and up faces.
TEST_F(DataBuild, SunDiscIsNearWhiteWhereTheDefaultSunMeetsTheBox) {
  struct Corner {
    const char *name;
    int face;
  } corners[] = {{"sky-e.ppm", SKY_FACE_EAST}, {"sky-s.ppm", SKY_FACE_SOUTH}, {"sky-u.ppm", SKY_FACE_UP}};
  for (const Corner &k : corners) {
    SCOPED_TRACE(k.name);
    Picture p;
    ASSERT_TRUE(load_ppm(member(k.name), &p));
    // The corner's face coordinates: where the direction's other two
    // components are +1 as well.
    float best_u = 0, best_v = 0;
    for (float u : {-1.0f, 1.0f}) {
      for (float v : {-1.0f, 1.0f}) {
        float d[3];
        sky_face_direction(k.face, u, v, d);
        if (d[0] > 0 && d[1] > 0 && d[2] > 0) best_u = u, best_v = v;
      }
    }
    ASSERT_NE(best_u, 0.0f);
    // A few texels round the corner as well, so the disc has some size.
    for (float du : {0.0f, 0.02f}) {
      for (float dv : {0.0f, 0.02f}) {
        float s = sky_face_texcoord(best_u * (1 - du)), t = sky_face_texcoord(best_v * (1 - dv));
        for (int c = 0; c < 3; c++) EXPECT_GT(p.sample(s, t, c), 223.0f) << c;
      }
    }
    // And the rest of the sky is not one white glare.
    float s = sky_face_texcoord(-best_u * 0.5f), t = sky_face_texcoord(0.0f);
    EXPECT_LT(p.sample(s, t, 0), 223.0f);
  }
}

// The angular environment map: up at the centre, down on the rim, showing
// the same sky as the box in every direction, the sun included.
TEST_F(DataBuild, EnvironmentMapIsAngular) {
  const char *const names[SKY_FACE_COUNT] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm", "sky-w.ppm",
                                             "sky-u.ppm"};
  Picture env, faces[SKY_FACE_COUNT];
  ASSERT_TRUE(load_ppm(member("sky-env.ppm"), &env));
  for (int f = 0; f < SKY_FACE_COUNT; f++) ASSERT_TRUE(load_ppm(member(names[f]), &faces[f]));
  const float pi = 3.14159265f;
  // The map's texture coordinates of a direction, as the env programs
  // compute them.
  auto env_at = [&](const float d[3], int c) {
    float xz = std::hypot(d[0], d[2]);
    float t = std::acos(d[1]) / (2 * pi);
    return env.sample(0.5f + d[0] / xz * t, 0.5f + d[2] / xz * t, c);
  };
  // Directions over the upper half, compared with the box's face there.
  double difference = 0;
  int samples = 0;
  for (int f = 0; f < SKY_FACE_COUNT; f++) {
    for (int j = 0; j < 8; j++) {
      for (int i = 0; i < 8; i++) {
        float u = -0.875f + i * 0.25f, v = -0.875f + j * 0.25f, d[3];
        sky_face_direction(f, u, v, d);
        float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (float &k : d) k /= length;
        if (d[1] < 0.05f) continue;
        for (int c = 0; c < 3; c++) {
          float box = faces[f].sample(sky_face_texcoord(u), sky_face_texcoord(v), c);
          difference += std::fabs(env_at(d, c) - box);
          samples++;
        }
      }
    }
  }
  ASSERT_GT(samples, 300);
  EXPECT_LT(difference / samples, 12.0);
  // Near the rim (straight down): ground, not blue.
  EXPECT_LT(env.sample(0.5f, 0.99f, 2), env.sample(0.5f, 0.99f, 1));
  // The sun: (1, 1, 1) normalised.
  const float sun[3] = {0.57735027f, 0.57735027f, 0.57735027f};
  for (int c = 0; c < 3; c++) EXPECT_GT(env_at(sun, c), 223.0f);
}

TEST_F(DataBuild, HudArtFitsWhereTheDisplayReadsIt) {
  Picture tach, shifter, board;
  ASSERT_TRUE(load_png(member("tach.png"), &tach));
  ASSERT_TRUE(load_png(member("shifter.png"), &shifter));
  ASSERT_TRUE(load_png(member("pitboard.png"), &board));
  // A round dial on a square: corners clear, face opaque.
  EXPECT_EQ(tach.at(2, 2)[3], 0);
  EXPECT_EQ(tach.at(tach.width / 2, tach.height / 2)[3], 255);
  // Every gear cell has its symbol in the middle and nothing on the
  // borders between cells.
  for (int g = 0; g < 9; g++) {
    float s = (g % 3 + 0.5f) / 3.0f, t = (g / 3 + 0.5f) / 3.0f;
    SCOPED_TRACE(g);
    EXPECT_GT(shifter.sample(s, t, 3), 200.0f);
    EXPECT_LT(shifter.sample((g % 3) / 3.0f + 0.01f, (g / 3) / 3.0f + 0.01f, 3), 1.0f);
  }
  // The pit board: nothing outside texture rows 0.1875 .. 0.875, and a
  // light opaque panel where the black text lands.
  for (int y = 0; y < board.height; y++) {
    float t = (y + 0.5f) / board.height;
    if (t > 0.1875f && t < 0.875f) continue;
    for (int x = 0; x < board.width; x++) ASSERT_EQ(board.at(x, y)[3], 0) << x << "," << y;
  }
  for (float t : {0.26f, 0.40f, 0.55f, 0.72f}) {
    for (float s : {0.20f, 0.37f, 0.60f, 0.85f}) {
      EXPECT_EQ(board.sample(s, t, 3), 255.0f) << s << "," << t;
      EXPECT_GT(board.sample(s, t, 0), 180.0f) << s << "," << t;
    }
  }
}

// The program's way in: data names resolved through the base archive of
// the build's game folder.
TEST(BaseArchiveMembers, LoadByDataName) {
  const char *saved = getenv("ZK_HOME");
  std::string saved_value = saved ? saved : "";
  setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
  file_reset_for_tests();
  for (const char *name : IMAGE_MEMBERS) {
    SCOPED_TRACE(name);
    std::string data_name = std::string("@") + name;
    unsigned char *pixels = nullptr;
    int width = 0, height = 0;
    if (std::string(name).ends_with(".png")) {
      EXPECT_TRUE(image_load_rgba(data_name.c_str(), &pixels, &width, &height));
    } else {
      Stream *stream = stream_open(data_name.c_str(), "rb");
      ASSERT_NE(stream, nullptr);
      EXPECT_TRUE(image_read_rgb(stream, &pixels, &width, &height));
      stream_close(stream);
    }
    EXPECT_GT(width, 0);
    free(pixels);
    // Byte for byte what the builder wrote for this build.
    Stream *stream = stream_open(data_name.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    std::string bytes;
    char buffer[4096];
    for (int n; (n = stream_read(stream, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
    stream_close(stream);
    EXPECT_TRUE(bytes == test_read_file(fs::path(RUTVALE_BINARY_DIR) / "datagen" / name));
  }
  std::string printable;
  for (int c = '!'; c <= '~'; c++) printable += static_cast<char>(c);
  Font font{};
  font_load(&font, "@font.png", printable.c_str());
  EXPECT_NE(font.pixels, nullptr);
  EXPECT_GT(font.glyphs['~'].right, font.glyphs['~'].left);
  font_free(&font);
  if (saved) {
    setenv("ZK_HOME", saved_value.c_str(), 1);
  } else {
    unsetenv("ZK_HOME");
  }
  file_reset_for_tests();
}

// ---------------------------------------------------------------------------
// Under a real (software) GL context.
// ---------------------------------------------------------------------------

// One window for every GL test, big enough for each view, open until the
// process ends: closing it unloads the GL driver, whose few blocks then
// read as leaks without a name.
const int GL_WINDOW_W = 640, GL_WINDOW_H = 240;
GrixWindow *gl_window() {
  static GrixWindow *window =
      grix_gl_open("databuild test", GL_WINDOW_W, GL_WINDOW_H, 32, 8, 16, 0, 0);
  return window;
}

// The sky box drawn as the scene draws it (a cube of half-size 2886 round
// the eye, texture coordinates inset), looked at toward the default sun:
// the pixel the lens-flare test reads there is near white. The view is
// kept as test-databuild-sky.png in the build folder for a look by eye.
TEST_F(DataBuild, SkyBoxShowsTheSunWhereTheFlareTestReads) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const int W = 320, H = 240;
  ASSERT_NE(gl_window(), nullptr);
  const char *const names[SKY_FACE_COUNT] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm", "sky-w.ppm",
                                             "sky-u.ppm"};
  GLuint textures[SKY_FACE_COUNT];
  for (int f = 0; f < SKY_FACE_COUNT; f++) {
    Stream *stream = stream_open(member(names[f]).c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    unsigned char *pixels = nullptr;
    int width = 0, height = 0;
    ASSERT_TRUE(image_read_rgb(stream, &pixels, &width, &height));
    stream_close(stream);
    textures[f] = texture_create(pixels, width, height, 3, 0, 0);
    free(pixels);
  }
  struct View {
    float look[3];
    bool sun;
  } views[] = {{{1, 1, 1}, true}, {{1, 0.35f, 0.2f}, false}, {{-0.3f, 0.25f, -1}, false}};
  for (const View &view : views) {
    glViewport(0, 0, W, H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const float hw = 1.0f, hh = hw * H / W;
    glFrustum(-hw * 0.25f, hw * 0.25f, -hh * 0.25f, hh * 0.25f, 0.25f, 5000.0f);
    float l[3] = {view.look[0], view.look[1], view.look[2]};
    float n = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    for (float &k : l) k /= n;
    float right[3] = {-l[2], 0, l[0]};  // look x world up
    float rn = std::hypot(right[0], right[2]);
    right[0] /= rn;
    right[2] /= rn;
    float up[3] = {right[1] * l[2] - right[2] * l[1], right[2] * l[0] - right[0] * l[2],
                   right[0] * l[1] - right[1] * l[0]};
    const GLfloat m[16] = {right[0], up[0], -l[0], 0, right[1], up[1], -l[1], 0,
                           right[2], up[2], -l[2], 0, 0,        0,     0,     1};
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(m);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor3f(1, 1, 1);
    // Back faces culled: the corners must wind as front faces from inside.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    for (int f = 0; f < SKY_FACE_COUNT; f++) {
      glBindTexture(GL_TEXTURE_2D, textures[f]);
      glBegin(GL_QUADS);
      for (int k = 0; k < 4; k++) {
        float d[3], st[2];
        sky_face_corner(f, k, d, st);
        glTexCoord2f(st[0], st[1]);
        glVertex3f(d[0] * 2886.0f, d[1] * 2886.0f, d[2] * 2886.0f);
      }
      glEnd();
    }
    glDisable(GL_CULL_FACE);
    glFinish();
    std::vector<unsigned char> rgb(static_cast<size_t>(W) * H * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    const unsigned char *centre = &rgb[(static_cast<size_t>(H / 2) * W + W / 2) * 3];
    if (view.sun) {
      for (int c = 0; c < 3; c++) EXPECT_GT(centre[c], 223) << c;
      image_write_png_rgb(RUTVALE_BINARY_DIR "/test-databuild-sky.png", rgb.data(), W, H);
    } else {
      EXPECT_FALSE(centre[0] > 223 && centre[1] > 223 && centre[2] > 223);
    }
  }
  glDeleteTextures(SKY_FACE_COUNT, textures);
}

// Text drawn from the generated font lands where text_width says.
TEST_F(DataBuild, DrawnTextMatchesItsMeasuredWidth) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const int W = 640, H = 96;
  ASSERT_NE(gl_window(), nullptr);
  std::string printable;
  for (int c = '!'; c <= '~'; c++) printable += static_cast<char>(c);
  font_load(&font_text, member("font.png").c_str(), printable.c_str());
  ASSERT_NE(font_text.pixels, nullptr);
  // The ink of each glyph within its cell, read from the image itself.
  Picture image;
  ASSERT_TRUE(load_png(member("font.png"), &image));
  auto ink = [&](unsigned char c, float *first, float *last) {
    const FontGlyph &g = font_text.glyphs[c];
    int l = static_cast<int>(std::lround(g.left * image.width));
    int r = static_cast<int>(std::lround(g.right * image.width));
    int t = static_cast<int>(std::lround(g.top * image.height));
    int b = static_cast<int>(std::lround(g.bottom * image.height));
    int lo = r, hi = l - 1;
    for (int y = t + 1; y < b; y++) {
      for (int x = l + 1; x < r; x++) {
        if (image.at(x, y)[3] > 127) lo = std::min(lo, x), hi = std::max(hi, x);
      }
    }
    *first = static_cast<float>(lo - l) / (b - t);
    *last = static_cast<float>(hi + 1 - l) / (b - t);
  };
  font_text.texture = texture_create_image(font_text.pixels, font_text.width, font_text.height, 4);
  ASSERT_NE(font_text.texture, 0);

  const float scale = 64.0f;  // glyph height in pixels: the texture at 1:1
  const char *const texts[] = {"Rutvale", "Lap 3/10 P1", "Best - 1:23.4", "{[Wj|q]}"};
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    glViewport(0, 0, W, H);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, W, 0, H, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const float x0 = 16, y0 = 16;
    glTranslatef(x0, y0, 0);
    glScalef(scale, scale, 1);
    text_draw_white(text);
    glFinish();
    std::vector<unsigned char> rgb(static_cast<size_t>(W) * H * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    int left = W, right = -1, bottom = H, top = -1;
    for (int y = 0; y < H; y++) {
      for (int x = 0; x < W; x++) {
        if (rgb[(static_cast<size_t>(y) * W + x) * 3] > 127) {
          left = std::min(left, x), right = std::max(right, x);
          bottom = std::min(bottom, y), top = std::max(top, y);
        }
      }
    }
    ASSERT_GE(right, 0) << "nothing drawn";
    // Expected ink: from the first glyph's ink to the last glyph's, placed
    // by the advances that text_width sums.
    size_t n = strlen(text);
    float first_ink, unused, last_ink;
    ink(static_cast<unsigned char>(text[0]), &first_ink, &unused);
    float pen_last = text_width(std::string(text, n - 1).c_str());
    ink(static_cast<unsigned char>(text[n - 1]), &unused, &last_ink);
    EXPECT_NEAR(left, x0 + first_ink * scale, 1.5f);
    EXPECT_NEAR(right + 1, x0 + (pen_last + last_ink) * scale, 1.5f);
    EXPECT_LE(right + 1, x0 + text_width(text) * scale + 1.0f);
    EXPECT_GE(bottom, y0 - 1);
    EXPECT_LE(top + 1, y0 + scale + 1);
  }
  // A page of menu-sized text for a look by eye: test-databuild-text.png.
  glLoadIdentity();
  glClearColor(0.25f, 0.3f, 0.35f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  const char *const page[] = {"Final Results  L3 P1  +1.2", "Best - 1:23.4  FPS - 60",
                              "The quick brown fox jumps over the lazy dog.", "0123456789 !?@#$%&*()[]{}<>"};
  float y = H - 14;
  for (int i = 0; i < 4; i++) {
    glLoadIdentity();
    glTranslatef(6, y, 0);
    float size = i < 2 ? 14.0f : 20.0f;
    glScalef(size, size, 1);
    text_draw_shadow_white(page[i]);
    y -= size + 4;
  }
  glFinish();
  {
    std::vector<unsigned char> rgb(static_cast<size_t>(W) * H * 3);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    image_write_png_rgb(RUTVALE_BINARY_DIR "/test-databuild-text.png", rgb.data(), W, H);
  }
  font_free(&font_text);
}

}  // namespace

// The system's D-Bus library, loaded under the window layer, keeps one block
// for the life of the process.
extern "C" const char *__lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
