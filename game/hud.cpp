#include "game/hud.h"

double frame_time_max = 0;

void hud_draw(int) {}
void hud_draw_overlay(int) {}
