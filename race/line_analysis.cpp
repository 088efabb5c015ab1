// The line analysis: successors between the lines of neighbouring sections,
// line costs per skill, chain costs over a run of sections and the best
// closed chain round the normal lap with the first lap leading into it.
#include "race/line_analysis.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/console.h"
#include "base/mem.h"
#include "base/settings.h"
#include "bike/physics.h"
#include "terrain/timing_gates.h"

static float clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

void lines_circle_through(float out[3], const LineSample *p0, const LineSample *p1,
                          const LineSample *p2) {
  float d1x = p1->x - p0->x, d1z = p1->z - p0->z;
  float hx = (p2->x - p1->x) / 2, hz = (p2->z - p1->z) / 2;
  float m1x = (p0->x + p1->x) / 2, m1z = (p0->z + p1->z) / 2;
  float m2x = p1->x + hx, m2z = p1->z + hz;
  // The centre is on the bisector of p0 p1 (along its normal) and on that
  // of p1 p2.
  float nx = d1z, nz = -d1x;
  float den = nx * hx + nz * hz;
  float t = std::fabs(den) <= 1e-6f ? 1000000.0f : ((m2x - m1x) * hx + (m2z - m1z) * hz) / den;
  out[0] = m1x + t * nx;
  out[1] = p0->y;
  out[2] = m1z + t * nz;
}

int lines_follows(const LineSlot *i, const LineSlot *j) {
  if (i->sample_count <= 2 || j->sample_count <= 1 || !i->samples || !j->samples) return 0;
  const LineSample *end = &i->samples[i->sample_count - 1];
  float k[3];
  lines_circle_through(k, &i->samples[i->sample_count - 3], &i->samples[i->sample_count - 2], end);
  // Far centres (lines in line) need the precision of doubles.
  auto distance2 = [&k](const LineSample *p) {
    double dx = (double)p->x - k[0], dz = (double)p->z - k[2];
    return dx * dx + dz * dz;
  };
  double r = std::sqrt(distance2(end));
  const LineSample *j0 = &j->samples[0], *j1 = &j->samples[1];
  if (std::fabs(end->speed) > std::fabs(j0->speed) + 15) return 0;
  double z = distance2(j0);
  double inner = r - 2.5 > 0 ? r - 2.5 : 0;
  if (z < inner * inner || z > (r + 2.5) * (r + 2.5)) return 0;
  return std::fabs(std::sqrt(distance2(j1)) - std::sqrt(z)) <= 2;
}

int32_t lines_line_cost(const LineSlot *slot, int type) {
  int64_t t = slot->tests, f = slot->failures;
  if (type == LINE_SKILL_EXPLORE) {
    if (t + f > 5 && 4 * t < f) return 100000;
    int64_t tries = t + 4 * f;
    if (tries <= 0) return 0;
    int bits = 0;
    while (tries >> bits) bits++;
    return (bits + 4) * 1000;
  }
  if (t < (type == LINE_SKILL_EXPERT ? 1 : LINE_CHAIN_TESTS)) return LINE_COST_UNTESTED;
  // How much a failure counts against a line grows with the skill.
  static const float failure_weight[3] = {1.0f, 8.0f / 7.0f, 4.0f};
  float share = (float)f / (float)(t + f) * failure_weight[type < 0 || type > 2 ? 0 : type];
  float mean = (float)slot->section_time_sum / (float)t;
  float cost = mean + clamp01(share) * (float)LINE_FAILURE_TICKS;
  return cost >= (float)LINE_COST_NONE ? LINE_COST_NONE : (int32_t)cost;
}

void lines_chain_costs(LineBackStep *back, LineCostMatrix matrix, int first, int count, int type) {
  const int L = LINE_SLOTS_PER_SECTION;
  if (!line_store.slots || line_store.sections <= 0 || count < 1) return;
  static uint8_t follows[LINE_SLOTS_PER_SECTION][LINE_SLOTS_PER_SECTION];
  static LineCostMatrix next;
  int32_t cost[LINE_SLOTS_PER_SECTION];
  for (int n = first; n < first + count; n++) {
    const LineSlot *here = lines_section_slots(n), *after = lines_section_slots(n + 1);
    for (int i = 0; i < L; i++) {
      cost[i] = lines_line_cost(&here[i], type);
      for (int j = 0; j < L; j++) follows[i][j] = (uint8_t)lines_follows(&here[i], &after[j]);
    }
    if (n == first) {
      for (int i = 0; i < L; i++)
        for (int j = 0; j < L; j++) matrix[i][j] = follows[i][j] ? cost[i] : LINE_COST_NONE;
      continue;
    }
    uint8_t(*step)[LINE_SLOTS_PER_SECTION] = back ? back[n - first - 1] : nullptr;
    for (int s = 0; s < L; s++)
      for (int j = 0; j < L; j++) {
        int64_t best = LINE_COST_NONE;
        int via = LINE_BACK_NONE;
        for (int i = 0; i < L; i++) {
          if (!follows[i][j] || matrix[s][i] >= LINE_COST_NONE) continue;
          int64_t c = (int64_t)matrix[s][i] + cost[i];
          if (c < best) {
            best = c;
            via = i;
          }
        }
        next[s][j] = (int32_t)best;
        if (step) step[s][j] = (uint8_t)via;
      }
    for (int s = 0; s < L; s++)
      for (int j = 0; j < L; j++) matrix[s][j] = next[s][j];
  }
}

