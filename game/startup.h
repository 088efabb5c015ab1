// Everything main does before the first pass of the main loop, in order.
#pragma once

#include <ode/ode.h>

#include "game/command_line.h"

struct GrixWindow;

// The program's window, or none. Running out of memory closes it before the
// message box, so a full-screen mode never hides the box.
extern GrixWindow *game_window;
// What the driver offered, before the settings turned features off.
extern int gl_fbo_detected;
extern int gl_shader_detected;

enum {
  STARTUP_WAIT_TRIES = 162,  // about ten seconds in sixteenths
  STARTUP_GO_ON = -1,
};

// Runs the start-up. STARTUP_GO_ON when the main loop should begin; else the
// exit code (and the shutdown has run where anything needed releasing).
int startup_run(int argc, char **argv, MainLoopState *loop);
// Closes the window; the out-of-memory path calls it before its box.
void startup_close_window(void);

// The simulation's share of start-up and shutdown: the rigid-body world and
// the contact lists, the rider slots, the bikes.
void startup_simulation(void);
void startup_slots_clear(int replay_named);
void startup_bikes_free(void);
// Empties the contact group before the bikes go.
void startup_contacts_end(void);
// Unloads the track, then the world.
void startup_simulation_end(void);
// The body the rider view looks from: the viewed rider's, or none.
dBodyID startup_view_body(void);
