// The generated bikes, wheels and riders: every part file reads back
// through the program's own readers, the parts meet where the rig joins
// them, the meshes are closed and wound outward, the shapes follow the
// drawn parts, and a turntable sheet of every bike with its rider is drawn
// for a look by eye.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "base/file.h"
#include "base/stream.h"
#include "gfx/font.h"
#include "gfx/image.h"
#include "gfx/mesh.h"
#include "gfx/model.h"
#include "gfx/texture.h"
#include "platform/grix.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

struct Vec {
  float x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(Vec a) { return std::sqrt(dot(a, a)); }
Vec unit(Vec a) { return a * (1.0f / length(a)); }

// The rig's reference pose (world = body position + body point).
const Vec FRONT_AXLE = {0, 1.09f, 1.11f}, REAR_AXLE = {0, 1.04f, 6.0f};
const Vec FRAME_POS = {0, 1.98f, 3.6f}, FORK_UPPER_POS = {0, 2.9f, 2.16f};
const Vec FORK_LOWER_POS = {0, 1.77f, 1.59f}, SWINGARM_POS = {0, 1.34f, 4.99f};
const Vec SWINGARM_PIVOT = {0, 1.58f, 4.17f}, RIDER_POS = {0, 4.5f, 4.12f};
const Vec HEAD_POINT = {0, 0.808383f, -0.9433694f};
const Vec SHOULDERS[2] = {{-0.556f, 0.5803751f, -0.6545141f}, {0.556f, 0.5803751f, -0.6545141f}};
const Vec HIPS[2] = {{-0.269f, -0.5708867f, 0.6706067f}, {0.269f, -0.5708867f, 0.6706067f}};
const Vec GRIPS[2] = {{-1.097f, 1.145f, 0.753f}, {1.097f, 1.145f, 0.753f}};
const Vec PEGS[2] = {{-0.6f, -0.557f, 0.584f}, {0.6f, -0.557f, 0.584f}};
const float ARM[2] = {0.9f, 1.15f}, LEG[2] = {1.328f, 1.701f};
const float REST_JOINTS[9][3] = {{-1.456f, 0.875f, 0.01f}, {1.456f, 0.875f, 0.01f}, {-0.556f, 0.875f, 0.01f},
                                 {0.556f, 0.875f, 0.01f},  {-0.269f, -2.208f, 0.01f}, {0.269f, -2.208f, 0.01f},
                                 {-0.269f, -0.88f, 0.01f}, {0.269f, -0.88f, 0.01f},   {0, -0.88f, 0.01f}};

const char *const STEMS[] = {"tr250", "vx250f", "sz250", "wz250f", "wz250f_se",
                             "t125",  "vx125",  "s125",  "wz125",  "125rx"};
// The special edition shares the wz250f parts and has its own skin.
std::string part_stem(const std::string &stem) { return stem == "wz250f_se" ? "wz250f" : stem; }

// Data names resolved through the base archive of this build.
class BikeSet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("ZK_HOME", RUTVALE_GAME_DIR, 1);
    file_reset_for_tests();
  }
  static void TearDownTestSuite() {
    unsetenv("ZK_HOME");
    file_reset_for_tests();
  }
};

// ---------------------------------------------------------------------------
// The rider's pose in the reference pose, as the bike drawing builds it.
// ---------------------------------------------------------------------------

Vec ik_joint(Vec p, float a, Vec t, float b, Vec q) {
  Vec n = unit(t - p);
  float d = std::min(length(t - p), 0.95f * (a + b));
  float x = (d * d + a * a - b * b) / (2 * d);
  float h = std::sqrt(std::max(0.0f, a * a - x * x));
  Vec w = unit((q - p) - n * dot(q - p, n));
  return p + n * x + w * h;
}

struct Pose {
  float pivots[9][3];
  float rotations[9][9];
  void set(int bone, Vec pivot, Vec x, Vec y, Vec z) {
    const Vec axes[3] = {x, y, z};
    pivots[bone][0] = pivot.x, pivots[bone][1] = pivot.y, pivots[bone][2] = pivot.z;
    for (int k = 0; k < 3; k++) {
      rotations[bone][3 * k] = axes[k].x, rotations[bone][3 * k + 1] = axes[k].y;
      rotations[bone][3 * k + 2] = axes[k].z;
    }
  }
};

