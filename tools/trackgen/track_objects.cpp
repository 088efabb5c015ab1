#include "tools/trackgen/track_objects.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

// The middle three quarters of the field, where the statue grid has its
// cells: every statue stands inside it, with a little room.
static const float objects_middle_low = COURSE_EXTENT / 8.0f + 8.0f;
static const float objects_middle_high = COURSE_EXTENT * 7.0f / 8.0f - 8.0f;

static const float objects_checkpoint_spacing = 140.0f;
static const float objects_checkpoint_margin = 7.0f;  // beyond the ridden half width

[[noreturn]] static void objects_fail(const char *what, float value) {
  std::fprintf(stderr, "track objects: %s (%.1f)\n", what, value);
  std::exit(1);
}

// A small generator of our own, so the placement never depends on a
// library's sequence.
struct ObjectsRandom {
  uint32_t state;
  float next() {
    state = state * 1664525u + 1013904223u;
    return (float)(state >> 8) * (1.0f / 16777216.0f);
  }
};

static void objects_offset(const CoursePoint &p, float lateral, float *x, float *z) {
  *x = p.x - p.tz * lateral;
  *z = p.z + p.tx * lateral;
}

// An angle in (-pi, pi]: the statue file reads larger ones as marks of a
// statue that turns to face the camera.
static float objects_wrap(float a) {
  const float pi = (float)M_PI;
  while (a > pi) a -= 2.0f * pi;
  while (a <= -pi) a += 2.0f * pi;
  return a;
}

// Angle whose x axis runs along the riding direction.
static float objects_along(const CoursePoint &p) { return std::atan2(-p.tz, p.tx); }

// An angle in (-pi, pi]: the statue file reads 3.25 and more as "turns to
// face the camera" and -2 pi and less as "stands upright", so an angle that
// means neither must stay in one turn.
static float objects_wrap_angle(float angle) {
  const float turn = 2.0f * (float)M_PI;
  angle = std::remainder(angle, turn);
  if (angle <= -(float)M_PI) angle += turn;
  return angle;
}

static bool objects_in_middle(float x, float z) {
  return x >= objects_middle_low && x <= objects_middle_high && z >= objects_middle_low &&
         z <= objects_middle_high;
}

// How far (x, z) lies outside the ridden surface of the nearest course point
// within reach (negative on it); `reach` when no course is that close.
static float objects_clear_of_course(const Course &course, float x, float z, float reach) {
  float s, lateral;
  if (!course_nearest(course, x, z, reach, &s, &lateral)) return reach;
  return std::fabs(lateral) - course_at(course, s).half_width;
}

// Whether a stretch of the course carries a feature that is not flat riding.
static bool objects_flat(const Course &course, float s0, float s1) {
  for (const CourseFeature &f : course.features) {
    if (f.kind == COURSE_FINISH || f.kind == COURSE_START_PAD) continue;
    if (f.s1 >= s0 && f.s0 <= s1) return false;
  }
  for (float s = s0; s <= s1; s += 5.0f)
    if (std::fabs(course_at(course, s).curvature) > 1.0f / 400.0f) return false;
  return true;
}

float track_objects_course_gap(const Course &course, float a, float b) {
  float d = std::fmod(std::fabs(a - b), course.length);
  return std::min(d, course.length - d);
}

int track_objects_half_disc_clear(const Course &course, const ObjectCheckpoint &c,
                                  float *other_s) {
  const float own = 2.0f * c.half_width + 10.0f;
  const float r2 = c.half_width * c.half_width;
  for (const CoursePoint &q : course.line) {
    if (track_objects_course_gap(course, q.s, c.s) <= own) continue;
    for (float t = -1.0f; t <= 1.0f; t += 0.25f) {
      float x, z;
      objects_offset(q, t * q.half_width, &x, &z);
      float ox = x - c.x, oz = z - c.z;
      if (ox * ox + oz * oz <= r2 && ox * c.dx + oz * c.dz >= 0.0f) {
        if (other_s) *other_s = q.s;
        return 0;
      }
    }
  }
  return 1;
}

