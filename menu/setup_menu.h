// The bike set-up screens: Bike Setup, Suspension and Gearing, Advanced
// Stability Setup.
#pragma once

#include "menu/menu.h"

struct BikeModel;
struct Rider;

extern const MenuScreen menu_screen_bike_setup;
extern const MenuScreen menu_screen_suspension;
extern const MenuScreen menu_screen_stability;

void menu_draw_bike_setup(void);
void menu_key_bike_setup(int code);
void menu_draw_suspension(void);
void menu_key_suspension(int code);
void menu_draw_stability(void);
void menu_key_stability(int code);

// The rider under the camera when it is the local player's, else none: the
// only rider the set-up screens change.
Rider *menu_local_rider(void);
// The workshop-unit reading of Suspension and Gearing item `item` for the
// model ("" for rows without one, or without a model).
void menu_suspension_reading(int item, const BikeModel *model, char *out, int size);
