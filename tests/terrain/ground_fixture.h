// A GL window for the ground renderer tests, camera poses set up the way
// the scene renderer will, and the second run of the same tests in a child
// whose driver has no frame-buffer object, so the back-buffer texture path
// runs too.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/file.h"
#include "gfx/gl_ext.h"
#include "platform/grix.h"
#include "terrain/ground.h"
#include "terrain/ground_texture.h"
#include "terrain/terrain.h"
#include "tests/support/test_files.h"

constexpr int GROUND_VIEW_W = 320;
constexpr int GROUND_VIEW_H = 240;

inline GrixWindow *ground_window() {
  // Kept open until the process ends (closing unloads the driver, whose
  // blocks then read as leaks).
  static GrixWindow *window = [] {
    GrixWindow *w = grix_gl_open("ground test", GROUND_VIEW_W, GROUND_VIEW_H, 32, 8, 24, 0, 0);
    if (w) gl_init_extensions();
    return w;
  }();
  return window;
}

// Set in the child that runs without the frame-buffer object.
inline bool ground_back_buffer_child() { return getenv("RUTVALE_GROUND_CHILD") != nullptr; }

// The tag the pictures of this run carry.
inline const char *ground_path_tag() { return ground_back_buffer_child() ? "backbuffer" : "fbo"; }

#define GROUND_GL_SETUP()                                                      \
  do {                                                                         \
    if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";                      \
    ASSERT_NE(ground_window(), nullptr);                                       \
    ASSERT_EQ(grix_gl_current(), 1);                                           \
    if (ground_back_buffer_child()) {                                          \
      ASSERT_EQ(gl_has_fbo, 0);                                                \
    }                                                                          \
    /* Back faces culled, as the scene leaves it from frame to frame. */       \
    glEnable(GL_CULL_FACE);                                                    \
    glCullFace(GL_BACK);                                                       \
    glFrontFace(GL_CCW);                                                       \
  } while (0)

// What the child's tests came to, from its per-test result lines.
struct GroundChildRun {
  int ok = 0, failed = 0, skipped = 0;
  std::string skip_reasons;  // the lines just above each "[  SKIPPED ]"
};

inline GroundChildRun ground_read_child_log(const std::string &text) {
  GroundChildRun run;
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  // A test's own result line ends in its time, "(12 ms)"; the summary's
  // lines of the same markers do not.
  auto is_result = [](const std::string &line, const char *marker) {
    return line.rfind(marker, 0) == 0 && line.size() > 4 && line.compare(line.size() - 4, 4, " ms)") == 0;
  };
  for (size_t k = 0; k < lines.size(); k++) {
    if (is_result(lines[k], "[       OK ] ")) run.ok++;
    if (is_result(lines[k], "[  FAILED  ] ")) run.failed++;
    if (is_result(lines[k], "[  SKIPPED ] ")) {
      run.skipped++;
      if (k > 0) run.skip_reasons += lines[k - 1] + "; ";
    }
  }
  return run;
}

// Runs this test program again with the given filter in a driver without
// the frame-buffer object extension. The child's tests decide: any failure
// (or a child that ends badly) fails this test, tests that ran and passed
// pass it even beside skipped ones, and only a child whose every test
// skipped skips it. The child's log is shown with its skip markers spelt
// differently, as CTest would take this test's output for a skip otherwise.
inline void ground_run_back_buffer_child(const std::string &filter) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  if (ground_back_buffer_child()) GTEST_SKIP() << "already the child";
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  std::string log = std::string(self) + ".child." + std::to_string(getpid()) + ".log";
  std::string command =
      std::string("ASAN_OPTIONS=detect_leaks=0 MESA_GL_VERSION_OVERRIDE=2.1 "
                  "MESA_EXTENSION_OVERRIDE='-GL_EXT_framebuffer_object' RUTVALE_GROUND_CHILD=1 '") +
      self + "' --gtest_filter='" + filter + "' > '" + log + "' 2>&1";
  int status = system(command.c_str());
  std::string text;
  if (FILE *f = fopen(log.c_str(), "rb")) {
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
    fclose(f);
  }
  unlink(log.c_str());
  GroundChildRun run = ground_read_child_log(text);
  std::string shown = text;
  for (size_t at = 0; (at = shown.find("[  SKIPPED ]", at)) != std::string::npos;)
    shown.replace(at, 12, "[ (skipped) ]");
  bool bad = status != 0 || run.failed > 0 || run.ok + run.skipped == 0;
  if (bad || run.skipped > 0) printf("The back-buffer child's run:\n%s\n", shown.c_str());
  EXPECT_EQ(status, 0) << "the back-buffer child ended badly";
  EXPECT_EQ(run.failed, 0) << "test(s) failed in the back-buffer child";
  ASSERT_GT(run.ok + run.skipped, 0) << "the filter " << filter << " ran nothing in the child";
  if (!bad && run.ok == 0)
    GTEST_SKIP() << "every test skipped in the back-buffer child: " << run.skip_reasons;
}