// A checkpoint at s, as wide as the ridden surface plus a margin, moved a
// little along the course when its half disc would reach another stretch.
static ObjectCheckpoint objects_checkpoint(const Course &course, float s, float max_shift) {
  for (float shift = 0.0f; shift <= max_shift; shift += 5.0f) {
    for (float sign : {1.0f, -1.0f}) {
      if (shift == 0.0f && sign < 0.0f) continue;
      for (float margin : {objects_checkpoint_margin, 5.0f}) {
        CoursePoint p = course_at(course, s + sign * shift);
        ObjectCheckpoint c{p.x, p.z, p.tx, p.tz, p.half_width + margin, p.s};
        if (track_objects_half_disc_clear(course, c, nullptr)) return c;
      }
    }
  }
  objects_fail("no checkpoint keeps its half disc off the other stretches near s", s);
}

static void objects_place_gates(const Course &course, TrackObjects *o) {
  CoursePoint p = course_at(course, course.gate_s);
  float angle = std::atan2(-p.tx, -p.tz);
  for (int k = 0; k < COURSE_GATE_COUNT; k++) {
    float lateral = (k - (COURSE_GATE_COUNT - 1) * 0.5f) * OBJECTS_GATE_SPACING;
    ObjectGate g;
    objects_offset(p, lateral, &g.x, &g.z);
    g.angle = angle;
    o->gates.push_back(g);
  }
  if ((COURSE_GATE_COUNT - 1) * OBJECTS_GATE_SPACING * 0.5f + 2.0f > course.pad_half_width)
    objects_fail("starting gates wider than the pad", course.pad_half_width);
}

static void objects_place_checkpoints(const Course &course, TrackObjects *o) {
  // The time-trial start (two gates before the end of the first lap) must be
  // flat riding on the line, well before the finish.
  float spawn_s = -1.0f;
  for (float s = course.finish_s - OBJECTS_SPAWN_BEFORE_FINISH - 20.0f;
       s > course.finish_s - 600.0f; s -= 5.0f) {
    if (objects_flat(course, s - 40.0f, s + 20.0f)) {
      spawn_s = s;
      break;
    }
  }
  if (spawn_s < 0.0f) objects_fail("no flat stretch for the time-trial start", course.finish_s);

  // A gate just before and just after every flat turn, so a rider (and the
  // gate controller) sees the turn coming from the gate before it and a
  // path from gate to gate follows the turn, and one before every jump's
  // face, which lines riders up with the jump; the rest spread evenly, kept
  // clear of those.
  float first_s = course.pad_s1 + 40.0f;
  std::vector<float> at, turn_entries;
  for (const CourseFeature &f : course.features) {
    if (f.s0 - 12.0f < first_s || f.s1 + 6.0f > spawn_s - 40.0f) continue;
    if (f.kind == COURSE_FLAT_TURN) {
      at.push_back(f.s0 - 6.0f);
      turn_entries.push_back(f.s0 - 6.0f);
      at.push_back(f.s1 + 6.0f);
    } else if (f.kind == COURSE_TABLETOP || f.kind == COURSE_DOUBLE || f.kind == COURSE_STEP_UP) {
      at.push_back(f.s0 - 12.0f);
    }
  }
  const std::vector<float> corners = at;
  auto is_corner = [&](float s) { return std::find(corners.begin(), corners.end(), s) != corners.end(); };
  int regular = (int)std::lround((spawn_s - first_s) / objects_checkpoint_spacing);
  regular = std::clamp(regular, 14, 36 - (int)corners.size());
  float step = (spawn_s - first_s) / regular;
  for (int i = 0; i < regular; i++) {
    float s = first_s + step * i;
    bool clear = true;
    for (float c : corners) clear = clear && std::fabs(c - s) > 45.0f;
    if (clear) at.push_back(s);
  }
  std::sort(at.begin(), at.end());
  for (float s : at) o->checkpoints.push_back(objects_checkpoint(course, s, is_corner(s) ? 2.0f : step * 0.3f));
  regular = (int)at.size();
  o->spawn_checkpoint = (int)o->checkpoints.size();
  o->checkpoints.push_back(objects_checkpoint(course, spawn_s, 0.0f));
  int finish = (int)o->checkpoints.size();
  o->checkpoints.push_back(objects_checkpoint(course, course.finish_s, 0.0f));
  // Later laps also pass the last turn, behind the starting gates.
  int behind = (int)o->checkpoints.size();
  float behind_s = (course.finish_s + course.length) * 0.5f;
  o->checkpoints.push_back(objects_checkpoint(course, behind_s, 40.0f));

  // Sections start at the gates where a bike is on its line: before a
  // flat turn and on plain riding, never at a jump's face, on a jump or
  // just off its landing, in or just out of a berm or out of a flat turn. A
  // computer rider's line is judged at the gate that ends its section, and
  // there no bike is where its line was: it aims along the take-off, keeps
  // its speed for the jump and runs on wide out of the turns.
  auto plain = [&](float s) {
    for (const CourseFeature &f : course.features) {
      if (f.kind == COURSE_START_PAD || f.kind == COURSE_FINISH || f.kind == COURSE_MUD) continue;
      bool level = f.kind == COURSE_WHOOPS || f.kind == COURSE_FLAT_TURN;
      if (s > f.s0 - 12.0f && s < f.s1 + (level ? 12.0f : 40.0f)) return false;
    }
    return true;
  };
  for (int i = 0; i <= finish; i++) {
    bool starts = true;
    if (i < regular) {
      bool entry = std::find(turn_entries.begin(), turn_entries.end(), at[i]) != turn_entries.end();
      starts = entry || (!is_corner(at[i]) && plain(o->checkpoints[i].s));
    }
    o->first_lap.push_back(i + (starts ? 0 : OBJECTS_NO_SECTION));
  }
  o->normal_lap.push_back(behind + OBJECTS_NO_SECTION);
  o->normal_lap.insert(o->normal_lap.end(), o->first_lap.begin(), o->first_lap.end());
}

