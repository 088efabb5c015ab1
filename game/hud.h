// The heads-up display over the race view: tachometer with the gear, pit
// board, blue flag, lean indicator, track map with the riders, the fading
// track title; and the overlay in every view: results board, frame rate,
// race time, ping, render statistics and the newest message lines.
// Everything is drawn at distance 1 in eye space in units of the view's
// half extents, so the layout scales with the window.
#pragma once

extern int tach_texture;
extern int shifter_texture;
extern int pitboard_texture;

void hud_draw(int slot);
// The overlay lines (frame rate, time, ping, render statistics).
void hud_draw_overlay(int slot);
// Pit board and blue-flag band.
void hud_draw_rider_panel(int slot);
void hud_fill_rect(float r, float g, float b, float a, float x0, float y0, float x1, float y1);
// A ring segment between the angles (from +y toward +x) and radii.
void hud_draw_arc(float a0, float a1, float r_in, float r_out, const float colour_in[4],
                  const float colour_out[4]);
// Loads the gauge pictures (start-up).
void hud_load_textures(void);

// What the pit board and the results board show, worked out apart from the
// drawing.
// Position in race_order (the count when absent).
int hud_race_position(int slot);
// Seconds: the leader's lead on the second (positive), another rider's
// deficit to the rider before it (negative); 0 with fewer than two.
float hud_gap(int slot);
// The numbers of riders about to lap this one, " 12  7 " style; empty when
// none.
void hud_blue_flag_text(int slot, char *out, int size);
// Seconds of the pit board's last lap: the latest completed lap from the
// second on (the time trial's last attempt in a time trial), 0 when none.
float hud_last_lap_time(int slot);
// Lap number of the best lap (among laps 2..completed), 0 when none.
int hud_best_lap(int slot);
// The track title's lines; returns how many (1 or 2).
int hud_title_lines(char first[128], char second[128]);

// The render statistics' maxima back to 0.
void hud_reset_render_maxima(void);
// The longest measured frame time since the overlay last read it.
extern double frame_time_max;
