// The Customize Controls screen and the start of a control capture: a row
// activated waits for a key or for an analog axis moved past half travel.
#pragma once

#include "menu/menu.h"

extern const MenuScreen menu_screen_controls;

void menu_draw_controls(void);
void menu_key_controls(int code);
// Starts a capture for the binding: every axis of the window that rests
// near its centre is opened and watched.
void menu_watch_pots(ControlBinding *binding);