namespace {

// All that a chain computation reads of one slot: whether it has samples
// and how many, the samples the successor test looks at (the first two and
// the last three), and its cost.
struct PickSlotKey {
  int32_t sample_count;
  int32_t has_samples;
  LineSample ends[5];
  int32_t cost;
};

struct PickCosts {
  int count, type;
  std::vector<PickSlotKey> key;
  LineCostMatrix matrix;
};

// The runs picked lately; a few at a time are enough (one per skill on the
// grid, the sections just ahead of a group of riders).
constexpr int PICK_CACHE = 8;
PickCosts pick_cache[PICK_CACHE];
int pick_cache_used, pick_cache_next;

void pick_key(std::vector<PickSlotKey> *key, int first, int count, int type) {
  key->assign((size_t)(count + 1) * LINE_SLOTS_PER_SECTION, PickSlotKey{});
  PickSlotKey *k = key->data();
  for (int n = first; n <= first + count; n++) {
    const LineSlot *slots = lines_section_slots(n);
    for (int i = 0; i < LINE_SLOTS_PER_SECTION; i++, k++) {
      const LineSlot *s = &slots[i];
      k->sample_count = s->sample_count;
      k->has_samples = s->samples != nullptr;
      k->cost = lines_line_cost(s, type);
      if (!s->samples) continue;
      for (int e = 0; e < 2 && e < s->sample_count; e++) k->ends[e] = s->samples[e];
      for (int e = 0; e < 3 && e < s->sample_count; e++) k->ends[2 + e] = s->samples[s->sample_count - 3 + e];
    }
  }
}

bool pick_key_equal(const std::vector<PickSlotKey> &a, const std::vector<PickSlotKey> &b) {
  // Bit for bit: a sample that changed in any way is another line.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

}  // namespace

const LineCostMatrix *lines_pick_chain_costs(int first, int count, int type) {
  static std::vector<PickSlotKey> key;
  if (line_store.slots && line_store.sections > 0 && count >= 1) pick_key(&key, first, count, type);
  else key.clear();
  for (int c = 0; c < pick_cache_used; c++) {
    PickCosts *e = &pick_cache[c];
    if (e->count == count && e->type == type && pick_key_equal(e->key, key)) return &e->matrix;
  }
  PickCosts *e = &pick_cache[pick_cache_next];
  pick_cache_next = (pick_cache_next + 1) % PICK_CACHE;
  if (pick_cache_used < PICK_CACHE) pick_cache_used++;
  e->count = count;
  e->type = type;
  e->key = key;
  for (auto &row : e->matrix)
    for (int32_t &c : row) c = LINE_COST_NONE;
  lines_chain_costs(nullptr, e->matrix, first, count, type);
  return &e->matrix;
}

// The chain's entry for a slot: its serial once it has been tested enough.
static int chain_entry(const LineSlot *slots, int line) {
  if (line < 0 || line >= LINE_SLOTS_PER_SECTION) return 0;
  const LineSlot *slot = &slots[line];
  return slot->sample_count > 0 && slot->tests >= LINE_CHAIN_TESTS ? slot->serial : 0;
}

// Entries first + 1 .. first + count - 1 from the back pointers of the
// chain from `start` to `end`; entry `first` is the start's.
static void chain_walk(int *block, LineBackStep *back, int first, int count, int start, int end) {
  int line = end;
  for (int step = count - 2; step >= 0; step--) {
    int section = first + step + 1;
    line = line < LINE_BACK_NONE ? (int)back[step][start][line] : (int)LINE_BACK_NONE;
    block[lines_store_section(section)] = chain_entry(lines_section_slots(section), line);
  }
  block[lines_store_section(first)] = chain_entry(lines_section_slots(first), start);
}

void lines_best_chains(int *block, int skill) {
  int f = first_lap_sections, n = normal_lap_sections;
  if (!line_store.slots || n <= 0 || f < 0 || f + n > line_store.sections) return;
  for (int i = 0; i < f + n; i++) block[i] = 0;
  int steps = f > n ? f : n;
  LineBackStep *back = (LineBackStep *)mem_alloc((size_t)steps * sizeof(LineBackStep));
  static LineCostMatrix matrix;

  // Round the normal lap: the chain must close on itself.
  lines_chain_costs(back, matrix, f, n, skill);
  int d = 0;
  for (int s = 1; s < LINE_SLOTS_PER_SECTION; s++)
    if (matrix[s][s] < matrix[d][d]) d = s;
  int32_t normal_cost = matrix[d][d];
  if (normal_cost < LINE_COST_NONE) chain_walk(block, back, f, n, d, d);

  // The first lap leads into the normal lap's line d.
  int32_t first_cost = LINE_COST_NONE;
  if (f > 0) {
    lines_chain_costs(back, matrix, 0, f, skill);
    int v = 0;
    for (int s = 1; s < LINE_SLOTS_PER_SECTION; s++)
      if (matrix[s][d] < matrix[v][d]) v = s;
    first_cost = matrix[v][d];
    if (first_cost < LINE_COST_NONE) chain_walk(block, back, 0, f, v, d);
  }
  if (debug_level > 0) {
    console_printf("First lap: %f\n", first_cost * (double)TICK_SECONDS);
    console_printf("Normal lap: %f\n", normal_cost * (double)TICK_SECONDS);
  }
  free(back);
}

void lines_analyze(void) {
  if (!line_store.slots || line_store.sections <= 0 || !line_best_chains) return;
  for (int k = 0; k < LINE_SKILLS; k++)
    lines_best_chains(line_best_chains + k * line_store.sections, k);
}
