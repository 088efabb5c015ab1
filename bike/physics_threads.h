// The threads that step the rigid-body world's islands side by side.
//
// The engine hands its work to a threading implementation as calls with
// dependencies. Ours keeps every island on one thread: a call posted by
// the thread that steps the world goes to a queue all threads serve, and a
// call posted from inside a call stays on the thread that runs it, in a
// queue of its own run in dependency order. The stepper's stages of one
// island then run one after another on one thread, each stage's first call
// taking all of its work in index order, which is the arithmetic of the
// one-thread stepper; only whole islands run side by side. The results do
// not depend on the number of threads or on how the threads are scheduled.
#pragma once

#include <ode/ode.h>

// At most this many threads step one world.
constexpr int PHYSICS_MAX_THREADS = 8;

struct PhysicsThreads;

// Starts count - 1 worker threads (count at least 2); the thread that steps
// the world is the count-th and works while it waits.
PhysicsThreads *physics_threads_start(int count);
// Stops and joins the workers. Nothing may be stepping.
void physics_threads_stop(PhysicsThreads *pool);
// Makes world step through the pool (islands up to the pool's threads).
void physics_threads_attach(PhysicsThreads *pool, dWorldID world);
// Runs work(context, i) for every i in [0, count) on the pool's threads,
// the calling thread among them, and returns when all have returned. Not
// from inside work.
void physics_threads_run(PhysicsThreads *pool, int count, void (*work)(void *context, int index),
                         void *context);
// Threads that serve the pool, the stepping thread counted.
int physics_threads_count(const PhysicsThreads *pool);
