/*
 * Owns the one ODE world, its contact joint group and the pool of threads that steps it. Creating
 * a world starts ODE if needed, then fits the pool to the thread setting and attaches it.
 * Destroying the world leaves ODE and the pool up for the next one; shutdown ends both.
 */
#include "bike/physics.h"

#include <thread>

#include "bike/physics_threads.h"

dWorldID physics_world = nullptr;
dJointGroupID contact_group = nullptr;
int physics_thread_count = 0;

static int physics_engine_ready = 0;
// Kept from world to world; remade only when the count changes.
static PhysicsThreads *physics_pool = nullptr;

static int resolved_thread_count(void) {
  int count = physics_thread_count;
  if (count <= 0) {
    unsigned cores = std::thread::hardware_concurrency();
    count = cores ? (int)cores : 1;
  }
  if (count > PHYSICS_MAX_THREADS) count = PHYSICS_MAX_THREADS;
  return count;
}

// Matches the pool to the setting and hands it to the world.
static void apply_threads(void) {
  int count = resolved_thread_count();
  if (physics_threads_count(physics_pool) != count) {
    // The world must let go of the old pool before its threads stop, or it would be left attached
    // to a dead one.
    if (physics_world) physics_threads_attach(nullptr, physics_world);
    physics_threads_stop(physics_pool);
    physics_pool = count > 1 ? physics_threads_start(count) : nullptr;
  }
  // Needed even when the count is unchanged, as a newly made world has no pool yet.
  if (physics_world) physics_threads_attach(physics_pool, physics_world);
}

void physics_create_world(void) {
  if (physics_world) return;
  if (!physics_engine_ready) {
    dInitODE2(0);
    physics_engine_ready = 1;
  }
  physics_world = dWorldCreate();
  dWorldSetGravity(physics_world, 0, PHYSICS_GRAVITY, 0);
  contact_group = dJointGroupCreate(0);
  apply_threads();
}

void physics_destroy_world(void) {
  if (contact_group) {
    dJointGroupDestroy(contact_group);
    contact_group = nullptr;
  }
  if (physics_world) {
    dWorldDestroy(physics_world);
    physics_world = nullptr;
  }
}

void physics_shutdown(void) {
  // The world goes first, so none is attached when the pool stops.
  physics_destroy_world();
  physics_threads_stop(physics_pool);
  physics_pool = nullptr;
  if (physics_engine_ready) {
    dCloseODE();
    physics_engine_ready = 0;
  }
}

void physics_set_thread_count(int count) {
  physics_thread_count = count < 0 ? 0 : count;
  // Before ODE is started the count is only stored; physics_create_world applies it.
  if (physics_engine_ready) apply_threads();
}

void physics_run_each(int count, void (*work)(void *context, int index), void *context) {
  if (!physics_pool) {
    for (int i = 0; i < count; i++) work(context, i);
    return;
  }
  physics_threads_run(physics_pool, count, work, context);
}

int physics_threads_in_use(void) { return resolved_thread_count(); }
