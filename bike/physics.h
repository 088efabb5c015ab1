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

// Initialises the engine on the first call, then makes the world (gravity
// (0, -32, 0)) and the contact group. Does nothing when the world exists.
void physics_create_world(void);
// Destroys the contact group and the world; the engine stays initialised.
void physics_destroy_world(void);
// physics_destroy_world, then closes the engine; the next create starts it
// again. Called once at shutdown.
void physics_shutdown(void);