static void objects_add_bale(const Course &course, TrackObjects *o, float x, float z,
                             float angle) {
  if (!objects_in_middle(x, z)) return;
  // Never on the ridden surface of any stretch.
  if (objects_clear_of_course(course, x, z, 60.0f) < 2.5f) return;
  o->statues.push_back({x, 0.0f, z, objects_wrap_angle(angle), "@bale.km", "@bale.ppm",
                        "@bale.shp"});
}

static void objects_place_statues(const Course &course, TrackObjects *o) {
  for (const CourseFeature &f : course.features) {
    if (f.kind == COURSE_BERM || f.kind == COURSE_FLAT_TURN) {
      // Bales line the outside of the corner.
      float out = f.kind == COURSE_BERM ? 6.0f : 4.0f;
      for (float s = f.s0 + 6.0f; s <= f.s1 - 4.0f; s += 13.0f) {
        CoursePoint p = course_at(course, s);
        float x, z;
        objects_offset(p, -f.turn * (p.half_width + out), &x, &z);
        objects_add_bale(course, o, x, z, objects_along(p));
      }
    } else if (f.kind == COURSE_TABLETOP || f.kind == COURSE_DOUBLE ||
               f.kind == COURSE_STEP_UP) {
      // A bale each side of the take-off lip.
      CoursePoint p = course_at(course, f.s0 + f.face);
      for (float side : {-1.0f, 1.0f}) {
        float x, z;
        objects_offset(p, side * (p.half_width + 3.0f), &x, &z);
        objects_add_bale(course, o, x, z, objects_wrap(objects_along(p) + 0.5f * (float)M_PI));
      }
    }
  }

  auto set_piece = [&](float s, float lateral, float angle, const char *model,
                       const char *texture, const char *shape) {
    CoursePoint p = course_at(course, s);
    float x, z;
    objects_offset(p, lateral, &x, &z);
    if (!objects_in_middle(x, z)) objects_fail("set piece outside the middle of the field", s);
    o->statues.push_back({x, 0.0f, z, angle, model, texture, shape});
  };
  CoursePoint pad = course_at(course, course.gate_s);
  // The announcer's tower stands upright beside the pad whatever the slope.
  set_piece(course.gate_s + 50.0f, course.pad_half_width + 22.0f,
            objects_along(pad) - 4.0f * (float)M_PI, "@tower.km", "@tower.ppm", "@tower.shp");
  // The round sponsor board turns to face the camera.
  set_piece(course.pad_s1 + 30.0f, -(course_at(course, course.pad_s1 + 30.0f).half_width + 18.0f),
            4.0f, "@sign.km", "@sign.png", "");
  // The winners' podium leans with the ground; its cup is chrome.
  CoursePoint fin = course_at(course, course.finish_s);
  set_piece(course.finish_s + 12.0f, -(fin.half_width + 16.0f), objects_along(fin),
            "@podium.km", "@podium.ppm", "@podium.shp");
}

