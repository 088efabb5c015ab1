#include "menu/menu.h"

int menu_current = MENU_MAIN;
int menu_selection = 0;
int menu_input_blocked = 0;
int quit_requested = 0;
ControlBinding *binding_capture = nullptr;

void menu_draw(void) {}
void menu_key(int) {}
void menu_hover(int, int) {}

GrowArray pots_axes;
GrowArray pots_axis_names;
