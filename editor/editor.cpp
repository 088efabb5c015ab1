#include "editor/editor.h"

void editor_draw(void) {}
void editor_tick(void) {}
int editor_key(int, int) { return 0; }
