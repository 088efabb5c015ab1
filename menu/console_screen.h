// The console screen: the message ring over the faintly visible scene, with
// the line on which the player types chat and commands.
#pragma once

// The console line's rectangle, the screen's one item.
extern int *const console_hover[];

void menu_draw_console(void);
