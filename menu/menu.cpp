// The menu framework, the main menu and the exit screen. Screens are drawn
// from the records every frame; nothing is set up per screen.
#include "menu/menu.h"

#include <GL/gl.h>

#include "base/console.h"
#include "game/camera.h"
#include "game/command_line.h"
#include "game/main_loop.h"
#include "gfx/font.h"
#include "menu/console_screen.h"
#include "menu/controls_menu.h"
#include "menu/graphics_menu.h"
#include "game/console_command.h"
#include "menu/race_menu.h"
#include "menu/setup_menu.h"
#include "menu/widget.h"
#include "platform/grix.h"

int menu_current = MENU_MAIN;
int menu_selection = 0;
int menu_input_blocked = 0;
int quit_requested = 0;
ControlBinding *binding_capture = nullptr;

GrowArray pots_axes;
GrowArray pots_axis_names;

// The main menu's origin in the overlay.
constexpr float MAIN_X = 0, MAIN_Y = -4.5f;
constexpr float MAIN_BUTTON_WIDTH = 15;
// Where the other screens put their title.
constexpr float SCREEN_X = 0.6666667f, SCREEN_Y = -1.5f;
// The disclaimer: lines of a fortieth of the window height, centred in a
// band this many glyphs wide, the first this many lines below the top.
constexpr float DISCLAIMER_LINES = 40, DISCLAIMER_BAND = 53.333332f, DISCLAIMER_ROW = 37;
// The line standing in for a screen not built yet: a thirtieth of the view.
constexpr float PLACEHOLDER_LINES = 30;
// The exit screen's overlay and origin.
constexpr float EXIT_UNITS = 25, EXIT_X = 16.666666f, EXIT_Y = -10;

static void menu_draw_main(void);
static void menu_key_main(int code);
static void menu_draw_exit(void);
static void menu_draw_titled(const MenuScreen *screen);
static void menu_key_default(int code);
static void menu_draw_placeholder(const char *text);

// ---------------------------------------------------------------------------
// The screens
// ---------------------------------------------------------------------------

static MenuButton main_buttons[MENU_MAIN_ITEMS] = {
    {"New Race", {}},    {"Playback Race", {}},        {"Points Series", {}},
    {"Time Trial", {}},  {"Multiplayer", {}},          {"Bike Setup", {}},
    {"Graphics/Sound Setup", {}}, {"Customize Controls", {}}, {"Quit", {}}};
static int *const main_hover[] = {
    main_buttons[0].rect, main_buttons[1].rect, main_buttons[2].rect,
    main_buttons[3].rect, main_buttons[4].rect, main_buttons[5].rect,
    main_buttons[6].rect, main_buttons[7].rect, main_buttons[8].rect, nullptr};
static const int main_targets[MENU_MAIN_ITEMS] = {
    MENU_NEW_RACE,   MENU_PLAYBACK, MENU_SERIES_LIST, MENU_TIME_TRIAL, MENU_MULTIPLAYER,
    MENU_BIKE_SETUP, MENU_GRAPHICS, MENU_CONTROLS,    MENU_EXIT};

// Screens still to be built show their title and a way back.
static MenuButton titled_back = {"Back to Main Menu", {}};
static int *const titled_hover[] = {titled_back.rect, nullptr};

static const MenuScreen screen_main = {nullptr, menu_draw_main, menu_key_main, main_hover};
static const MenuScreen screen_console = {nullptr, menu_draw_console, console_handle_key,
                                          console_hover};
// Every key of the exit screen ends in menu_key itself.
static const MenuScreen screen_exit = {"Rutvale", menu_draw_exit, nullptr, nullptr};

