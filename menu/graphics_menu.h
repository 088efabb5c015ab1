// The Graphics/Sound Setup and Multiplayer screens.
#pragma once

#include "menu/menu.h"

extern const MenuScreen menu_screen_graphics;
extern const MenuScreen menu_screen_multiplayer;
// The server history line shown in the field; -1 while not browsing.
extern int server_hist_cursor;

void menu_draw_graphics(void);
void menu_key_graphics(int code);
void menu_draw_multiplayer(void);
void menu_key_multiplayer(int code);
// Switches the window to the selected "Video Mode" choice now.
void menu_switch_video_mode(void);
