/*
 * Lists the control bindings under a back button and starts the capture of a new key or axis for
 * the chosen one. Item 0 is the button and item n is rows[n - 1], a numbering that drawing, keys
 * and hover share. Activating a row calls menu_watch_pots, which leaves the row in binding_capture
 * and the usable axes in two parallel arrays for the code that completes the capture.
 */
#include "menu/controls_menu.h"

#include <GL/gl.h>

#include "base/grow_array.h"
#include "game/command_line.h"
#include "game/main_loop.h"
#include "game/startup.h"
#include "menu/widget.h"
#include "platform/grix.h"

constexpr float SCREEN_X = 0.6666667f, SCREEN_Y = -1.5f;
constexpr int CONTROL_ROWS = 20;
// An axis beyond this raw value is held away from its centre.
constexpr int AXIS_CENTRED_LIMIT = 16384;

static MenuButton back_to_main = {"Back to Main Menu", {}};
// Must keep the order of controls_hover, less its first entry; otherwise the mouse would select
// one row and the capture would change another.
static ControlBinding *const rows[CONTROL_ROWS] = {
    &throttle_key,   &front_brake_key,   &rear_brake_key, &left_key,      &right_key,
    &clutch_key,     &upshift_key,       &downshift_key,  &dab_key,       &back_up_key,
    &lean_forward_key, &lean_backward_key, &pause_key,    &step_key,      &rewind_key,
    &skip_key,       &prev_key,          &next_key,       &console_key,   &screenshot_key};
static int *const controls_hover[] = {
    back_to_main.rect,     throttle_key.rect,     front_brake_key.rect, rear_brake_key.rect,
    left_key.rect,         right_key.rect,        clutch_key.rect,      upshift_key.rect,
    downshift_key.rect,    dab_key.rect,          back_up_key.rect,     lean_forward_key.rect,
    lean_backward_key.rect, pause_key.rect,       step_key.rect,        rewind_key.rect,
    skip_key.rect,         prev_key.rect,         next_key.rect,        console_key.rect,
    screenshot_key.rect,   nullptr};

const MenuScreen menu_screen_controls = {"Customize Controls", menu_draw_controls,
                                         menu_key_controls, controls_hover};

void menu_draw_controls(void) {
  WidgetPlace place;
  menu_overlay_begin(SCREEN_X, SCREEN_Y, &place);
  widget_draw_title("Customize Controls");
  menu_place_move(&place, 0, -2);
  widget_draw_button(&back_to_main, menu_selection == 0, &place, WIDGET_TITLE_WIDTH, 0);
  menu_place_move(&place, 0, -0.5f - WIDGET_ROW_PITCH);
  for (int i = 0; i < CONTROL_ROWS; i++) {
    widget_draw_binding(rows[i], menu_selection == i + 1, &place, WIDGET_ROW_WIDTH, 0, 0.25f);
    menu_place_move(&place, 0, -WIDGET_ROW_PITCH);
  }
  glPopMatrix();
}

// A zero entry in navigation_keys matches nothing, not even key code 0.
static int nav_key(int key, int which) {
  return navigation_keys[which] && key == navigation_keys[which];
}

void menu_key_controls(int code) {
  if (menu_select_key(code, CONTROL_ROWS + 1)) return;
  int s = menu_selection;
  if (s == 0) {
    if (menu_activated(code)) menu_open(MENU_MAIN);
    return;
  }
  // Space is a key a player may well want to bind, so it does not start a
  // capture here.
  int start = nav_key(code, NAV_ENTER) || nav_key(code, NAV_KEYPAD_ENTER) ||
              (nav_key(code, NAV_CURSOR_LEFT) && menu_activated(code));
  if (start) menu_watch_pots(rows[s - 1]);
}

// The binding is stored before the axes are looked at, so the capture is pending even when there
// is no window or no axis.
void menu_watch_pots(ControlBinding *binding) {
  binding_capture = binding;
  if (debug_level > 0) grix_log("Watching pots\n");
  // Axes from an earlier capture are dropped first. With no names to try, both arrays stay freed.
  grow_array_free(&pots_axes);
  grow_array_free(&pots_axis_names);
  const char *const *names = game_window ? grix_axis_names(game_window) : nullptr;
  if (!names || !names[0]) return;
  grow_array_create(&pots_axes, sizeof(GrixAxis *));
  grow_array_create(&pots_axis_names, sizeof(const char *));
  for (int i = 0; names[i]; i++) {
    GrixAxis *axis = grix_axis_open(game_window, names[i]);
    if (axis) {
      int raw = grix_axis_read(axis);
      // A raw reading of 20000 or -20000 rejects the axis, while exactly 16384 still passes. An
      // axis already held over could otherwise be taken for the player's choice at once.
      if (raw > AXIS_CENTRED_LIMIT || raw < -AXIS_CENTRED_LIMIT) {
        grix_axis_close(axis);
        if (debug_level > 0) grix_log("\t%s Ignored (not centered)\n", names[i]);
        continue;
      }
      // Both arrays grow together, so one index finds an axis and its name.
      grow_array_append(&pots_axes, &axis);
      grow_array_append(&pots_axis_names, &names[i]);
    }
    if (debug_level > 0) grix_log("\t%s %s\n", names[i], axis ? "Ok" : "Failed");
  }
}
