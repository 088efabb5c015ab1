/*
 * Lays a dark, three-quarters opaque sheet over the view, then draws fifty message rows and the
 * text field beneath them. The rows come from the ring console_lines, counted back from
 * console_next and shifted by console_scroll. The overlay matrix set up for the rows also carries
 * the field and is popped last.
 */
#include "menu/console_screen.h"

#include <GL/gl.h>

#include "base/console.h"
#include "game/camera.h"
#include "game/console_command.h"
#include "gfx/font.h"
#include "menu/menu.h"
#include "menu/option.h"
#include "menu/widget.h"

int *const console_hover[] = {console_input.rect, nullptr};

// The overlay: 53 units wide, lines one unit apart.
constexpr float CONSOLE_UNITS = 53, CONSOLE_X = 0.67f, CONSOLE_Y = -1;
constexpr int CONSOLE_SHOWN = 50;
// The line field: as wide as the view, a label box just wide enough for "> ".
constexpr float CONSOLE_FIELD_WIDTH = 70.666664f, CONSOLE_LABEL_FRACTION = 0.009481132f;

void menu_draw_console(void) {
  glPushMatrix();
  glLoadIdentity();
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_DEPTH_TEST);
  glColor4f(0, 0, 0, 0.75f);
  float hw = view_half_width, hh = view_half_height;
  glBegin(GL_QUADS);
  glVertex3f(-hw, -hh, -1);
  glVertex3f(hw, -hh, -1);
  glVertex3f(hw, hh, -1);
  glVertex3f(-hw, hh, -1);
  glEnd();
  glPopMatrix();

  float origin[2], scale[2];
  hud_overlay_begin(CONSOLE_UNITS, CONSOLE_X, CONSOLE_Y, origin, scale);
  for (int i = 0; i < CONSOLE_SHOWN; i++) {
    glPushMatrix();
    glTranslatef(0, -(float)i - 1, 0);
    if (i == CONSOLE_SHOWN - 1 && console_scroll > 0) {
      static const char marker[] = "^    ^    ^    ^    ^";
      glTranslatef((CONSOLE_FIELD_WIDTH - text_width(marker)) * 0.5f, 0, 0);
      text_draw_shadow(0.75f, 0.75f, 0.75f, 1, marker);
    } else {
      // Unscrolled, the last row (i = 49) reads slot console_next - 1 and row 0 reads console_next
      // - 50. A negative slot is lifted first, because % would leave it negative and index before
      // the array.
      int slot = console_next + i - console_scroll - CONSOLE_SHOWN;
      while (slot < 0) slot += CONSOLE_LINES;
      text_draw_shadow(0.75f, 0.75f, 0.75f, 1, console_lines[slot % CONSOLE_LINES]);
    }
    glPopMatrix();
  }
  // One line and three margins below the last row. The matrix and place must take the same drop.
  float down = -(float)CONSOLE_SHOWN - 3 * WIDGET_MARGIN - 1;
  glTranslatef(-CONSOLE_X, down, 0);
  WidgetPlace place = {origin[0], origin[1] + down, scale[0], scale[1]};
  widget_draw_text_field(&console_input, menu_selection == 0, &place, CONSOLE_FIELD_WIDTH, 1,
                         CONSOLE_LABEL_FRACTION);
  glPopMatrix();
}