// By id; 13, 14 and 16 name no screen.
static const MenuScreen *const menu_screens[MENU_SCREEN_COUNT] = {
    &screen_main,           // MENU_MAIN
    &menu_screen_new_race,  // MENU_NEW_RACE
    &menu_screen_list_chooser,  // MENU_LIST_CHOOSER
    &menu_screen_playback,      // MENU_PLAYBACK
    &menu_screen_series_list,   // MENU_SERIES_LIST
    &menu_screen_series_event,  // MENU_SERIES_EVENT
    &menu_screen_time_trial,    // MENU_TIME_TRIAL
    &menu_screen_bike_setup,   // MENU_BIKE_SETUP
    &menu_screen_suspension,   // MENU_SUSPENSION
    &menu_screen_stability,    // MENU_STABILITY
    &menu_screen_controls,     // MENU_CONTROLS
    &menu_screen_graphics,     // MENU_GRAPHICS
    &menu_screen_multiplayer,  // MENU_MULTIPLAYER
    nullptr,
    nullptr,
    &screen_console,  // MENU_CONSOLE
    nullptr,
    &screen_exit,  // MENU_EXIT
};

// ---------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------

const MenuScreen *menu_screen(int id) {
  return id >= 0 && id < MENU_SCREEN_COUNT ? menu_screens[id] : nullptr;
}

void menu_draw(void) {
  // With "--debug" the log tells when a screen comes up (and so when the
  // next key reaches it).
  static int drawn = MENU_NONE - 1;
  if (menu_current != drawn) {
    drawn = menu_current;
    if (debug_level) grix_log("Menu screen %d\n", drawn);
  }
  if (menu_current == MENU_NONE) return;
  // Nothing to draw into before the projection has set the view.
  if (!(view_half_height > 0) || !(view_half_width > 0)) return;
  const MenuScreen *screen = menu_screen(menu_current);
  if (!screen) {
    // An open menu that has no screen still holds the keys (and a local
    // race) until Esc closes it: it must never be invisible.
    menu_draw_placeholder("Menu");
    return;
  }
  // Boxes are filled whichever way round their corners come.
  glDisable(GL_CULL_FACE);
  if (screen->draw)
    screen->draw();
  else
    menu_draw_titled(screen);
  glEnable(GL_CULL_FACE);
  glEnable(GL_DEPTH_TEST);
}

void menu_key(int code) {
  if (menu_input_blocked) return;
  if (menu_current == MENU_EXIT) {
    quit_requested = 1;
    return;
  }
  const MenuScreen *screen = menu_screen(menu_current);
  if (!screen) return;
  if (screen->key)
    screen->key(code);
  else
    menu_key_default(code);
}

