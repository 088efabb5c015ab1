// Roost clods: emission from the wheel contacts, flight under drag and
// gravity, and the material they move. Every random draw comes from the
// race's MT generator in a fixed order, so a race gives the same clods and
// the same ruts each time it is run.
#include "bike/roost.h"

#include <cmath>

#include "base/rand.h"
#include "bike/bike_vec.h"
#include "bike/contact.h"
#include "bike/rider.h"
#include "bike/physics.h"
#include "terrain/shading.h"
#include "terrain/terrain.h"
#include "terrain/tile_info.h"

RoostClod roost_clods[ROOST_CLOD_COUNT];
RoostClod *roost_free = nullptr;
RoostClod *roost_active = nullptr;

// The byte scale of a clod's material: 255 stands for 0.25 ft.
static const float ROOST_AMOUNT_SCALE = 1020.0f;
static const float ROOST_AMOUNT_MAX = 0.25f;
static const float ROOST_DEPTH_MAX = 0.1f;
static const float ROOST_GRAVITY = 32.0f;
static const float ROOST_SKID_ANGLE = 0.049087385f;  // pi/64
static const float ROOST_SPLASH_SCALE = 0.70710677f;
static const float PI_F = 3.14159265f;

// [0, 1) from the top 24 bits: exact in a float, never 1.
static float rand_unit24(void)
{
  return (float)(rand_next() >> 8) * (1.0f / 16777216.0f);
}

static float rand_centered(void) { return rand_unit24() - 0.5f; }

static V3 rand_jitter(void)
{
  // Drawn one after another so the order of the three is fixed.
  float x = rand_centered();
  float y = rand_centered();
  float z = rand_centered();
  return v3(x, y, z);
}

static Billboard *clod_billboard(int index)
{
  if (index < 0 || index >= billboards.count) return nullptr;
  return (Billboard *)billboards.data + index;
}

