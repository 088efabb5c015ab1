// The rigid-body world on several threads: the same scene of many islands
// (chains of hinged boxes, some joined by contacts into larger islands,
// resting on the ground through soft contacts, joint feedback read) steps
// to the same bits on 1, 2, 4 and 8 threads, also when the count changes
// between steps; the side-by-side runner does every index once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bike/physics.h"

namespace {

constexpr int CHAINS = 14;
constexpr int LINKS = 4;

struct Scene {
  dBodyID bodies[CHAINS][LINKS];
  dJointFeedback feedback[CHAINS][LINKS];
  std::vector<dJointID> hinges;
};

// Small, fixed pseudo-random figures, the same in every run.
struct Figures {
  uint32_t state = 12345;
  double next(double lo, double hi) {
    state = state * 1103515245u + 12345u;
    return lo + (hi - lo) * (double)((state >> 8) & 0xFFFF) / 65535.0;
  }
};

void scene_build(Scene *s) {
  Figures f;
  for (int c = 0; c < CHAINS; c++) {
    for (int l = 0; l < LINKS; l++) {
      dBodyID b = dBodyCreate(physics_world);
      dMass m;
      dMassSetBoxTotal(&m, f.next(1, 4), 1, 0.5, 0.5);
      dBodySetMass(b, &m);
      // Chains in pairs close enough for the end links to touch.
      dBodySetPosition(b, (c / 2) * 10.0 + (c % 2) * 4.5 + l * 1.1, 1 + f.next(0, 0.3), f.next(-0.2, 0.2));
      dBodySetLinearVel(b, f.next(-2, 2), f.next(-1, 1), f.next(-2, 2));
      dBodySetAngularVel(b, f.next(-3, 3), f.next(-3, 3), f.next(-3, 3));
      s->bodies[c][l] = b;
      if (l > 0) {
        dJointID h = dJointCreateHinge(physics_world, 0);
        dJointAttach(h, s->bodies[c][l - 1], b);
        dJointSetHingeAnchor(h, (c / 2) * 10.0 + (c % 2) * 4.5 + l * 1.1 - 0.55, 1, 0);
        dJointSetHingeAxis(h, 0, 0, 1);
        dJointSetHingeParam(h, dParamLoStop, -0.5);
        dJointSetHingeParam(h, dParamHiStop, 0.5);
        dJointSetFeedback(h, &s->feedback[c][l]);
        s->hinges.push_back(h);
      }
    }
  }
}

void contact_add(dBodyID a, dBodyID b, const dReal *p, dReal nx, dReal ny, dReal nz, dReal depth) {
  dContact ct;
  std::memset(&ct, 0, sizeof ct);
  ct.surface.mode = dContactSoftERP | dContactSoftCFM | dContactApprox1;
  ct.surface.mu = 0.8;
  ct.surface.soft_erp = 0.2;
  ct.surface.soft_cfm = 1e-4;
  ct.geom.pos[0] = p[0];
  ct.geom.pos[1] = p[1];
  ct.geom.pos[2] = p[2];
  ct.geom.normal[0] = nx;
  ct.geom.normal[1] = ny;
  ct.geom.normal[2] = nz;
  ct.geom.depth = depth;
  dJointAttach(dJointCreateContact(physics_world, contact_group, &ct), a, b);
}

// The step's contacts, as the bike code makes them: every link below half a
// foot rests on the ground; the touching ends of a pair of chains push
// apart.
void scene_contacts(const Scene *s) {
  for (int c = 0; c < CHAINS; c++) {
    for (int l = 0; l < LINKS; l++) {
      const dReal *p = dBodyGetPosition(s->bodies[c][l]);
      if (p[1] < 0.5) contact_add(s->bodies[c][l], 0, p, 0, 1, 0, 0.5 - p[1]);
    }
    if (c % 2 == 0) {
      dBodyID a = s->bodies[c][LINKS - 1], b = s->bodies[c + 1][0];
      const dReal *pa = dBodyGetPosition(a), *pb = dBodyGetPosition(b);
      dReal dx = pb[0] - pa[0];
      if (dx < 1.2) contact_add(a, b, pa, -1, 0, 0, 1.2 - dx);
    }
  }
}

std::vector<unsigned char> scene_state(const Scene *s) {
  std::vector<unsigned char> out;
  auto put = [&out](const void *p, size_t n) {
    const unsigned char *b = (const unsigned char *)p;
    out.insert(out.end(), b, b + n);
  };
  for (int c = 0; c < CHAINS; c++)
    for (int l = 0; l < LINKS; l++) {
      dBodyID b = s->bodies[c][l];
      put(dBodyGetPosition(b), 3 * sizeof(dReal));
      put(dBodyGetQuaternion(b), 4 * sizeof(dReal));
      put(dBodyGetLinearVel(b), 3 * sizeof(dReal));
      put(dBodyGetAngularVel(b), 3 * sizeof(dReal));
      if (l > 0) put(&s->feedback[c][l], sizeof(dJointFeedback));
    }
  return out;
}

// Steps the scene `steps` times; before step i the thread count becomes
// counts[i % counts.size()]. The state after every 50 steps.
std::vector<std::vector<unsigned char>> run(const std::vector<int> &counts, int steps) {
  physics_set_thread_count(counts[0]);
  physics_create_world();
  Scene *s = new Scene();
  scene_build(s);
  std::vector<std::vector<unsigned char>> states;
  for (int i = 0; i < steps; i++) {
    if (counts.size() > 1) physics_set_thread_count(counts[(size_t)i % counts.size()]);
    scene_contacts(s);
    dWorldStep(physics_world, TICK_SECONDS * 4);
    dJointGroupEmpty(contact_group);
    if (i % 50 == 49) states.push_back(scene_state(s));
  }
  delete s;
  physics_shutdown();
  physics_set_thread_count(0);
  return states;
}

TEST(PhysicsThreads, EveryThreadCountStepsTheSameBits) {
  std::vector<std::vector<unsigned char>> one = run({1}, 400);
  ASSERT_EQ(one.size(), 8u);
  // The scene moves: chains fall, land and push apart.
  EXPECT_NE(one.front(), one.back());
  struct Case {
    const char *name;
    std::vector<int> counts;
  } cases[] = {
      {"2 threads", {2}},
      {"4 threads", {4}},
      {"8 threads", {8}},
      {"the default", {0}},
      {"changing between steps", {8, 1, 3, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<unsigned char>> many = run(c.counts, 400);
    ASSERT_EQ(many.size(), one.size());
    for (size_t i = 0; i < one.size(); i++) EXPECT_TRUE(many[i] == one[i]) << "differs after " << (i + 1) * 50 << " steps";
  }
}

TEST(PhysicsThreads, RunEachDoesEveryIndexOnce) {
  struct Case {
    int threads, count;
  } cases[] = {{1, 5}, {2, 1}, {4, 0}, {8, 3}, {8, 200}, {3, 64}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.count << " items");
    physics_set_thread_count(c.threads);
    physics_create_world();
    EXPECT_EQ(physics_threads_in_use(), c.threads);
    std::vector<std::atomic<int>> done((size_t)c.count + 1);
    for (int round = 0; round < 3; round++)
      physics_run_each(c.count, [](void *context, int i) {
        (*(std::vector<std::atomic<int>> *)context)[(size_t)i]++;
      }, &done);
    for (int i = 0; i < c.count; i++) EXPECT_EQ(done[(size_t)i].load(), 3) << i;
    EXPECT_EQ(done[(size_t)c.count].load(), 0);
    physics_shutdown();
  }
  physics_set_thread_count(0);
}

}  // namespace
