// The track editor as the main loop drives it.
#pragma once

// Draws the editor's view of the track.
void editor_draw(void);
// One simulation step of the editing tools.
void editor_tick(void);
// A key for the editor; nonzero when the editor used it.
int editor_key(int code, int down);