static uint8_t channel_add(uint8_t value, int8_t fade)
{
  int v = (int)value + (int)fade;
  return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// p turned by angle about the unit axis through centre.
static V3 turn_about(V3 p, V3 centre, V3 axis, float angle)
{
  V3 r = p - centre;
  float c = std::cos(angle), s = std::sin(angle);
  V3 turned = r * c + v3_cross(axis, r) * s + axis * (v3_dot(axis, r) * (1.0f - c));
  return centre + turned;
}

// Moves material at (x, z). The new shading is marked for upload, so a rut
// shows in the ground's colour as soon as its shading texture goes up.
static void ground_move(float x, float z, float amount)
{
  if (amount == 0.0f || !terrain->heights) return;
  terrain_deform(terrain, x, z, amount);
  float inverse = 1.0f / terrain->cell_size;
  float u = clampf(x * inverse, -4.0f, (float)terrain->samples + 4.0f);
  float v = clampf(z * inverse, -4.0f, (float)terrain->samples + 4.0f);
  int i = (int)std::floor(u), j = (int)std::floor(v);
  ground_mark_shading(terrain, i - 2, j - 2, i + 3, j + 3);
}

void roost_reset(void)
{
  roost_active = nullptr;
  for (int i = 0; i < ROOST_CLOD_COUNT; i++) {
    RoostClod *c = &roost_clods[i];
    c->billboard = i;
    c->kind = nullptr;
    c->amount = 0;
    c->next = i + 1 < ROOST_CLOD_COUNT ? &roost_clods[i + 1] : nullptr;
    if (Billboard *b = clod_billboard(i)) b->texture = 0;
  }
  roost_free = &roost_clods[0];
}

int roost_spawn(const float position[3], const float velocity[3], float amount,
                const RoostType *kind)
{
  RoostClod *c = roost_free;
  if (!c) return 0;
  roost_free = c->next;
  for (int k = 0; k < 3; k++) {
    c->position[k] = position[k];
    c->velocity[k] = velocity[k];
  }
  int byte = (int)(clampf(amount, 0.0f, ROOST_AMOUNT_MAX) * ROOST_AMOUNT_SCALE);
  c->amount = (uint8_t)(byte < 0 ? 0 : byte > 255 ? 255 : byte);
  c->kind = kind;
  if (c->amount && erode != 0.0f)
    ground_move(position[0], position[2], -((float)c->amount / ROOST_AMOUNT_SCALE) * erode);
  if (Billboard *b = clod_billboard(c->billboard)) {
    b->x = position[0];
    b->y = position[1];
    b->z = position[2];
    b->height = kind->size;
    b->texture = kind->texture;
    b->red = kind->r;
    b->green = kind->g;
    b->blue = kind->b;
    b->alpha = kind->a;
  }
  c->next = roost_active;
  roost_active = c;
  return 1;
}

void roost_step(void)
{
  const float h = (float)TICK_SECONDS;
  RoostClod **link = &roost_active;
  while (RoostClod *c = *link) {
    const RoostType *kind = c->kind;
    for (int k = 0; k < 3; k++) c->position[k] += c->velocity[k] * h;
    for (int k = 0; k < 3; k++) c->velocity[k] -= c->velocity[k] * h * kind->drag;
    c->velocity[1] -= ROOST_GRAVITY * h;

    Billboard *b = clod_billboard(c->billboard);
    if (b) {
      b->x = c->position[0];
      b->y = c->position[1];
      b->z = c->position[2];
      b->height += kind->grow * h;
      b->red = channel_add(b->red, kind->fade_r);
      b->green = channel_add(b->green, kind->fade_g);
      b->blue = channel_add(b->blue, kind->fade_b);
      b->alpha = channel_add(b->alpha, kind->fade_a);
    }

    // A clod that is no longer a place (thrown from a bad state) would never
    // land and would hold its pool entry for the rest of the race.
    int lost = 0;
    for (int k = 0; k < 3; k++) lost |= !std::isfinite(c->position[k]) || !std::isfinite(c->velocity[k]);
    // A clod still rising has just left the wheel below the surface; only
    // a falling one can land.
    if (lost || (c->velocity[1] < 0.0f &&
                 c->position[1] < terrain_height_at(terrain, c->position[0], c->position[2]))) {
      if (b) b->texture = 0;
      if (!lost && c->amount && erode != 0.0f)
        ground_move(c->position[0], c->position[2], ((float)c->amount / ROOST_AMOUNT_SCALE) * erode);
      *link = c->next;
      c->next = roost_free;
      roost_free = c;
      continue;
    }
    link = &c->next;
  }
}

// Clods of a splash kind: thrown to both sides of the wheel's path at 45
// degrees up, as fast as the wheel moves over the ground.
static void emit_splash(WheelContact *w, const RoostType *kind, int k, float amount)
{
  const ContactPoint *cp = &w->contact;
  V3 n = v3_from(cp->normal), p = v3_from(cp->point);
  V3 v = body_lvel(w->body);
  V3 along = v - n * v3_dot(v, n);
  float length = v3_len(along);
  V3 t = length > 0.0f ? along * (1.0f / length) : v3(0, 0, 0);
  V3 side = v3_cross(n, t);
  V3 d[2] = {(side + n) * length * ROOST_SPLASH_SCALE, (n - side) * length * ROOST_SPLASH_SCALE};
  for (int i = 0; i < k; i++) {
    V3 dir = d[((unsigned)race_tick ^ (unsigned)i) & 1];
    V3 start = p + dir * ((float)i * (float)TICK_SECONDS / (float)k);
    V3 jitter = rand_jitter();
    float scale = rand_unit24();
    V3 velocity = (dir + jitter * kind->randomize) * kind->vscale * scale;
    float ps[3], vs[3];
    v3_store(ps, start);
    v3_store(vs, velocity);
    roost_spawn(ps, vs, amount, kind);
  }
}

// Clods of a normal kind: taken off the tyre at an angle behind the
// contact, as fast as the tyre's surface moves there. A wheel that spins
// throws wide and high; one that only skids drags them out low.
static void emit_normal(WheelContact *w, const RoostType *kind, int k, float amount, float spread)
{
  const ContactPoint *cp = &w->contact;
  V3 u = v3_from(cp->velocity);
  float threshold = kind->slip_threshold;
  if (v3_len2(u) < threshold * threshold) return;

  V3 v = body_lvel(w->body);
  V3 omega = body_avel(w->body);
  float a;
  if (v3_dot(v, u) >= 0.0f) {
    a = ROOST_SKID_ANGLE;
  } else {
    float spin2 = v3_len2(omega);
    float slow2 = kind->slow_speed * kind->slow_speed;
    float fast2 = kind->fast_speed * kind->fast_speed;
    float q = fast2 != slow2 ? clampf((spin2 - slow2) / (fast2 - slow2), 0.0f, 1.0f)
                             : (spin2 >= fast2 ? 1.0f : 0.0f);
    a = std::fmin(spread, kind->slow_angle + (kind->fast_angle - kind->slow_angle) * q);
  }

  V3 centre = body_pos(w->body);
  V3 axle = body_to_world(w->body, v3_from(w->axis));
  float axle_length = v3_len(axle);
  if (axle_length > 0.0f) axle = axle * (1.0f / axle_length);
  // The clods leave the tyre the way its surface turns, so the turn
  // follows the wheel's spin about its axle.
  float sense = v3_dot(omega, axle) >= 0.0f ? 1.0f : -1.0f;
  V3 p = v3_from(cp->point);
  for (int i = 0; i < k; i++) {
    float theta = a * rand_unit24();
    V3 at = turn_about(p, centre, axle, sense * theta);
    V3 surface = body_point_vel(w->body, at);
    V3 start = at + surface * ((float)i * (float)TICK_SECONDS / (float)k);
    V3 jitter = rand_jitter();
    V3 velocity = (surface + jitter * kind->randomize) * kind->vscale;
    float ps[3], vs[3];
    v3_store(ps, start);
    v3_store(vs, velocity);
    roost_spawn(ps, vs, amount, kind);
  }
}

void roost_emit_wheel(WheelContact *w, int simulated, int n, float spread)
{
  if (!w || !w->body || !terrain->heights) return;
  ContactPoint *cp = &w->contact;
  if (!simulated) {
    float point[3], normal[3], depth;
    if (!contact_find_wheel(terrain, w, point, normal, &depth)) {
      cp->depth = 0.0f;
      return;
    }
    for (int k = 0; k < 3; k++) {
      cp->point[k] = point[k];
      cp->normal[k] = normal[k];
    }
    cp->depth = depth;
    v3_store(cp->velocity, body_point_vel(w->body, v3_from(point)));
  }
  float d = cp->depth;
  if (!(d > 0.0f)) return;

  int type = contact_tile_type(terrain, cp->point[0], cp->point[2]);
  float depth = std::fmin(d, ROOST_DEPTH_MAX);
  for (int r = 0; r < TILE_ROOST_MAX; r++) {
    const RoostType *kind = &terrain->roost_types[type][r];
    if (kind->type == ROOST_TYPE_NONE) break;
    float whole = std::floor(kind->count);
    int k = (int)whole;
    double fraction = (double)kind->count - (double)whole;
    if ((double)(rand_next() >> 1) * (1.0 / 2147483648.0) < fraction) k++;
    if (k > n) k = n;
    if (k <= 0) continue;
    float amount = depth * kind->dig;
    if (kind->type == ROOST_TYPE_SPLASH) emit_splash(w, kind, k, amount);
    else emit_normal(w, kind, k, amount, spread);
  }
}

void roost_emit_bike(Rider *rider, int simulated)
{
  if (!rider) return;
  int n = roost_frequency / 100;
  if ((int)(rand_next() % 100u) < roost_frequency % 100) n++;
  if (n <= 0) return;
  roost_emit_wheel(&rider->front_wheel, simulated, n, PI_F / 8.0f);
  roost_emit_wheel(&rider->rear_wheel, simulated, n, 2.0f * PI_F);
}
