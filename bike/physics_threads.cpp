#include "bike/physics_threads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

// A posted call. Its word holds the calls it still waits for, plus one
// while it runs, and the started bit once a thread has taken it: a call
// is ready when the word is 0 and done when it falls back to exactly the
// started bit. Whoever makes that last drop finishes it (fault handed on,
// wait signalled, its dependent dropped in turn).
struct PhysicsCall;

struct PhysicsLane {
  // Calls posted from inside calls this thread ran, in posting order. Only
  // this thread touches the list.
  std::vector<PhysicsCall *> local;
};

struct PhysicsCall {
  std::atomic<size_t> word;
  std::atomic<int> fault;
  PhysicsCall *dependent;
  struct PhysicsWait *wait;
  int *fault_out;
  dThreadedCallFunction *function;
  void *context;
  dcallindex_t index;
  PhysicsLane *owner;  // nullptr: the shared queue
};

struct PhysicsWait {
  std::atomic<int> done{0};
};

struct PhysicsThreads {
  int count = 0;
  std::vector<std::thread> workers;
  std::vector<PhysicsLane> lanes;
  std::mutex lock;
  std::condition_variable wake;
  std::vector<PhysicsCall *> shared;  // under lock
  // Raised under lock whenever a call may have become ready or a wait was
  // signalled; a thread sleeps only while it stays what it saw before it
  // last looked for work.
  std::atomic<unsigned> events{0};
  int sleepers = 0;  // under lock
  bool stopping = false;
};

// How long a thread out of work watches for more before it sleeps, and
// for how much of that it keeps its core.
static constexpr int SPIN_MICROSECONDS = 150;
static constexpr int SPIN_BUSY_MICROSECONDS = 30;

static constexpr size_t CALL_STARTED = (size_t)1 << (sizeof(size_t) * 8 - 1);

// The lane of the call this thread is running, if any: a call posted from
// inside one stays on it.
static thread_local PhysicsLane *current_lane = nullptr;
// The lane of a thread from outside the pool (the one stepping the world)
// while it works in its wait.
static thread_local PhysicsLane outside_lane;

static void call_finish_chain(PhysicsThreads *pool, PhysicsCall *call);

static void pool_notify(PhysicsThreads *pool) {
  std::lock_guard<std::mutex> hold(pool->lock);
  pool->events.fetch_add(1, std::memory_order_relaxed);
  if (pool->sleepers) pool->wake.notify_all();
}

// Takes away amount of call's outstanding count; the call must not be
// touched after the decrement unless this thread finishes it.
static void call_drop(PhysicsThreads *pool, PhysicsCall *call, size_t amount) {
  PhysicsLane *owner = call->owner;
  size_t left = call->word.fetch_sub(amount, std::memory_order_acq_rel) - amount;
  if (left == CALL_STARTED) {
    call_finish_chain(pool, call);
  } else if (left == 0) {
    // Ready: its owner finds it after the call it is in, unless the owner
    // is another thread, which may be asleep.
    if (owner == nullptr || owner != current_lane) pool_notify(pool);
  }
}

static void call_finish_chain(PhysicsThreads *pool, PhysicsCall *call) {
  int fault = call->fault.load(std::memory_order_acquire);
  if (call->fault_out) *call->fault_out = fault;
  PhysicsCall *dependent = call->dependent;
  PhysicsWait *wait = call->wait;
  delete call;
  if (dependent && fault) dependent->fault.store(1, std::memory_order_release);
  if (wait) {
    wait->done.store(1, std::memory_order_release);
    pool_notify(pool);
  }
  if (dependent) call_drop(pool, dependent, 1);
}

static bool call_take(PhysicsCall *call) {
  size_t ready = 0;
  return call->word.compare_exchange_strong(ready, CALL_STARTED | 1, std::memory_order_acq_rel);
}

// Takes the first call of a queue that is ready to start off the queue.
static PhysicsCall *queue_take(std::vector<PhysicsCall *> &queue) {
  for (size_t i = 0; i < queue.size(); i++) {
    PhysicsCall *call = queue[i];
    if (call_take(call)) {
      queue.erase(queue.begin() + (ptrdiff_t)i);
      return call;
    }
  }
  return nullptr;
}

static PhysicsCall *lane_take(PhysicsLane *lane) { return queue_take(lane->local); }

static PhysicsCall *shared_take(PhysicsThreads *pool) {
  std::lock_guard<std::mutex> hold(pool->lock);
  return queue_take(pool->shared);
}

