// The menu framework's state and entry points that the main loop drives.
// The screens themselves come with the menu screens; until then nothing is
// drawn and keys sent to a menu are dropped.
#pragma once

#include "base/grow_array.h"

struct ControlBinding;

enum {
  MENU_NONE = -1,
  MENU_MAIN = 0,
  MENU_CONSOLE = 15,
  // Sent to the menus when the pointer moves with the primary button held.
  MENU_KEY_DRAG = 16,
};

extern int menu_current;  // starts on the main screen
extern int menu_selection;
extern int menu_input_blocked;  // keys ignored until the next pass
extern int quit_requested;
// The binding waiting for a key or an axis, or none.
extern ControlBinding *binding_capture;

void menu_draw(void);
void menu_key(int code);
void menu_hover(int x, int y);

// The axes watched while a binding waits for an axis: open handles and
// their names, in the same order.
extern GrowArray pots_axes;
extern GrowArray pots_axis_names;
