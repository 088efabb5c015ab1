// The track editor. The editor itself is still to come; the main loop and
// the track load already call these at the points where it hooks in.
#include "editor/editor.h"

void editor_draw(void) {}
void editor_tick(void) {}
int editor_key(int, int) { return 0; }
void editor_init(void) {}
void editor_free(void) {}