static void objects_place_billboards(const Course &course, TrackObjects *o) {
  ObjectsRandom random{course.recipe->object_seed};
  static const struct {
    const char *texture;
    float height, aspect, clearance;
  } kinds[] = {
      {"@tree-pine.png", 34.0f, 0.5f, 30.0f},
      {"@tree-oak.png", 28.0f, 1.0f, 30.0f},
      {"#e8d0a0#@tree-oak.png", 26.0f, 1.0f, 30.0f},  // turning in autumn
      {"@bush.png", 5.0f, 2.0f, 12.0f},
      {"#c0e0a8#@bush.png", 4.0f, 2.0f, 12.0f},
  };
  int placed = 0, wanted = course.recipe->trees;
  for (int tries = 0; placed < wanted && tries < 40000; tries++) {
    float x = 120.0f + random.next() * (COURSE_EXTENT - 240.0f);
    float z = 120.0f + random.next() * (COURSE_EXTENT - 240.0f);
    int k = (int)(random.next() * 5.0f) % 5;
    float scale = 0.8f + 0.4f * random.next();
    if (objects_clear_of_course(course, x, z, 150.0f) < kinds[k].clearance) continue;
    o->billboards.push_back(
        {x, 0.0f, z, kinds[k].height * scale, kinds[k].aspect, kinds[k].texture});
    placed++;
  }
  if (placed < wanted / 2) objects_fail("too few trees and bushes placed", (float)placed);

  // Spectators both sides of the start straight, banners on the left.
  static const char *const banners[] = {"#e02828#@banner.png", "#2858e0#@banner.png",
                                        "#f0c020#@banner.png", "@banner.png"};
  int b = 0;
  for (float s = course.pad_s0 + 12.0f; s <= course.pad_s1 + 80.0f; s += 14.0f) {
    CoursePoint p = course_at(course, s);
    for (float side : {-1.0f, 1.0f}) {
      float x, z;
      objects_offset(p, side * (p.half_width + 14.0f + 3.0f * random.next()), &x, &z);
      o->billboards.push_back({x, 0.0f, z, 6.0f, 2.0f, "@crowd.png"});
    }
    float x, z;
    objects_offset(p, -(p.half_width + 7.0f), &x, &z);
    o->billboards.push_back({x, 0.0f, z, 3.0f, 4.0f, banners[b++ % 4]});
  }
}

static void objects_place_flaggers(const Course &course, TrackObjects *o) {
  CoursePoint gate = course_at(course, course.gate_s + 18.0f);
  float x0, z0, x1, z1;
  objects_offset(gate, 0.0f, &x0, &z0);
  objects_offset(gate, course.pad_half_width + 8.0f, &x1, &z1);
  o->start_walk[0][0] = x0, o->start_walk[0][1] = 0.0f, o->start_walk[0][2] = z0;
  o->start_walk[1][0] = x1, o->start_walk[1][1] = 0.0f, o->start_walk[1][2] = z1;
  o->start_height = 6.0f;
  o->start_aspect = 0.5f;
  o->start_duration = 2.5f;
  const char *const start[5] = {"@flagger-start.png", "@flagger-ready.png", "@flagger-set.png",
                                "@flagger-walk.png", "@flagger-aside.png"};
  for (int i = 0; i < 5; i++) o->start_textures[i] = start[i];

  CoursePoint fin = course_at(course, course.finish_s);
  objects_offset(fin, fin.half_width + 6.0f, &o->lap_position[0], &o->lap_position[2]);
  o->lap_position[1] = 0.0f;
  o->lap_height = 6.0f;
  o->lap_aspect = 0.5f;
  const char *const lap[4] = {"@flagger-lap.png", "@flagger-half.png", "@flagger-last.png",
                              "@flagger-finish.png"};
  for (int i = 0; i < 4; i++) o->lap_textures[i] = lap[i];

  // Yellow flaggers stand before the lips of the blind jumps and wave while
  // a rider is down before the checkpoints past the landing.
  for (const CourseFeature &f : course.features) {
    if (f.kind != COURSE_TABLETOP && f.kind != COURSE_DOUBLE && f.kind != COURSE_STEP_UP) continue;
    if (o->yellow_flaggers.size() >= 6) break;
    CoursePoint p = course_at(course, f.s0 + f.face * 0.5f);
    ObjectYellowFlagger y{};
    objects_offset(p, p.half_width + 9.0f, &y.x, &y.z);
    if (objects_clear_of_course(course, y.x, y.z, 60.0f) < 5.0f) continue;
    y.height = 6.0f;
    y.aspect = 0.5f;
    int n = 0;
    for (int i = 0; i < (int)o->checkpoints.size() && n < 2; i++) {
      float ahead = o->checkpoints[i].s - f.s1;
      if (ahead >= 0.0f && ahead < 400.0f) y.watched[n++] = i;
    }
    if (n == 0) continue;
    for (int i = n; i < OBJECTS_WATCHED; i++) y.watched[i] = -1;
    y.normal = "@flagger-yellow.png";
    y.alert = "@flagger-yellow.seq";
    y.jump = f.name;
    o->yellow_flaggers.push_back(y);
  }
  if (o->yellow_flaggers.size() < 3) objects_fail("too few yellow flaggers", (float)o->yellow_flaggers.size());
}

