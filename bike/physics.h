// The rigid-body world every bike lives in: one world with gravity, stepped
// at a fixed rate, and one joint group for the contacts of a step.
#pragma once

#include <ode/ode.h>

// The simulation's time unit: one step of the world.
constexpr float TICK_SECONDS = 1.0f / 128.0f;
constexpr int TICKS_PER_SECOND = 128;

// Feet per second squared, downward.
constexpr float PHYSICS_GRAVITY = -32.0f;

extern dWorldID physics_world;
extern dJointGroupID contact_group;

// Threads that step the world's islands side by side: 0 (the default) the
// cores available, at most 8; 1 steps on the calling thread alone. Any
// count gives the same states bit for bit. Written by the command line;
// read when the world is made, or applied at once by
// physics_set_thread_count.
extern int physics_thread_count;

// Initialises the engine on the first call, then makes the world (gravity
// (0, -32, 0)) and the contact group, stepped by physics_thread_count
// threads. Does nothing when the world exists.
void physics_create_world(void);
// Destroys the contact group and the world; the engine stays initialised.
void physics_destroy_world(void);
// physics_destroy_world, then stops the stepping threads and closes the
// engine; the next create starts it again. Called once at shutdown.
void physics_shutdown(void);
// Sets physics_thread_count and steps the current world (if any) with it
// from its next step on.
void physics_set_thread_count(int count);
// Runs work(context, i) for every i in [0, count) on the world's stepping
// threads side by side (one after another in index order on one thread)
// and returns when all are done. work may touch only what index i owns.
void physics_run_each(int count, void (*work)(void *context, int index), void *context);
// The threads the world steps with now (or would, made now): the setting
// resolved against the cores.
int physics_threads_in_use(void);