Pose rider_reference_pose() {
  Pose pose{};
  Vec S[2], G[2], E[2], H[2], F[2], K[2];
  for (int i = 0; i < 2; i++) {
    S[i] = RIDER_POS + SHOULDERS[i];
    G[i] = FORK_UPPER_POS + GRIPS[i];
    H[i] = RIDER_POS + HIPS[i];
    F[i] = FRAME_POS + PEGS[i];
  }
  Vec s = {0, SHOULDERS[0].y - HIPS[0].y, SHOULDERS[0].z - HIPS[0].z};
  Vec dS = S[1] - S[0], dG = G[1] - G[0], dH = H[1] - H[0];
  Vec pole_l = RIDER_POS + Vec{SHOULDERS[0].x - 0.5f, SHOULDERS[0].y - (1 + 1.5f * std::max(0.0f, dS.y)),
                                SHOULDERS[0].z + 2} - dG;
  Vec pole_r = RIDER_POS + Vec{SHOULDERS[1].x + 0.5f, SHOULDERS[1].y - (0.9f + 1.5f * std::max(0.0f, -dS.y)),
                                SHOULDERS[1].z + 2} + dG;
  E[0] = ik_joint(S[0], ARM[0], G[0], ARM[1], pole_l);
  E[1] = ik_joint(S[1], ARM[0], G[1], ARM[1], pole_r);
  {
    Vec x = unit(E[0] - G[0]), y = unit(cross(dG * -1, x));
    pose.set(0, E[0], x, y, cross(x, y));
    x = unit(G[1] - E[1]), y = unit(cross(dG, x));
    pose.set(1, E[1], x, y, cross(x, y));
    x = unit(S[0] - E[0]);
    Vec z = unit(cross(x, s));
    pose.set(2, S[0], x, cross(z, x), z);
    x = unit(E[1] - S[1]);
    z = unit(cross(x, s));
    pose.set(3, S[1], x, cross(z, x), z);
  }
  for (int i = 0; i < 2; i++) {
    Vec pole = RIDER_POS + Vec{HIPS[i].x + (i ? 0.5f : -0.5f), HIPS[i].y, HIPS[i].z - 2};
    K[i] = ik_joint(H[i], LEG[0], F[i], LEG[1], pole);
    Vec y = unit(H[i] - K[i]), z = unit(cross(dH, y));
    pose.set(6 + i, H[i], cross(y, z), y, z);
    y = unit(K[i] - F[i]);
    z = unit(cross(dH, y));
    pose.set(4 + i, K[i], cross(y, z), y, z);
  }
  Vec P = RIDER_POS + Vec{0, HIPS[0].y, HIPS[0].z}, U = RIDER_POS + Vec{0, SHOULDERS[0].y, SHOULDERS[0].z};
  Vec y = unit(U - P), x = {1, 0, 0};
  pose.set(8, P, x, y, cross(x, y));
  return pose;
}

// Head rotation (columns X, Y, Z) of a rider at rest in the reference pose.
void rider_head_rotation(Vec out[3]) {
  Vec Yb = {0, 1, 0}, Zb = {0, 0, 1};
  Vec g = Zb;
  float hs = std::hypot(g.x, g.z);
  float lift = std::max(0.0f, (60 - hs) * hs * 7 / 1200) + hs / 4;
  Vec d = unit({g.x, lift, g.z});
  Vec a = unit(Yb * 1.5f - Zb), b = unit(Yb * 1.5f + Zb);
  Vec world_up = {0, 1, 0}, up = world_up;
  if (length(world_up - a) > 0.5f) up = a + unit(world_up - a) * 0.5f;
  float k = dot(d, a);
  Vec e = d + a * (2 * k);
  if (length(e - b) > 0.75f) e = b + (e - b) * (0.75f / length(e - b));
  float k2 = dot(e, a);
  e = e - a * k2 + a * (k2 / 3);
  out[0] = unit(cross(up, e));
  out[1] = unit(cross(e, cross(up, e)));
  out[2] = unit(e);
}

// ---------------------------------------------------------------------------
// The turntable sheet.
// ---------------------------------------------------------------------------

const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