static TrackObjects objects_build(int track) {
  const Course &course = course_of(track);
  TrackObjects o{};
  objects_place_gates(course, &o);
  objects_place_checkpoints(course, &o);
  objects_place_statues(course, &o);
  objects_place_billboards(course, &o);
  objects_place_flaggers(course, &o);
  int n = (int)o.checkpoints.size();
  if (n < 25 || n > 40) objects_fail("checkpoint count out of 25..40", (float)n);
  return o;
}

const TrackObjects &track_objects_of(int track) {
  static std::once_flag once[TRACK_RECIPE_COUNT];
  static TrackObjects objects[TRACK_RECIPE_COUNT];
  if (track < 0 || track >= TRACK_RECIPE_COUNT) track = 0;
  std::call_once(once[track], [track] { objects[track] = objects_build(track); });
  return objects[track];
}

const TrackObjects &track_objects_default() { return track_objects_of(0); }

static std::string objects_format(const char *format, ...) __attribute__((format(printf, 1, 2)));
static std::string objects_format(const char *format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return line;
}

std::string track_objects_timing_gates(const TrackObjects &o, const std::function<float(float, float)> &height_at) {
  std::string out = "startinggate:\n";
  for (const ObjectGate &g : o.gates)
    out += objects_format("[%f %f %f] %f\n", g.x, 0.0f, g.z, g.angle);
  out += "checkpoints:\n";
  for (const ObjectCheckpoint &c : o.checkpoints)
    out += objects_format("%f [%f %f %f] [%f %f %f]\n", c.half_width, c.x, height_at(c.x, c.z),
                          c.z, c.dx, 0.0f, c.dz);
  out += "firstlap:\n";
  for (int e : o.first_lap) out += objects_format("%d ", e);
  out += "\nnormallap:\n";
  for (int e : o.normal_lap) out += objects_format("%d ", e);
  return out + "\n";
}

std::string track_objects_statues(const TrackObjects &o) {
  std::string out;
  for (const ObjectStatue &s : o.statues)
    out += objects_format("[%f %f %f] %f %s %s %s\n", s.x, s.height_offset, s.z, s.angle,
                          s.model.c_str(), s.texture.c_str(),
                          s.shape.empty() ? "null" : s.shape.c_str());
  return out;
}

std::string track_objects_billboards(const TrackObjects &o) {
  std::string out;
  for (const ObjectBillboard &b : o.billboards)
    out += objects_format("[%f %f %f] %f %f %s\n", b.x, b.height_offset, b.z, b.height, b.aspect,
                          b.texture.c_str());
  return out;
}

std::string track_objects_flaggers(const TrackObjects &o) {
  std::string out = objects_format(
      "[%f %f %f] [%f %f %f] %f %f %f\n", o.start_walk[0][0], o.start_walk[0][1],
      o.start_walk[0][2], o.start_walk[1][0], o.start_walk[1][1], o.start_walk[1][2],
      o.start_height, o.start_aspect, o.start_duration);
  for (const std::string &t : o.start_textures) out += t + "\n";
  out += objects_format("[%f %f %f] %f %f\n", o.lap_position[0], o.lap_position[1],
                        o.lap_position[2], o.lap_height, o.lap_aspect);
  for (const std::string &t : o.lap_textures) out += t + "\n";
  for (const ObjectYellowFlagger &y : o.yellow_flaggers)
    out += objects_format("[%f %f %f] %f %f %d %d %d %d %s %s\n", y.x, 0.0f, y.z, y.height,
                          y.aspect, y.watched[0], y.watched[1], y.watched[2], y.watched[3],
                          y.normal.c_str(), y.alert.c_str());
  return out;
}
