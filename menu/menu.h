// The menu framework: the numbered screens, the selection model shared by
// every screen, the draw and key dispatchers the main loop drives, the main
// menu and the exit screen.
//
// A screen is one MenuScreen record in the table of menu.cpp, at its id: a
// title, a draw function, a key function and its hover list (the hit
// rectangles of its items in item order, ending with none). A screen whose
// draw function is none shows its title and a back button; one whose key
// function is none only moves the selection, and its item 0 goes back to the
// main menu.
#pragma once

#include "base/grow_array.h"

struct ControlBinding;
struct WidgetPlace;

enum {
  MENU_NONE = -1,
  MENU_MAIN = 0,
  MENU_NEW_RACE = 1,
  MENU_LIST_CHOOSER = 2,
  MENU_PLAYBACK = 3,
  MENU_SERIES_LIST = 4,
  MENU_SERIES_EVENT = 5,
  MENU_TIME_TRIAL = 6,
  MENU_BIKE_SETUP = 7,
  MENU_SUSPENSION = 8,
  MENU_STABILITY = 9,
  MENU_CONTROLS = 10,
  MENU_GRAPHICS = 11,
  MENU_MULTIPLAYER = 12,
  MENU_CONSOLE = 15,
  // Sent to the menus when the pointer moves with the primary button held.
  MENU_KEY_DRAG = 16,
  MENU_EXIT = 17,
  MENU_SCREEN_COUNT = 18,
};

struct MenuScreen {
  const char *title;      // none: no title box
  void (*draw)(void);     // none: the title and the back button
  void (*key)(int code);  // none: the selection moves; item 0 goes back
  int *const *hover;      // item rectangles in item order, none-terminated; may be none
};

extern int menu_current;  // starts on the main screen
extern int menu_selection;
extern int menu_input_blocked;  // keys ignored until the next pass
extern int quit_requested;
// The binding waiting for a key or an axis, or none.
extern ControlBinding *binding_capture;

// The main loop's calls: draw the open screen (after the heads-up display),
// hand it a key press, and let the pointer at (x, y) window pixels select
// the item under it (once a frame, with the button up).
void menu_draw(void);
void menu_key(int code);
void menu_hover(int x, int y);

// What the screens share.
// The screen record of an id, or none.
const MenuScreen *menu_screen(int id);
// Opens a screen with the selection on its first item.
void menu_open(int id);
// The number of items of the open screen (its hover list's length).
int menu_item_count(void);
// Up and down move the selection, clamped to 0..count-1; 1 when the key was
// one of them.
int menu_select_key(int key, int count);
// 1 when the key activates the selected item: Enter, keypad Enter, space,
// or the primary pointer button inside the item's rectangle.
int menu_activated(int key);
// Draws the background and opens the overlay 32 units high with its origin
// at (x, y); place starts there. The caller pops the matrix.
void menu_overlay_begin(float x, float y, WidgetPlace *place);
// Moves the place and the GL matrix together.
void menu_place_move(WidgetPlace *place, float dx, float dy);

// The main menu's buttons, in item order.
enum { MENU_MAIN_ITEMS = 9 };

// The axes watched while a binding waits for an axis: open handles and
// their names, in the same order.
extern GrowArray pots_axes;
extern GrowArray pots_axis_names;