// A camera: position, heading (0 looks along +z, pi/2 along +x) and pitch
// (negative looks down), with the frustum the tests draw through.
struct GroundPose {
  const char *name;
  float x, y, z;  // y above the ground under (x, z) when `above_ground`
  float yaw, pitch;
  bool above_ground;
};

struct GroundCamera {
  float eye[3], forward[3], right[3], up[3];
  float half_w, half_h;  // frustum half sizes at distance 1
};

constexpr float GROUND_NEAR = 0.5f;
constexpr float GROUND_FAR = 8000.0f;

// Stores the camera in the terrain and sets viewport, projection and
// model-view for it.
inline GroundCamera ground_set_camera(Terrain *t, const GroundPose &p) {
  GroundCamera c;
  c.eye[0] = p.x;
  c.eye[2] = p.z;
  c.eye[1] = p.above_ground ? terrain_height_at(t, p.x, p.z) + p.y : p.y;
  c.forward[0] = cosf(p.pitch) * sinf(p.yaw);
  c.forward[1] = sinf(p.pitch);
  c.forward[2] = cosf(p.pitch) * cosf(p.yaw);
  // right = forward x world up, up = right x forward
  float rx = -c.forward[2], rz = c.forward[0];
  float rl = sqrtf(rx * rx + rz * rz);
  c.right[0] = rx / rl;
  c.right[1] = 0.0f;
  c.right[2] = rz / rl;
  c.up[0] = c.right[1] * c.forward[2] - c.right[2] * c.forward[1];
  c.up[1] = c.right[2] * c.forward[0] - c.right[0] * c.forward[2];
  c.up[2] = c.right[0] * c.forward[1] - c.right[1] * c.forward[0];
  c.half_h = tanf(30.0f * 3.14159265f / 180.0f);
  c.half_w = c.half_h * (float)GROUND_VIEW_W / (float)GROUND_VIEW_H;
  for (int a = 0; a < 3; a++) {
    t->camera[a] = c.eye[a];
    t->view_dir[a] = c.forward[a];
  }
  glViewport(0, 0, GROUND_VIEW_W, GROUND_VIEW_H);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glFrustum(-c.half_w * GROUND_NEAR, c.half_w * GROUND_NEAR, -c.half_h * GROUND_NEAR,
            c.half_h * GROUND_NEAR, GROUND_NEAR, GROUND_FAR);
  glMatrixMode(GL_MODELVIEW);
  float m[16] = {c.right[0], c.up[0], -c.forward[0], 0, c.right[1], c.up[1], -c.forward[1], 0,
                 c.right[2], c.up[2], -c.forward[2], 0, 0, 0, 0, 1};
  for (int a = 0; a < 3; a++) {
    m[12] -= m[a * 4 + 0] * c.eye[a];
    m[13] -= m[a * 4 + 1] * c.eye[a];
    m[14] -= m[a * 4 + 2] * c.eye[a];
  }
  glLoadMatrixf(m);
  return c;
}

// World direction of the ray through the centre of pixel (px, py), py
// counted from the bottom as glReadPixels does.
inline void ground_pixel_ray(const GroundCamera &c, int px, int py, float out[3]) {
  float sx = ((float)px + 0.5f) / (float)GROUND_VIEW_W * 2.0f - 1.0f;
  float sy = ((float)py + 0.5f) / (float)GROUND_VIEW_H * 2.0f - 1.0f;
  for (int a = 0; a < 3; a++)
    out[a] = c.forward[a] + sx * c.half_w * c.right[a] + sy * c.half_h * c.up[a];
}

// Clears to magenta (the sky stays off), composes the ground textures for
// the pose over `frames` frames, then draws the ground; the pixels read
// back as RGB rows from the bottom.
inline std::vector<unsigned char> ground_render_pose(Terrain *t, const GroundPose &p, int frames,
                                                     GroundCamera *camera = nullptr) {
  GroundCamera c = ground_set_camera(t, p);
  for (int f = 0; f < frames; f++) ground_update_rings(t);
  c = ground_set_camera(t, p);
  glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDepthMask(GL_TRUE);
  ground_draw(t);
  std::vector<unsigned char> pixels((size_t)GROUND_VIEW_W * GROUND_VIEW_H * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, GROUND_VIEW_W, GROUND_VIEW_H, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  if (camera) *camera = c;
  return pixels;
}

// The generated default track, loaded once per process under the window.
inline Terrain *ground_rabbithill() {
  static int loaded = [] {
    setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
    file_reset_for_tests();
    console_clear();
    return terrain_load(&terrain_store, "@rabbithill");
  }();
  return loaded ? &terrain_store : nullptr;
}
