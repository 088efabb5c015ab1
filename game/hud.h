// The heads-up display over the race view.
#pragma once

void hud_draw(int slot);
// The overlay lines (frame rate, time, ping, render statistics).
void hud_draw_overlay(int slot);

// The longest measured frame time since the overlay last read it.
extern double frame_time_max;
