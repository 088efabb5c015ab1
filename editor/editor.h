// The track editor as the main loop and the track load drive it.
#pragma once

// Draws the editor's view of the track.
void editor_draw(void);
// One simulation step of the editing tools.
void editor_tick(void);
// A key for the editor; nonzero when the editor used it.
int editor_key(int code, int down);
// Made after a track loads with "--editor", freed before it unloads.
void editor_init(void);
void editor_free(void);