void menu_hover(int x, int y) {
  static int last_x = -1, last_y = -1;
  if (binding_capture) return;
  if (x == last_x && y == last_y) return;
  last_x = x;
  last_y = y;
  const MenuScreen *screen = menu_screen(menu_current);
  if (!screen || !screen->hover) return;
  for (int i = 0; screen->hover[i]; i++) {
    if (widget_rect_contains(screen->hover[i], x, y)) {
      menu_selection = i;
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// What the screens share
// ---------------------------------------------------------------------------

void menu_open(int id) {
  menu_current = id;
  menu_selection = 0;
}

int menu_item_count(void) {
  const MenuScreen *screen = menu_screen(menu_current);
  int n = 0;
  if (screen && screen->hover)
    while (screen->hover[n]) n++;
  return n;
}

static int nav(int key, int which) {
  return navigation_keys[which] && key == navigation_keys[which];
}

int menu_select_key(int key, int count) {
  int s = menu_selection;
  if (nav(key, NAV_DOWN))
    s++;
  else if (nav(key, NAV_UP))
    s--;
  else
    return 0;
  if (s > count - 1) s = count - 1;
  if (s < 0) s = 0;
  menu_selection = s;
  return 1;
}

int menu_activated(int key) {
  if (nav(key, NAV_ENTER) || nav(key, NAV_KEYPAD_ENTER) || key == ' ') return 1;
  if (!nav(key, NAV_CURSOR_LEFT)) return 0;
  const MenuScreen *screen = menu_screen(menu_current);
  if (!screen || !screen->hover || menu_selection < 0 || menu_selection >= menu_item_count())
    return 0;
  return widget_rect_contains(screen->hover[menu_selection], cursor_x, cursor_y);
}

void menu_overlay_begin(float x, float y, WidgetPlace *place) {
  menu_draw_background();
  glDisable(GL_DEPTH_TEST);
  float origin[2], scale[2];
  hud_overlay_begin(32, x, y, origin, scale);
  *place = {origin[0], origin[1], scale[0], scale[1]};
}

void menu_place_move(WidgetPlace *place, float dx, float dy) {
  place->x += dx;
  place->y += dy;
  glTranslatef(dx, dy, 0);
}

// ---------------------------------------------------------------------------
// Main menu
// ---------------------------------------------------------------------------

static void menu_draw_main(void) {
  WidgetPlace place;
  menu_overlay_begin(MAIN_X, MAIN_Y, &place);
  for (int i = 0; i < MENU_MAIN_ITEMS; i++) {
    if (i) menu_place_move(&place, 0, -WIDGET_ROW_PITCH);
    widget_draw_button(&main_buttons[i], menu_selection == i, &place, MAIN_BUTTON_WIDTH, 0);
  }
  glPopMatrix();

  // The disclaimer shows for the first nine seconds of the run and fades
  // out during the tenth.
  float alpha = (float)(10 - game_clock);
  alpha = !(alpha > 0) ? 0 : alpha > 1 ? 1 : alpha;
  if (alpha <= 0) return;
  static const char *const lines[2] = {
      "Although this software depicts real objects and places, it is not",
      "endorsed by or affiliated with any of the subjects depicted."};
  float hw = view_half_width, hh = view_half_height;
  float h = 2 * hh / DISCLAIMER_LINES;
  for (int i = 0; i < 2; i++) {
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-hw, hh - (DISCLAIMER_ROW + i) * h, -1);
    glScalef(h, h, 1);
    glTranslatef((DISCLAIMER_BAND - text_width(lines[i])) * 0.5f, 0, 0);
    text_draw_shadow(1, 1, 1, alpha, lines[i]);
    glPopMatrix();
  }
}

static void menu_key_main(int code) {
  if (menu_select_key(code, MENU_MAIN_ITEMS)) return;
  if (!menu_activated(code)) return;
  int target = main_targets[menu_selection];
  menu_open(target);
  // The key that chose "Quit" must not also confirm the exit.
  if (target == MENU_EXIT) menu_input_blocked = 1;
}

// ---------------------------------------------------------------------------
// Exit screen
// ---------------------------------------------------------------------------

static void menu_draw_exit(void) {
  menu_draw_background();
  glDisable(GL_DEPTH_TEST);
  hud_overlay_begin(EXIT_UNITS, EXIT_X, EXIT_Y, nullptr, nullptr);
  static const char *const lines[2] = {"Rutvale", "Press any key to exit or ESC to keep playing"};
  for (int i = 0; i < 2; i++) {
    glPushMatrix();
    glTranslatef(-text_width(lines[i]) * 0.5f, -4.0f * i, 0);
    text_draw_shadow_white(lines[i]);
    glPopMatrix();
  }
  glPopMatrix();
}

// ---------------------------------------------------------------------------
// Screens still to be built
// ---------------------------------------------------------------------------

static void menu_draw_titled(const MenuScreen *screen) {
  WidgetPlace place;
  menu_overlay_begin(SCREEN_X, SCREEN_Y, &place);
  if (screen->title) widget_draw_title(screen->title);
  menu_place_move(&place, 0, -2);
  widget_draw_button(&titled_back, menu_selection == 0, &place, WIDGET_TITLE_WIDTH, 0);
  glPopMatrix();
}

static void menu_key_default(int code) {
  int count = menu_item_count();
  if (count <= 0) return;
  if (menu_select_key(code, count)) return;
  if (menu_selection == 0 && menu_activated(code)) menu_open(MENU_MAIN);
}

// One line of text across the middle of the view, white with a shadow:
// what stands in for a screen that is not built.
static void menu_draw_placeholder(const char *text) {
  float hw = view_half_width, hh = view_half_height;
  float h = 2 * hh / PLACEHOLDER_LINES;
  glPushMatrix();
  glLoadIdentity();
  glTranslatef(-hw, -h / 2, -1);
  glScalef(h, h, 1);
  glTranslatef((2 * hw / h - text_width(text)) * 0.5f, 0, 0);
  text_draw_shadow(1, 1, 1, 1, text);
  glPopMatrix();
}
