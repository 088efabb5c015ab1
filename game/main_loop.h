// The main loop: one pass per rendered frame, fixed simulation steps of one
// tick inside it, and the shutdown that releases everything in order.
#pragma once

#include "bike/physics.h"
#include "game/command_line.h"

struct GrixWindow;

// Where the loop reads the time and the input from. The program uses the
// wall clock and the window's event queue; tests drive a clock of their own.
struct MainLoopClock {
  double (*now)(void);  // seconds
  void (*sleep)(double seconds);
  // The oldest waiting event stamped no later than `until`; 1 when one came.
  int (*event_until)(double until, int *code, int *down);
  // The oldest waiting event, whatever its stamp.
  int (*event_next)(int *code, int *down);
  // Called after each step with the step's control sums; may be none.
  void (*step_done)(const MainLoopState *loop);
};

// A frame never counts more game time than this: after a stall the
// simulation slows down rather than running hundreds of steps.
constexpr double MAIN_LOOP_FRAME_MAX = 0.125;
constexpr int MAIN_LOOP_WARP_TICKS = 100;

extern int viewport_width;
extern int viewport_height;
extern int cursor_x;
extern int cursor_y;
extern int sticky_dab_on;
extern float sticky_dab_last;
// Key codes of the menu navigation keys, in this order: up, down, left,
// right, enter, keypad enter, esc, pause, cursor-left, cursor-right, page up,
// page down.
enum {
  NAVIGATION_KEY_COUNT = 12,
  NAV_UP = 0,
  NAV_DOWN = 1,
  NAV_LEFT = 2,
  NAV_RIGHT = 3,
  NAV_ENTER = 4,
  NAV_KEYPAD_ENTER = 5,
  NAV_ESC = 6,
  NAV_PAUSE = 7,
  NAV_CURSOR_LEFT = 8,
  NAV_CURSOR_RIGHT = 9,
  NAV_PAGE_UP = 10,
  NAV_PAGE_DOWN = 11,
};
extern int navigation_keys[NAVIGATION_KEY_COUNT];
// A signal asked the program to end; the loop then shuts down as if the
// exit screen had been used.
extern volatile int main_loop_signalled;

// The wall clock and the window's events.
const MainLoopClock *main_loop_clock_real(GrixWindow *window);

// Runs passes until quit is asked or a frame cannot be ended.
void main_loop_run(MainLoopState *loop, GrixWindow *window, const MainLoopClock *clock);

// Frame time: measures the frame, sleeping where the caps ask, adds the
// counted time to game time and game_clock, and returns the frame's clock
// reading.
double main_loop_frame_time(MainLoopState *loop, const MainLoopClock *clock);
// Runs steps until simulated time reaches game time; `now` is the frame's
// clock reading.
void main_loop_steps(MainLoopState *loop, const MainLoopClock *clock, double now);
// The engines' volume factor for this pass: 0 paused or editing, 1 with no
// menu open; under a menu 0 over the local rider's race, else 0.25.
float main_loop_engine_volume(const MainLoopState *loop);
// One input event.
void main_loop_event(MainLoopState *loop, int code, int down);
// What one step hands to the local rider's control setters.
struct RiderInputs {
  float steer, front_brake, rear_brake, throttle, dab, back_up, lean, clutch;
  int shift;  // +1 up, -1 down, 0
};
// The setter values from one step's control sums and the clutch's current
// engagement; keeps the sticky sit/dab state.
void main_loop_rider_inputs(const float *controls, float clutch_now, RiderInputs *out);

// How fast game time runs online, from the seconds the local race is behind
// the server's estimate (negative: ahead).
double main_loop_net_factor(double behind, int before_gate_drop);
// While a binding waits: the watched axis moved furthest past half travel
// becomes the binding (once per step, after the events).
void main_loop_capture_axes(void);

// Catches SIGINT and SIGTERM into main_loop_signalled.
void main_loop_catch_signals(void);
// Releases what start-up made, each part only when it was made, ending with
// the configuration file. Exit code 0.
int main_loop_shutdown(MainLoopState *loop);