// Runs call on lane, then every call it left on the lane as they become
// ready.
static void lane_run(PhysicsThreads *pool, PhysicsLane *lane, PhysicsCall *call) {
  PhysicsLane *before = current_lane;
  current_lane = lane;
  while (call) {
    if (!call->function(call->context, call->index, (dCallReleaseeID)call))
      call->fault.store(1, std::memory_order_release);
    call_drop(pool, call, 1);
    call = lane_take(lane);
  }
  current_lane = before;
}

static inline void cpu_relax(void) {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Watches the pool's events for a short while without sleeping; true when
// they moved. The calls of a tick come in bursts a fraction of a
// millisecond apart, and waking a sleeping thread costs about as long as
// the work of a small island. After the first few microseconds the
// thread gives its core to anyone else who wants it between looks, so
// that a busy machine loses little to the watching.
static bool pool_spin(PhysicsThreads *pool, unsigned seen) {
  auto start = std::chrono::steady_clock::now();
  auto yield_from = start + std::chrono::microseconds(SPIN_BUSY_MICROSECONDS);
  auto until = start + std::chrono::microseconds(SPIN_MICROSECONDS);
  for (;;) {
    for (int i = 0; i < 32; i++) {
      if (pool->events.load(std::memory_order_acquire) != seen) return true;
      cpu_relax();
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= until) return false;
    if (now >= yield_from) std::this_thread::yield();
  }
}

// Works until done() holds or the pool stops: the lane's own calls first,
// then the shared queue; a short spin before sleeping, as the next step's
// calls come within a tick.
template <class Done>
static void pool_serve(PhysicsThreads *pool, PhysicsLane *lane, Done done) {
  for (;;) {
    unsigned seen = pool->events.load(std::memory_order_acquire);
    if (done()) return;
    PhysicsCall *call = lane_take(lane);
    if (!call) call = shared_take(pool);
    if (call) {
      lane_run(pool, lane, call);
      continue;
    }
    if (pool_spin(pool, seen)) continue;
    std::unique_lock<std::mutex> hold(pool->lock);
    if (pool->stopping) return;
    if (pool->events.load(std::memory_order_relaxed) != seen) continue;
    pool->sleepers++;
    pool->wake.wait(hold, [&] {
      return pool->stopping || pool->events.load(std::memory_order_relaxed) != seen;
    });
    pool->sleepers--;
    if (pool->stopping) return;
  }
}

static void worker_main(PhysicsThreads *pool, PhysicsLane *lane) {
  dAllocateODEDataForThread(dAllocateMaskAll);
  pool_serve(pool, lane, [] { return false; });
  dCleanupODEAllDataForThread();
}

// ---------------------------------------------------------------------------
// The engine's threading interface
// ---------------------------------------------------------------------------

static PhysicsThreads *pool_of(dThreadingImplementationID impl) { return (PhysicsThreads *)impl; }

struct PhysicsMutexGroup {
  std::vector<std::mutex> locks;
  explicit PhysicsMutexGroup(size_t count) : locks(count) {}
};

static dMutexGroupID mutex_group_alloc(dThreadingImplementationID, dmutexindex_t count, const char *const *) {
  return (dMutexGroupID) new PhysicsMutexGroup(count);
}

static void mutex_group_free(dThreadingImplementationID, dMutexGroupID group) {
  delete (PhysicsMutexGroup *)group;
}

static void mutex_lock(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t index) {
  ((PhysicsMutexGroup *)group)->locks[index].lock();
}

static void mutex_unlock(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t index) {
  ((PhysicsMutexGroup *)group)->locks[index].unlock();
}

static dCallWaitID wait_alloc(dThreadingImplementationID) { return (dCallWaitID) new PhysicsWait; }

static void wait_reset(dThreadingImplementationID, dCallWaitID wait) {
  ((PhysicsWait *)wait)->done.store(0, std::memory_order_release);
}

static void wait_free(dThreadingImplementationID, dCallWaitID wait) { delete (PhysicsWait *)wait; }

static void call_post(dThreadingImplementationID impl, int *fault_out, dCallReleaseeID *out_releasee,
                      ddependencycount_t dependencies, dCallReleaseeID dependent, dCallWaitID wait,
                      dThreadedCallFunction *function, void *context, dcallindex_t index, const char *) {
  PhysicsThreads *pool = pool_of(impl);
  PhysicsCall *call = new PhysicsCall;
  call->word.store(dependencies, std::memory_order_relaxed);
  call->fault.store(0, std::memory_order_relaxed);
  call->dependent = (PhysicsCall *)dependent;
  call->wait = (PhysicsWait *)wait;
  call->fault_out = fault_out;
  call->function = function;
  call->context = context;
  call->index = index;
  call->owner = current_lane;
  if (out_releasee) *out_releasee = (dCallReleaseeID)call;
  if (current_lane) {
    current_lane->local.push_back(call);
    return;
  }
  std::lock_guard<std::mutex> hold(pool->lock);
  pool->shared.push_back(call);
  pool->events.fetch_add(1, std::memory_order_relaxed);
  if (pool->sleepers && dependencies == 0) pool->wake.notify_all();
}

static void call_alter(dThreadingImplementationID impl, dCallReleaseeID target, ddependencychange_t change) {
  PhysicsCall *call = (PhysicsCall *)target;
  if (change > 0) call->word.fetch_add((size_t)change, std::memory_order_acq_rel);
  else if (change < 0) call_drop(pool_of(impl), call, (size_t)-change);
}

static void call_wait(dThreadingImplementationID impl, int *out_status, dCallWaitID wait_id,
                      const dThreadedWaitTime *timeout, const char *) {
  PhysicsThreads *pool = pool_of(impl);
  PhysicsWait *wait = (PhysicsWait *)wait_id;
  auto done = [wait] { return wait->done.load(std::memory_order_acquire) != 0; };
  if (timeout) {
    // A bounded wait only looks; the engine's own steps never ask for one.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(timeout->wait_sec) +
                 std::chrono::nanoseconds(timeout->wait_nsec);
    while (!done() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  } else {
    pool_serve(pool, &outside_lane, done);
  }
  if (out_status) *out_status = done() ? 1 : 0;
}

static unsigned thread_count(dThreadingImplementationID impl) { return (unsigned)pool_of(impl)->count; }

static int preallocate(dThreadingImplementationID, ddependencycount_t) { return 1; }

static const dThreadingFunctionsInfo physics_threading = {
    sizeof(dThreadingFunctionsInfo),
    mutex_group_alloc,
    mutex_group_free,
    mutex_lock,
    mutex_unlock,
    wait_alloc,
    wait_reset,
    wait_free,
    call_post,
    call_alter,
    call_wait,
    thread_count,
    preallocate,
};

// ---------------------------------------------------------------------------
// Pool
// ---------------------------------------------------------------------------

PhysicsThreads *physics_threads_start(int count) {
  if (count < 2) count = 2;
  if (count > PHYSICS_MAX_THREADS) count = PHYSICS_MAX_THREADS;
  PhysicsThreads *pool = new PhysicsThreads;
  pool->count = count;
  pool->lanes.resize((size_t)count - 1);
  for (int i = 0; i < count - 1; i++) pool->workers.emplace_back(worker_main, pool, &pool->lanes[(size_t)i]);
  return pool;
}

void physics_threads_stop(PhysicsThreads *pool) {
  if (!pool) return;
  {
    std::lock_guard<std::mutex> hold(pool->lock);
    pool->stopping = true;
    pool->wake.notify_all();
  }
  for (std::thread &t : pool->workers) t.join();
  // Nothing is left posted between steps; a failed step's leftovers go.
  for (PhysicsCall *call : pool->shared) delete call;
  delete pool;
}

void physics_threads_attach(PhysicsThreads *pool, dWorldID world) {
  if (!world) return;
  if (!pool) {
    dWorldSetStepThreadingImplementation(world, nullptr, nullptr);
    dWorldSetStepIslandsProcessingMaxThreadCount(world, dTHREADING_THREAD_COUNT_UNLIMITED);
    return;
  }
  dWorldSetStepThreadingImplementation(world, &physics_threading, (dThreadingImplementationID)pool);
  dWorldSetStepIslandsProcessingMaxThreadCount(world, (unsigned)pool->count);
}

int physics_threads_count(const PhysicsThreads *pool) { return pool ? pool->count : 1; }

namespace {
struct EachWork {
  void (*work)(void *, int);
  void *context;
};

int each_call(void *context, dcallindex_t index, dCallReleaseeID) {
  EachWork *each = (EachWork *)context;
  each->work(each->context, (int)index);
  return 1;
}

int each_done(void *, dcallindex_t, dCallReleaseeID) { return 1; }
}  // namespace

void physics_threads_run(PhysicsThreads *pool, int count, void (*work)(void *context, int index),
                         void *context) {
  if (count <= 0) return;
  dThreadingImplementationID impl = (dThreadingImplementationID)pool;
  EachWork each = {work, context};
  PhysicsWait wait;
  dCallReleaseeID group;
  call_post(impl, nullptr, &group, (ddependencycount_t)count, nullptr, (dCallWaitID)&wait, each_done, nullptr, 0,
            nullptr);
  for (int i = 0; i < count; i++)
    call_post(impl, nullptr, nullptr, 0, group, nullptr, each_call, &each, (dcallindex_t)i, nullptr);
  call_wait(impl, nullptr, (dCallWaitID)&wait, nullptr, nullptr);
}