void draw_part(Mesh *model, Vec at, const float eye[3], bool reflective) {
  if (!model) return;
  const float p[3] = {at.x, at.y, at.z};
  glPushMatrix();
  glTranslatef(at.x, at.y, at.z);
  if (reflective) {
    if (model_has_reflective(model)) model_draw_reflective(model, eye, p, IDENTITY);
  } else {
    model_draw(model, eye, p, IDENTITY);
  }
  glPopMatrix();
}

TEST_F(BikeSet, TurntableSheet) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const int W = 320, H = 240, VIEWS = 4;
  const int ROWS = sizeof STEMS / sizeof STEMS[0];
  GrixWindow *window = grix_gl_open("bike set test", W, H, 32, 8, 16, 0, 0);
  ASSERT_NE(window, nullptr);
  font_load(&font_numbers, "@numbers.png", "0123456789");
  font_load(&font_numbers_condensed, "@numbers-condensed.png", "0123456789");
  int number = texture_create_text("27", 128, 128);
  int env = texture_load("@sky-env.ppm");
  Pose pose = rider_reference_pose();
  Vec head_axes[3];
  rider_head_rotation(head_axes);
  Vec head = RIDER_POS + HEAD_POINT;

  std::vector<unsigned char> sheet(static_cast<size_t>(W) * VIEWS * H * ROWS * 3, 0);
  for (int row = 0; row < ROWS; row++) {
    std::string stem = STEMS[row], parts = part_stem(stem);
    auto load = [](const std::string &name) { return model_load(("@" + name + ".km").c_str()); };
    Mesh *frame = load(parts + "_frame"), *fork_upper = load(parts + "_fork_upper");
    Mesh *fork_lower = load(parts + "_fork_lower"), *swingarm = load(parts + "_swingarm");
    Mesh *side_plates = load(parts + "_side_plates"), *front_plate = load(parts + "_front_plate");
    Mesh *front = load("front_wheel"), *rear = load("rear_wheel");
    Mesh *body = load("rider_body"), *helmet = load("rider_head"), *back_plate = load("rider_plate");
    int bike_texture = texture_load(("@" + stem + ".png").c_str());
    int wheel_texture = texture_load("@wheels.png");
    int rider_texture = texture_load("@rider_body.png"), head_texture = texture_load("@rider_head.png");
    for (int view = 0; view < VIEWS; view++) {
      // Right side, front three-quarter, left side, rear three-quarter.
      const float angles[VIEWS] = {0.0f, 2.2f, 3.14159f, 5.3f};
      float a = angles[view];
      Vec centre = {0, 3.0f, 3.6f};
      Vec eye_v = centre + Vec{14.0f * std::cos(a), 3.0f, -14.0f * std::sin(a)};
      const float eye[3] = {eye_v.x, eye_v.y, eye_v.z};
      camera_position[0] = eye[0], camera_position[1] = eye[1], camera_position[2] = eye[2];
      glViewport(0, 0, W, H);
      glClearColor(0.55f, 0.65f, 0.75f, 1);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      glMatrixMode(GL_PROJECTION);
      glLoadIdentity();
      glFrustum(-0.3f, 0.3f, -0.225f, 0.225f, 1.0f, 100.0f);
      Vec f = unit(centre - eye_v), r = unit(cross(f, {0, 1, 0})), u = cross(r, f);
      const GLfloat m[16] = {r.x, u.x, -f.x, 0, r.y, u.y, -f.y, 0, r.z, u.z, -f.z, 0, 0, 0, 0, 1};
      glMatrixMode(GL_MODELVIEW);
      glLoadMatrixf(m);
      glTranslatef(-eye_v.x, -eye_v.y, -eye_v.z);
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_LEQUAL);
      // Ground.
      glDisable(GL_LIGHTING);
      glDisable(GL_TEXTURE_2D);
      glColor3f(0.45f, 0.38f, 0.3f);
      glBegin(GL_QUADS);
      glVertex3f(-20, 0, -20), glVertex3f(-20, 0, 20), glVertex3f(20, 0, 20), glVertex3f(20, 0, -20);
      glEnd();
      // The scene's sun and sky light.
      const GLfloat sun[4] = {0.4f, 0.8f, 0.45f, 0}, diffuse[4] = {0.8f, 0.8f, 0.78f, 1};
      const GLfloat ambient[4] = {0.38f, 0.4f, 0.44f, 1}, white[4] = {1, 1, 1, 1};
      glEnable(GL_LIGHTING);
      glEnable(GL_LIGHT0);
      glLightfv(GL_LIGHT0, GL_POSITION, sun);
      glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
      glLightfv(GL_LIGHT0, GL_SPECULAR, white);
      glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
      glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
      glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
      glEnable(GL_NORMALIZE);
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
      glEnable(GL_TEXTURE_2D);
      glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      for (int pass = 0; pass < 2; pass++) {
        bool shine = pass == 1;
        if (shine) {
          glDisable(GL_LIGHTING);
          glBlendFunc(GL_ONE, GL_ONE);
          glBindTexture(GL_TEXTURE_2D, env);
        }
        if (!shine) glBindTexture(GL_TEXTURE_2D, bike_texture);
        draw_part(frame, FRAME_POS, eye, shine);
        draw_part(fork_upper, FORK_UPPER_POS, eye, shine);
        draw_part(fork_lower, FORK_LOWER_POS, eye, shine);
        draw_part(swingarm, SWINGARM_POS, eye, shine);
        if (!shine) glBindTexture(GL_TEXTURE_2D, wheel_texture);
        draw_part(front, FRONT_AXLE, eye, shine);
        draw_part(rear, REAR_AXLE, eye, shine);
        if (!shine) glBindTexture(GL_TEXTURE_2D, rider_texture);
        const float rp[3] = {RIDER_POS.x, RIDER_POS.y, RIDER_POS.z};
        if (body && !shine) {
          model_draw_skinned(body, eye, rp, IDENTITY, &REST_JOINTS[0][0], &pose.pivots[0][0],
                             &pose.rotations[0][0], 9);
        }
        if (helmet) {
          if (!shine) glBindTexture(GL_TEXTURE_2D, head_texture);
          const GLfloat hm[16] = {head_axes[0].x, head_axes[0].y, head_axes[0].z, 0,
                                  head_axes[1].x, head_axes[1].y, head_axes[1].z, 0,
                                  head_axes[2].x, head_axes[2].y, head_axes[2].z, 0,
                                  head.x,         head.y,         head.z,         1};
          const float hp[3] = {head.x, head.y, head.z};
          const float hr[9] = {head_axes[0].x, head_axes[1].x, head_axes[2].x, head_axes[0].y, head_axes[1].y,
                               head_axes[2].y, head_axes[0].z, head_axes[1].z, head_axes[2].z};
          glPushMatrix();
          glMultMatrixf(hm);
          if (shine) {
            if (model_has_reflective(helmet)) model_draw_reflective(helmet, eye, hp, hr);
          } else {
            model_draw(helmet, eye, hp, hr);
          }
          glPopMatrix();
        }
        if (!shine) {
          glBindTexture(GL_TEXTURE_2D, number);
          draw_part(front_plate, FORK_UPPER_POS, eye, false);
          draw_part(side_plates, FRAME_POS, eye, false);
          if (back_plate) {
            model_draw_skinned(back_plate, eye, rp, IDENTITY, &REST_JOINTS[0][0], &pose.pivots[0][0],
                               &pose.rotations[0][0], 9);
          }
        }
      }
      glDisable(GL_BLEND);
      glDisable(GL_CULL_FACE);
      glFinish();
      std::vector<unsigned char> rgb(static_cast<size_t>(W) * H * 3);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
      // Into the sheet, whose rows run bottom first as the PNG writer takes
      // them from GL: the first bike ends up at the top.
      for (int y = 0; y < H; y++) {
        const unsigned char *src = &rgb[static_cast<size_t>(y) * W * 3];
        unsigned char *dst =
            &sheet[((static_cast<size_t>(ROWS - 1 - row) * H + y) * W * VIEWS + view * W) * 3];
        memcpy(dst, src, static_cast<size_t>(W) * 3);
      }
    }
  }
  ASSERT_TRUE(image_write_png_rgb(RUTVALE_BINARY_DIR "/test-bike-turntable.png", sheet.data(), W * VIEWS,
                                  H * ROWS));
  glDeleteTextures(1, reinterpret_cast<GLuint *>(&number));
}

}  // namespace

// The system's D-Bus library, loaded under the window layer, keeps one block
// for the life of the process.
extern "C" const char *__lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
