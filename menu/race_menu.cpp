// The race menus. Every start follows one order: the menus close, the race
// server is left, then the race set-up runs with what the records hold.
#include "menu/race_menu.h"

#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/console.h"
#include "base/mem.h"
#include "base/sort.h"
#include "bike/physics.h"
#include "game/camera.h"
#include "game/command_line.h"
#include "game/hud.h"
#include "game/main_loop.h"
#include "game/track_list.h"
#include "gfx/font.h"
#include "menu/widget.h"
#include "net/net.h"
#include "race/race.h"
#include "race/series.h"

// Runs the screens that choose and start a race: New Race, Time Trial, playback, the points series
// and the list chooser they can share. Each screen pairs a draw function with a key function, and
// both work from menu_selection, so its item enum, its hover list and its drawing must use the
// same item order. A key function first lets the key move the selection and then acts on the
// selected item. Settings are edited directly in the option records, and a start reads them from
// there. The series screens add a path of their own: the list stores series_selected, and the
// standings screen looks the series up from it for drawing and starting.
ChoiceOption *chooser_list;
const char *chooser_title = "";
int chooser_return_menu = MENU_MAIN;
int chooser_page;
MenuButton chooser_buttons[CHOOSER_PAGE_SIZE];

constexpr float M = WIDGET_MARGIN;
constexpr float W = WIDGET_ROW_WIDTH;
constexpr float PITCH = WIDGET_ROW_PITCH;
constexpr float LAYER_WIDTH = 42.666668f;
// Where the screens put their title: near the top left, so that the paged
// lists end above the build label.
constexpr float SCREEN_X = 0.2f, SCREEN_Y = -1.125f;
// Paged lists: slots one text line and two margins apart, shifted right.
constexpr float SLOT_PITCH = 2 * M + 1;
constexpr float LIST_INDENT = 0.33f;
// Page rows stop short of the full row width: the last one would otherwise
// run under the build label in the bottom right corner.
constexpr float PAGE_ROW = WIDGET_ROW_WIDTH - 6;
constexpr int PAGE = CHOOSER_PAGE_SIZE;
constexpr int GATES = GATE_COUNT;

// Odd and even count rows from 1, while draw_slot counts from 0, so its row 0 takes the odd
// colour.
static const float slot_box_odd[4] = {0.3f, 0.3f, 0.3f, 0.25f};
static const float slot_box_even[4] = {0.2f, 0.2f, 0.2f, 0.25f};

static void leave_server(void);
static int nav(int key, int which);
static int last_page(int count);
static void draw_slot(MenuButton *slot, int selected, const WidgetPlace *place, int row,
                      int alternate);
static int move_over_empty(int key, int first_slot, MenuButton *slots, int count,
                           int prev_item, int prev_shown, int next_item, int next_shown);

// Several screens share this button and the one below. Only one screen is open at a time, so one
// rectangle each is enough; it belongs to whichever screen was drawn last.
static MenuButton back_main = {"Back to Main Menu", {}};
static MenuButton start_button = {"Start", {}};

// ---------------------------------------------------------------------------
// New Race
// ---------------------------------------------------------------------------

enum { NEW_RACE_BACK, NEW_RACE_START, NEW_RACE_TRACK, NEW_RACE_RECORD, NEW_RACE_SKILL,
       // The gates follow as one block, so gate_options[g] is item 7 + g and the screen has 47
       // items.
       NEW_RACE_MINUTES, NEW_RACE_LAPS, NEW_RACE_GATE };

// The position in this list is the item number, so it has to follow the enum above. The closing
// null ends the list and must stay last.
static int *const new_race_hover[] = {
    back_main.rect, start_button.rect, track_choice.rect, record.rect, skill.rect,
    minutes.rect, laps.rect,
#define G(i) gate_options[i].rect
    G(0), G(1), G(2), G(3), G(4), G(5), G(6), G(7), G(8), G(9), G(10), G(11), G(12), G(13),
    G(14), G(15), G(16), G(17), G(18), G(19), G(20), G(21), G(22), G(23), G(24), G(25),
    G(26), G(27), G(28), G(29), G(30), G(31), G(32), G(33), G(34), G(35), G(36), G(37),
    G(38), G(39),
#undef G
    nullptr};

// The gate grid: its own layer, two columns of twenty.
constexpr float GATE_UNITS = 42, GATE_X = 4.6666665f, GATE_Y = -13.5f;
constexpr float GATE_ROW = 18.666666f, GATE_LABEL = 6.16f, GATE_COLUMN = 28;
// The column of settings beside the buttons, fitted inside the layer.
constexpr float NEW_RACE_COLUMN_X = 15.5f;
// What is left of the layer after the column's start, the screen's own offset and two margins, so
// the boxes end inside the right edge.
constexpr float NEW_RACE_COLUMN = LAYER_WIDTH - NEW_RACE_COLUMN_X - SCREEN_X - 2 * M;

static void menu_draw_new_race(void) {
  WidgetPlace p;
  int sel = menu_selection;
  menu_overlay_begin(SCREEN_X, SCREEN_Y, &p);
  widget_draw_title("New Race");
  menu_place_move(&p, 0, -2);
  widget_draw_button(&back_main, sel == NEW_RACE_BACK, &p, WIDGET_TITLE_WIDTH, 0);
  menu_place_move(&p, 0, -PITCH);
  widget_draw_button(&start_button, sel == NEW_RACE_START, &p, WIDGET_TITLE_WIDTH, 1);
  // The pen is on the Start row here. Going up one pitch puts the first setting level with the
  // back button.
  menu_place_move(&p, NEW_RACE_COLUMN_X, PITCH);
  ChoiceOption *choices[] = {&track_choice, &record, &skill};
  // The item number is computed from the loop index, which works only while track, record and
  // skill are neighbours in the enum in this order.
  for (int i = 0; i < 3; i++) {
    widget_draw_choice(choices[i], sel == NEW_RACE_TRACK + i, &p, NEW_RACE_COLUMN, 0.375f);
    menu_place_move(&p, 0, -PITCH);
  }
  widget_draw_slider(&minutes, sel == NEW_RACE_MINUTES, &p, NEW_RACE_COLUMN, 0, 0.375f);
  menu_place_move(&p, 0, -PITCH);
  widget_draw_slider(&laps, sel == NEW_RACE_LAPS, &p, NEW_RACE_COLUMN, 0, 0.375f);
  glPopMatrix();

  float origin[2], scale[2];
  // The grid has its own scale, so the first layer is popped before this one opens. The origin and
  // scale returned here are needed to build a place for each gate.
  hud_overlay_begin(GATE_UNITS, GATE_X, GATE_Y, origin, scale);
  for (int i = 0; i < GATES; i++) {
    float dx = i < GATES / 2 ? 0 : GATE_COLUMN;
    // Gates fill the left column first. Index 25 goes to the second column, 28 units right, and
    // five pitches down, because 25 % 20 is 5.
    float dy = -(i % (GATES / 2)) * PITCH;
    // The place and the GL matrix have to be shifted by the same amount, or the gate's hit
    // rectangle would not lie over its picture.
    WidgetPlace g = {origin[0] + dx, origin[1] + dy, scale[0], scale[1]};
    glPushMatrix();
    glTranslatef(dx, dy, 0);
    widget_draw_choice(&gate_options[i], sel == NEW_RACE_GATE + i, &g, GATE_ROW,
                       GATE_LABEL / GATE_ROW);
    glPopMatrix();
  }
  glPopMatrix();
}

static void new_race_start(void) {
  menu_current = MENU_NONE;
  // Copies the smaller of the two sizes, so a gate beyond the lineup's slots is left out of the
  // race.
  for (int i = 0; i < GATES && i < RACE_LINEUP_SLOTS; i++) race_lineup[i] = gate_options[i].value;
  leave_server();
  // The set-up wants the time limit in simulation ticks: minutes become seconds, then ticks, and
  // the cast drops a fraction. A setting of 0 minutes is passed on as 0 ticks.
  race_reset(race_lineup, 0, record.value, (int)(minutes.value * 60 / TICK_SECONDS),
             (int)laps.value, skill.value);
  // Rotating after the set-up leaves the race just started with the chosen gates and prepares the
  // next one. The records are rotated as well, because the next start copies its lineup from them.
  if (rotate_lineup) {
    menu_rotate_lineup(race_lineup, rotate_lineup);
    int kinds[GATES];
    for (int i = 0; i < GATES; i++) kinds[i] = gate_options[i].value;
    menu_rotate_lineup(kinds, rotate_lineup);
    for (int i = 0; i < GATES; i++) gate_options[i].value = kinds[i];
  }
}

// Track: a press opens the chooser (a click anywhere does), the arrows
// step through the list.
static int track_key(int code) {
  if (nav(code, NAV_ENTER) || nav(code, NAV_KEYPAD_ENTER) || code == ' ' ||
      nav(code, NAV_CURSOR_LEFT)) {
    menu_chooser_open(&track_choice, "Choose Track");
    return 1;
  }
  // An empty list must not get past this test, since the wrap below divides by the count.
  if (track_choice.count > 0 && (nav(code, NAV_LEFT) || nav(code, NAV_RIGHT))) {
    int step = nav(code, NAV_LEFT) ? -1 : 1;
    // Wraps at both ends. With 5 tracks and value 0, a step left gives -1 % 5 = -1, and adding 5
    // makes it 4, the last track; the second remainder brings larger sums back into range.
    track_choice.value =
        ((track_choice.value + step) % track_choice.count + track_choice.count) %
        track_choice.count;
    return 1;
  }
  return 0;
}

static void menu_key_new_race(int code) {
  // The selection keys are taken first, so up and down never reach the widgets below.
  if (menu_select_key(code, NEW_RACE_GATE + GATES)) return;
  int sel = menu_selection;
  if (sel == NEW_RACE_BACK) {
    if (menu_activated(code)) menu_open(MENU_MAIN);
  } else if (sel == NEW_RACE_START) {
    if (menu_activated(code)) new_race_start();
  } else if (sel == NEW_RACE_TRACK) {
    track_key(code);
  } else if (sel == NEW_RACE_RECORD) {
    widget_choice_key(&record, code, cursor_x, cursor_y);
  } else if (sel == NEW_RACE_SKILL) {
    widget_choice_key(&skill, code, cursor_x, cursor_y);
  } else if (sel == NEW_RACE_MINUTES) {
    widget_slider_key(&minutes, code, cursor_x, cursor_y);
  } else if (sel == NEW_RACE_LAPS) {
    widget_slider_key(&laps, code, cursor_x, cursor_y);
  } else if (sel >= NEW_RACE_GATE && sel < NEW_RACE_GATE + GATES) {
    widget_choice_key(&gate_options[sel - NEW_RACE_GATE], code, cursor_x, cursor_y);
  }
}

const MenuScreen menu_screen_new_race = {"New Race", menu_draw_new_race, menu_key_new_race,
                                         new_race_hover};

// Moves each gate's entry places gates up, wrapping round; a negative number moves it down. With
// places 1, entry 39 goes to gate 0. The array must hold 40 entries, and the copy is needed
// because writing in place would overwrite entries not yet moved.
void menu_rotate_lineup(int *kinds, int places) {
  int moved[GATES];
  for (int i = 0; i < GATES; i++) moved[((i + places) % GATES + GATES) % GATES] = kinds[i];
  memcpy(kinds, moved, sizeof moved);
}

// ---------------------------------------------------------------------------
// Time Trial
// ---------------------------------------------------------------------------

enum { TRIAL_BACK, TRIAL_START, TRIAL_TRACK, TRIAL_FADE, TRIAL_ABORT, TRIAL_ITEMS };

static int *const time_trial_hover[] = {back_main.rect,           start_button.rect,
                                        track_choice.rect,        ghost_fade_distance.rect,
                                        time_trial_abort.rect,    nullptr};

static void menu_draw_time_trial(void) {
  WidgetPlace p;
  int sel = menu_selection;
  menu_overlay_begin(SCREEN_X, SCREEN_Y, &p);
  widget_draw_title("Time Trial");
  menu_place_move(&p, 0, -2);
  widget_draw_button(&back_main, sel == TRIAL_BACK, &p, WIDGET_TITLE_WIDTH, 0);
  menu_place_move(&p, 0, -PITCH);
  widget_draw_button(&start_button, sel == TRIAL_START, &p, WIDGET_TITLE_WIDTH, 1);
  // One extra line of space separates the buttons from the settings.
  menu_place_move(&p, LIST_INDENT, -PITCH - 1);
  widget_draw_choice(&track_choice, sel == TRIAL_TRACK, &p, W, 0.4f);
  menu_place_move(&p, 0, -PITCH);
  widget_draw_slider(&ghost_fade_distance, sel == TRIAL_FADE, &p, W, 0, 0.4f);
  menu_place_move(&p, 0, -PITCH);
  widget_draw_choice(&time_trial_abort, sel == TRIAL_ABORT, &p, W, 0.4f);
  glPopMatrix();
}

static void menu_key_time_trial(int code) {
  if (menu_select_key(code, TRIAL_ITEMS)) return;
  switch (menu_selection) {
  case TRIAL_BACK:
    if (menu_activated(code)) menu_open(MENU_MAIN);
    break;
  case TRIAL_START:
    if (menu_activated(code)) {
      menu_current = MENU_NONE;
      leave_server();
      // Passes no lineup, no recording whatever Record Demo says, no time limit in ticks, and 1000
      // laps. Of the New Race settings only the robot skill is used.
      race_reset(nullptr, 0, 0, 0, 1000, skill.value);
    }
    break;
  case TRIAL_TRACK:
    track_key(code);
    break;
  case TRIAL_FADE:
    widget_slider_key(&ghost_fade_distance, code, cursor_x, cursor_y);
    break;
  case TRIAL_ABORT:
    widget_choice_key(&time_trial_abort, code, cursor_x, cursor_y);
    break;
  }
}

const MenuScreen menu_screen_time_trial = {"Time Trial", menu_draw_time_trial,
                                           menu_key_time_trial, time_trial_hover};

// ---------------------------------------------------------------------------
// List chooser
// ---------------------------------------------------------------------------

enum { CHOOSER_CANCEL, CHOOSER_PREV, CHOOSER_SLOT, CHOOSER_NEXT = CHOOSER_SLOT + PAGE };

static MenuButton cancel_button = {"Cancel", {}};
static MenuButton prev_page = {"Prev Page", {}};
static MenuButton next_page = {"Next Page", {}};

// Lists exactly 20 rectangles, so it has to grow or shrink with CHOOSER_PAGE_SIZE; otherwise the
// items after the slots would no longer match their enum values.
#define SLOTS(b)                                                                            \
  b[0].rect, b[1].rect, b[2].rect, b[3].rect, b[4].rect, b[5].rect, b[6].rect, b[7].rect,   \
      b[8].rect, b[9].rect, b[10].rect, b[11].rect, b[12].rect, b[13].rect, b[14].rect,     \
      b[15].rect, b[16].rect, b[17].rect, b[18].rect, b[19].rect
// Cancel is item 0, Prev Page 1, the slots 2 to 21 and Next Page 22.
static int *const chooser_hover[] = {cancel_button.rect, prev_page.rect, SLOTS(chooser_buttons),
                                     next_page.rect, nullptr};

// Without a list the count is 0, which lets the paging code run before a chooser was ever opened.
static int chooser_count(void) { return chooser_list ? chooser_list->count : 0; }

// Clamps the page and then points the slot labels at the list's own texts. With 45 entries page 2
// is the last: slots 0 to 4 show entries 40 to 44 and the others get a null label, which marks
// them empty. The labels are borrowed, so a list that changes needs this called again.
static void chooser_set_page(int page) {
  int last = last_page(chooser_count());
  chooser_page = page < 0 ? 0 : page > last ? last : page;
  for (int k = 0; k < PAGE; k++) {
    int entry = chooser_page * PAGE + k;
    chooser_buttons[k].label =
        entry < chooser_count() && chooser_list->choices ? chooser_list->choices[entry] : nullptr;
  }
}

// The return screen has to be saved before menu_open replaces the current one. The list always
// opens on its first page with Cancel selected, wherever the present value lies.
void menu_chooser_open(ChoiceOption *list, const char *title) {
  chooser_return_menu = menu_current;
  chooser_title = title;
  chooser_list = list;
  menu_open(MENU_LIST_CHOOSER);
  chooser_set_page(0);
}

// Title, Cancel, then the page: Prev Page, the slots, Next Page.
static void draw_page(MenuButton *slots, int first_item, int alternate, int prev_shown,
                      int next_shown, WidgetPlace *p) {
  int sel = menu_selection;
  menu_place_move(p, LIST_INDENT, -2);
  // A hidden page button keeps its row, so the slots stay in place from page to page. Clearing its
  // rectangle stops the pointer from finding it where it was last drawn.
  if (prev_shown)
    widget_draw_button(&prev_page, sel == first_item - 1, p, PAGE_ROW, 0);
  else
    widget_clear_rect(prev_page.rect);
  for (int k = 0; k < PAGE; k++) {
    menu_place_move(p, 0, -SLOT_PITCH);
    draw_slot(&slots[k], sel == first_item + k, p, k, alternate);
  }
  menu_place_move(p, 0, -SLOT_PITCH);
  if (next_shown)
    widget_draw_button(&next_page, sel == first_item + PAGE, p, PAGE_ROW, 0);
  else
    widget_clear_rect(next_page.rect);
}

static void menu_draw_list_chooser(void) {
  WidgetPlace p;
  menu_overlay_begin(SCREEN_X, SCREEN_Y, &p);
  widget_draw_title(chooser_title ? chooser_title : "");
  menu_place_move(&p, 0, -2);
  widget_draw_button(&cancel_button, menu_selection == CHOOSER_CANCEL, &p, WIDGET_TITLE_WIDTH, 0);
  // Both page buttons stay visible here. On the first or last page a press does no harm, as
  // chooser_set_page clamps the number and loads the same page again.
  draw_page(chooser_buttons, CHOOSER_SLOT, 1, 1, 1, &p);
  glPopMatrix();
}

static void menu_key_list_chooser(int code) {
  if (move_over_empty(code, CHOOSER_SLOT, chooser_buttons, CHOOSER_NEXT + 1, CHOOSER_PREV, 1,
                      CHOOSER_NEXT, 1))
    return;
  if (!menu_activated(code)) return;
  int sel = menu_selection;
  if (sel == CHOOSER_CANCEL) {
    // Cancel goes back without touching the record, so the earlier choice stands.
    menu_open(chooser_return_menu);
  } else if (sel == CHOOSER_PREV || sel == CHOOSER_NEXT) {
    chooser_set_page(chooser_page + (sel == CHOOSER_PREV ? -1 : 1));
  } else if (sel >= CHOOSER_SLOT && sel < CHOOSER_SLOT + PAGE) {
    // A slot past the end of the list picks nothing.
    int entry = chooser_page * PAGE + sel - CHOOSER_SLOT;
    if (!chooser_list || entry >= chooser_count() || !chooser_buttons[sel - CHOOSER_SLOT].label)
      return;
    // Writes the pick into the record given at opening, so the chooser serves any choice record
    // without knowing what it means.
    chooser_list->value = entry;
    menu_open(chooser_return_menu);
  }
}

// The title is none because the heading changes with each use; the draw function shows the one
// given to menu_chooser_open.
const MenuScreen menu_screen_list_chooser = {nullptr, menu_draw_list_chooser,
                                             menu_key_list_chooser, chooser_hover};

// ---------------------------------------------------------------------------
// Playback Race
// ---------------------------------------------------------------------------

enum { PLAYBACK_BACK, PLAYBACK_MODE, PLAYBACK_PREV, PLAYBACK_SLOT,
       PLAYBACK_NEXT = PLAYBACK_SLOT + PAGE };

static MenuButton playback_prev = {"Prev Page", {}};
static MenuButton playback_next = {"Next Page", {}};
static int *const playback_hover[] = {back_main.rect, playback_mode.rect, playback_prev.rect,
                                      SLOTS(demo_list_buttons), playback_next.rect, nullptr};
constexpr float PLAYBACK_MODE_X = 21.993334f, PLAYBACK_MODE_WIDTH = 2 * 10.166667f;
constexpr const char *DEFAULT_RECORDING = "@demos/default.zkdemo";

static void menu_draw_playback(void) {
  WidgetPlace p;
  int sel = menu_selection;
  menu_overlay_begin(SCREEN_X, SCREEN_Y, &p);
  widget_draw_title("Playback Race");
  menu_place_move(&p, 0, -2);
  widget_draw_button(&back_main, sel == PLAYBACK_BACK, &p, WIDGET_TITLE_WIDTH, 0);
  menu_place_move(&p, PLAYBACK_MODE_X, 0);
  widget_draw_choice(&playback_mode, sel == PLAYBACK_MODE, &p, PLAYBACK_MODE_WIDTH, 0.5f);
  // Undoes the sideways move to the mode box, which shares the back button's row, so the list
  // starts from the left edge again.
  menu_place_move(&p, -PLAYBACK_MODE_X, 0);
  menu_place_move(&p, LIST_INDENT, -2);
  widget_draw_button(&playback_prev, sel == PLAYBACK_PREV, &p, PAGE_ROW, 0);
  for (int k = 0; k < PAGE; k++) {
    menu_place_move(&p, 0, -SLOT_PITCH);
    draw_slot(&demo_list_buttons[k], sel == PLAYBACK_SLOT + k, &p, k, 1);
  }
  menu_place_move(&p, 0, -SLOT_PITCH);
  widget_draw_button(&playback_next, sel == PLAYBACK_NEXT, &p, PAGE_ROW, 0);
  glPopMatrix();
}

static void playback_start(int entry) {
  // All zeros means every gate is empty, which is how a plain playback runs: nobody is added to
  // the recorded race and nothing is recorded.
  int lineup[RACE_LINEUP_SLOTS] = {};
  int record_demo = 0;
  size_t length = strlen(demo_list_paths[entry]);
  // The two extra bytes are the leading @ and the terminator: a path of 7 characters needs 9
  // bytes.
  char *path = (char *)mem_alloc(length + 2);
  snprintf(path, length + 2, "@%s", demo_list_paths[entry]);
  if (playback_mode.value == 1) {
    int gate = 0;
    // Going downwards leaves the lowest human gate in the result: humans at indices 4 and 19 give
    // 4. If no gate is set to Human, index 0 is used.
    for (int i = GATES - 1; i >= 0; i--)
      if (gate_options[i].value == LINEUP_HUMAN) gate = i;
    lineup[gate] = LINEUP_HUMAN;
    record_demo = record.value;
    // DEFAULT_RECORDING carries the leading @ too, so it is compared with the built path and not
    // with the list entry.
    if (record_demo && strcmp(path, DEFAULT_RECORDING) == 0) {
      console_print("Can't record and play from same file - recording disabled");
      record_demo = 0;
    }
  }
  // The path reaches the set-up through this global, so it has to be set before race_reset runs.
  demo_play_path = path;
  menu_current = MENU_NONE;
  leave_server();
  race_reset(lineup, 1, record_demo, 0, 10, skill.value);
  // Cleared before the memory goes, so that the global never points at a freed path.
  demo_play_path = nullptr;
  free(path);
}

static void menu_key_playback(int code) {
  if (move_over_empty(code, PLAYBACK_SLOT, demo_list_buttons, PLAYBACK_NEXT + 1, PLAYBACK_PREV,
                      1, PLAYBACK_NEXT, 1))
    return;
  int sel = menu_selection;
  // Handled ahead of the activation test, because the widget must also see keys that do not
  // activate an item.
  if (sel == PLAYBACK_MODE) {
    widget_choice_key(&playback_mode, code, cursor_x, cursor_y);
    return;
  }
  if (!menu_activated(code)) return;
  if (sel == PLAYBACK_BACK) {
    menu_open(MENU_MAIN);
  } else if (sel == PLAYBACK_PREV || sel == PLAYBACK_NEXT) {
    int page = demo_list_page + (sel == PLAYBACK_PREV ? -1 : 1);
    int last = last_page(demo_list_count);
    demo_list_set_page(page < 0 ? 0 : page > last ? last : page);
  } else if (sel >= PLAYBACK_SLOT && sel < PLAYBACK_SLOT + PAGE) {
    int entry = demo_list_page * PAGE + sel - PLAYBACK_SLOT;
    if (entry < demo_list_count && demo_list_buttons[sel - PLAYBACK_SLOT].label)
      playback_start(entry);
  }
}

const MenuScreen menu_screen_playback = {"Playback Race", menu_draw_playback, menu_key_playback,
                                         playback_hover};

// ---------------------------------------------------------------------------
// Points Series list
// ---------------------------------------------------------------------------

enum { SERIES_BACK, SERIES_PREV, SERIES_SLOT, SERIES_NEXT = SERIES_SLOT + PAGE };

static MenuButton series_prev = {"Prev Page", {}};
static MenuButton series_next = {"Next Page", {}};
static int *const series_list_hover[] = {back_main.rect, series_prev.rect,
                                         SLOTS(series_list_buttons), series_next.rect, nullptr};
#undef SLOTS

static void menu_draw_series_list(void) {
  WidgetPlace p;
  int sel = menu_selection;
  // The page buttons exist only where there is a page to go to. The key function works out the
  // same two flags, so an undrawn button can be neither selected nor pressed.
  int prev_shown = series_list_page > 0;
  int next_shown = series_list_page != series_last_page(series_count);
  menu_overlay_begin(SCREEN_X, SCREEN_Y, &p);
  widget_draw_title("Points Series");
  menu_place_move(&p, 0, -2);
  widget_draw_button(&back_main, sel == SERIES_BACK, &p, WIDGET_TITLE_WIDTH, 0);
  menu_place_move(&p, LIST_INDENT, -2);
  if (prev_shown)
    widget_draw_button(&series_prev, sel == SERIES_PREV, &p, PAGE_ROW, 0);
  else
    widget_clear_rect(series_prev.rect);
  for (int k = 0; k < PAGE; k++) {
    menu_place_move(&p, 0, -SLOT_PITCH);
    draw_slot(&series_list_buttons[k], sel == SERIES_SLOT + k, &p, k, 0);
  }
  menu_place_move(&p, 0, -SLOT_PITCH);
  if (next_shown)
    widget_draw_button(&series_next, sel == SERIES_NEXT, &p, PAGE_ROW, 0);
  else
    widget_clear_rect(series_next.rect);
  glPopMatrix();
}

static void menu_key_series_list(int code) {
  int prev_shown = series_list_page > 0;
  int next_shown = series_list_page != series_last_page(series_count);
  if (move_over_empty(code, SERIES_SLOT, series_list_buttons, SERIES_NEXT + 1, SERIES_PREV,
                      prev_shown, SERIES_NEXT, next_shown))
    return;
  if (!menu_activated(code)) return;
  int sel = menu_selection;
  if (sel == SERIES_BACK) {
    menu_open(MENU_MAIN);
  } else if ((sel == SERIES_PREV && prev_shown) || (sel == SERIES_NEXT && next_shown)) {
    // No clamping is needed, since the flags have shown that a page exists in that direction.
    series_list_set_page(series_list_page + (sel == SERIES_PREV ? -1 : 1));
    // The button pressed may be gone on the new page.
    if ((sel == SERIES_PREV && series_list_page == 0) ||
        (sel == SERIES_NEXT && series_list_page == series_last_page(series_count)))
      menu_selection = SERIES_SLOT;
  } else if (sel >= SERIES_SLOT && sel < SERIES_SLOT + PAGE) {
    int entry = series_list_page * PAGE + sel - SERIES_SLOT;
    if (entry >= series_count) return;
    // Has to be set before the standings screen opens, because that screen finds its series
    // through this index.
    series_selected = entry;
    menu_open(MENU_SERIES_EVENT);
  }
}

const MenuScreen menu_screen_series_list = {"Points Series", menu_draw_series_list,
                                            menu_key_series_list, series_list_hover};

// ---------------------------------------------------------------------------
// Series standings
// ---------------------------------------------------------------------------

enum { EVENT_BACK, EVENT_ENTER, EVENT_PRACTICE, EVENT_RESET, EVENT_ITEMS };

static MenuButton event_buttons[EVENT_ITEMS] = {{"Back to Points Series List", {}},
                                                {"Enter Next Event", {}},
                                                {"Practice Next Event", {}},
                                                {"Reset Points", {}}};
static int *const series_event_hover[] = {event_buttons[0].rect, event_buttons[1].rect,
                                          event_buttons[2].rect, event_buttons[3].rect, nullptr};

constexpr float TABLE_X = 2.333334f, HEADING_WIDTH = 38, TABLE_WIDTH = 57;
// The table is 57 units wide at two thirds scale, which comes to 38, the heading's width. Eight
// columns of 6 after the first 6 units end at 54 and so fit. The drawing code also writes 8 as a
// plain number, so a new block size means changing both.
constexpr float TABLE_SCALE = 2.0f / 3, TABLE_COLUMN = 6, ROUNDS_PER_BLOCK = 8;
static const float number_colour[4] = {0.75f, 0.75f, 1.0f, 1.0f};

// Gives null when the index fits no series, so callers have to test the result before they use it.
static Series *selected_series(void) {
  return series_selected >= 0 && series_selected < series_count ? &series_list[series_selected]
                                                                : nullptr;
}

// Centres the text between x0 and x1 and restores the matrix. A text 2 units wide between 3 and 6
// starts at (3 + 6 - 2) / 2 = 3.5.
static void text_centred(const char *text, float x0, float x1, const float c[4]) {
  glPushMatrix();
  glTranslatef((x0 + x1 - text_width(text)) * 0.5f, 0, 0);
  text_draw(c[0], c[1], c[2], c[3], text);
  glPopMatrix();
}

// The round that event e closes: its first moto's index.
static int round_first_event(const Series *s, int e) {
  // An event whose winner gets no round points does not close a round; it is an earlier moto of
  // the next one that does. If winners' points run 0, 25, 0, 25, the round closed by event 3
  // starts at event 2, because event 1 closed the one before.
  int first = e;
  while (first > 0 && s->events[first - 1].round_points[0] == 0) first--;
  return first;
}

// One cell of a round for a series rider: points and rank or moto places.
static void round_cell(const Series *s, int last, int k, char *out, int size) {
  int first = round_first_event(s, last);
  // A finished round. A rank outside the table scores 0. Ranks and positions are stored from 0 and
  // shown from 1, so rank 2 worth 20 points in a single-event round reads "20 (3)".
  if (last < s->completed) {
    const SeriesEvent *e = &s->events[last];
    int rank = e->round_rank[k];
    int points = rank >= 0 && rank < SERIES_MAX_RIDERS ? e->round_points[rank] : 0;
    if (first == last) {
      snprintf(out, size, "%d (%d)", points, rank + 1);
      return;
    }
    // A round of several motos lists the place in each, as in "22 (1-3)". snprintf returns the
    // length it wanted, so used can pass size; the loop test keeps the remaining size from going
    // negative.
    int used = snprintf(out, size, "%d (", points);
    for (int m = first; m <= last && used < size; m++)
      used += snprintf(out + used, size - used, m < last ? "%d-" : "%d)",
                       s->events[m].position[k] + 1);
    return;
  }
  // A round under way has no points yet. With one moto run and second place in it, the cell reads
  // "- (2-)".
  if (first < s->completed) {
    int used = snprintf(out, size, "- (");
    for (int m = first; m < s->completed && used < size; m++)
      used += snprintf(out + used, size - used, "%d-", s->events[m].position[k] + 1);
    if (used < size) snprintf(out + used, size - used, ")");
    return;
  }
  snprintf(out, size, "-");
}

static void menu_draw_series_event(void) {
  Series *s = selected_series();
  WidgetPlace p;
  int sel = menu_selection;
  menu_overlay_begin(SCREEN_X, SCREEN_Y, &p);
  widget_draw_title(s ? s->name : "Points Series");
  menu_place_move(&p, 0, -2);
  for (int i = 0; i < EVENT_ITEMS; i++) {
    if (i) menu_place_move(&p, 0, -PITCH);
    widget_draw_button(&event_buttons[i], sel == i, &p, WIDGET_TITLE_WIDTH, i == EVENT_ENTER);
  }
  // Without a series the buttons are still drawn, so the player can go back. The matrix has to be
  // popped on this way out too.
  if (!s) {
    glPopMatrix();
    return;
  }
  menu_place_move(&p, TABLE_X, -2);
  char text[1024];
  // When every event is done, completed equals event_count and there is no next event to read.
  // Cutting names at 900 characters keeps the fixed words within the buffer.
  if (s->completed < s->event_count)
    snprintf(text, sizeof text, "Next Event: %.900s", s->events[s->completed].name);
  else
    snprintf(text, sizeof text, "%.900s Final Standings", s->name);
  hud_fill_rect(0, 0, 0, 0.5f, 0, 0, HEADING_WIDTH, 1);
  text_centred(text, 0, HEADING_WIDTH, widget_label_text);

  // The rows: every rider's total over the completed rounds.
  int riders = s->robot_count + 1;
  StandingRow rows[SERIES_MAX_RIDERS];
  for (int k = 0; k < riders; k++) rows[k] = {k, 0, 0};
  int rounds[SERIES_MAX_RIDERS * 8], round_count = 0;
  for (int e = 0; e < s->event_count; e++) {
    // Motos that do not close a round get no column and add nothing to the totals; their places
    // appear in the cell of the round they belong to.
    if (s->events[e].round_points[0] == 0) continue;
    if (round_count < (int)(sizeof rounds / sizeof *rounds)) rounds[round_count++] = e;
    // A round still to come has been given its column above but must not count towards the totals.
    if (e >= s->completed) continue;
    for (int k = 0; k < riders; k++) {
      int rank = s->events[e].round_rank[k];
      if (rank >= 0 && rank < SERIES_MAX_RIDERS) rows[k].total += s->events[e].round_points[rank];
      // Overwritten by each completed round, so the latest one decides between equal totals.
      rows[k].tie_key = rank;
    }
  }
  array_sort(rows, riders, sizeof(StandingRow), menu_compare_standing);

  glTranslatef(0, -1, 0);
  // From here on only the GL matrix is moved. The table has nothing to click, so no place has to
  // follow it.
  glScalef(TABLE_SCALE, TABLE_SCALE, 1);
  // Rounds up: 10 rounds give 17 / 8 = 2 blocks. Without any rounds one block still shows the
  // numbers and totals.
  int blocks = round_count > 0 ? (round_count + 7) / 8 : 1;
  for (int b = 0; b < blocks; b++) {
    glTranslatef(0, -1, 0);
    hud_fill_rect(0, 0, 0, 0.5f, 0, 0, TABLE_WIDTH, 1);
    text_centred("No.", 0, 3, widget_label_text);
    text_centred("Total", 3, 6, widget_label_text);
    for (int j = 0; j < ROUNDS_PER_BLOCK && b * 8 + j < round_count; j++) {
      // In the second block b is 1, so its column j = 1 is round 8 + 1 + 1 = 10.
      snprintf(text, sizeof text, "Rd %d", b * 8 + j + 1);
      text_centred(text, 6 + TABLE_COLUMN * j, 12 + TABLE_COLUMN * j, widget_label_text);
    }
    for (int r = 0; r < riders; r++) {
      glTranslatef(0, -1, 0);
      if (r % 2 == 1) hud_fill_rect(1, 1, 1, 0.25f, 0, 0, TABLE_WIDTH, 1);
      int k = rows[r].rider;
      // The player has the index after the last robot and no entry in robot_numbers, so the number
      // comes from the text field.
      if (k == s->robot_count) {
        text_centred(number.buffer, 0, 3, number_colour);
      } else {
        snprintf(text, sizeof text, "%d", s->robot_numbers[k]);
        text_centred(text, 0, 3, widget_label_text);
      }
      snprintf(text, sizeof text, "%d", rows[r].total);
      text_centred(text, 3, 6, widget_label_text);
      for (int j = 0; j < ROUNDS_PER_BLOCK && b * 8 + j < round_count; j++) {
        round_cell(s, rounds[b * 8 + j], k, text, sizeof text);
        text_centred(text, 6 + TABLE_COLUMN * j, 12 + TABLE_COLUMN * j, widget_label_text);
      }
    }
    glTranslatef(0, -0.5f, 0);
  }
  glPopMatrix();
}

static void menu_key_series_event(int code) {
  if (menu_select_key(code, EVENT_ITEMS)) return;
  if (!menu_activated(code)) return;
  Series *s = selected_series();
  switch (menu_selection) {
  case EVENT_BACK:
    menu_open(MENU_SERIES_LIST);
    break;
  case EVENT_ENTER:
    // One entry at a time: the event being raced is not entered again.
    if (!s || series_selected == series_active) break;
    menu_current = MENU_NONE;
    // The series is marked as being raced only if the start succeeds; after a failed one the marks
    // keep their old values. The event index is kept apart from completed, which moves on as
    // events finish.
    if (menu_start_series_event()) {
      series_active = series_selected;
      series_event_active = s->completed;
    }
    break;
  case EVENT_PRACTICE:
    if (!s) break;
    menu_current = MENU_NONE;
    // Starts the same race as entering does but leaves the active marks alone.
    menu_start_series_event();
    break;
  case EVENT_RESET:
    if (s) series_reset_points(s);
    break;
  }
}

const MenuScreen menu_screen_series_event = {nullptr, menu_draw_series_event,
                                             menu_key_series_event, series_event_hover};

// The gates in the order later events hand them out.
static const int series_gate_order[16] = {6, 8, 10, 12, 14, 16, 18, 20,
                                          22, 24, 26, 28, 30, 32, 34, 0};
// Hands out the inner gates first, outwards from index 10 in turn to each side, and then 20 to 39.
// Each gate appears once, so two riders cannot be given the same one.
static const int series_gate_order_full[40] = {
    10, 9,  11, 8,  12, 7,  13, 6,  14, 5,  15, 4,  16, 3,  17, 2,  18, 1,  19, 0,
    20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};

// Fills the 40 gates for n robots and the player. Both previous and its matching riders run to n +
// 1 entries, the player last; a null previous means the first event, where robots take gates 0 to
// n - 1 and the player gate n.
void menu_series_lineup(int n, const int *numbers, const int *previous, int lineup[40]) {
  for (int i = 0; i < 40; i++) lineup[i] = LINEUP_EMPTY;
  if (!previous) {
    for (int i = 0; i < n; i++) lineup[i] = LINEUP_ROSTER_BASE + numbers[i];
    lineup[n] = LINEUP_HUMAN;
    return;
  }
  // Up to 14 robots and the player make 15 riders, who fit the short table of every second gate.
  // From 15 robots on the full table is used.
  const int *table = n <= 14 ? series_gate_order : series_gate_order_full;
  int table_size = n <= 14 ? 16 : 40;
  int next = 0;
  // Pulling places into 0 to n makes each rider match exactly one pass of the loop, so nobody is
  // lost or placed twice. With n = 3 and previous places 2, 0, 3, 1, robot 2 gets gate 6, robot 0
  // gate 8, the player gate 10 and robot 1 gate 12.
  auto capped = [n](int p) { return p < 0 ? 0 : p > n ? n : p; };
  // The last of the previous event chooses first.
  for (int r = n; r >= 0; r--) {
    for (int k = 0; k < n; k++)
      if (capped(previous[k]) == r && next < table_size)
        lineup[table[next++]] = LINEUP_ROSTER_BASE + numbers[k];
    if (capped(previous[n]) == r && next < table_size) lineup[table[next++]] = LINEUP_HUMAN;
  }
}

// Starts the selected series' next event and returns 1, or returns 0 when there is none or its
// track is missing. The tests come before any change, so a refused start keeps the server
// connection and the chosen track.
int menu_start_series_event(void) {
  Series *s = selected_series();
  if (!s || s->completed >= s->event_count) return 0;
  const SeriesEvent *event = &s->events[s->completed];
  if (event->track < 0 || event->track >= track_count) {
    console_printf("The track of '%.200s' is not installed\n", event->name);
    return 0;
  }
  int lineup[40];
  // The last event's places set the gate order; before the first event there are none, and null
  // asks for the plain order.
  menu_series_lineup(s->robot_count, s->robot_numbers,
                     s->completed > 0 ? s->events[s->completed - 1].position : nullptr, lineup);
  // The set-up call below takes no track, so it is selected here first. It also stays selected on
  // the New Race and Time Trial screens.
  track_choice.value = event->track;
  leave_server();
  // Laps, time and robot skill come from the series and not from the New Race settings; only the
  // recording choice is taken from there.
  race_reset(lineup, 0, record.value, (int)(event->minutes * 60 / TICK_SECONDS), event->laps,
             s->skill);
  return 1;
}

// Sorts the higher total first and, on a tie, the lower tie_key. With 40 points each and keys 2
// and 0, the result is 2, so the rider with key 0 goes first.
int menu_compare_standing(const void *a, const void *b) {
  const StandingRow *x = (const StandingRow *)a, *y = (const StandingRow *)b;
  if (x->total == y->total) return x->tie_key - y->tie_key;
  return y->total - x->total;
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

// Before a local start: one goodbye to the server when connected, and the
// client's state cleared either way.
static void leave_server(void) {
  if (net_socket >= 0) net_disconnect();
  net_reset();
}

// A navigation entry of 0 stands for no key, and the first test keeps a key code of 0 from
// matching it.
static int nav(int key, int which) {
  return navigation_keys[which] && key == navigation_keys[which];
}

static int last_page(int count) {
  // Rounds up to whole pages and takes one off, as pages count from 0: 40 entries give page 1, 41
  // give page 2. An empty list works out as -1, which becomes 0 below.
  int last = (count + PAGE - 1) / PAGE - 1;
  return last > 0 ? last : 0;
}

static void draw_slot(MenuButton *slot, int selected, const WidgetPlace *place, int row,
                      int alternate) {
  // An empty slot draws nothing and gives up its rectangle, or a shorter page would leave the old
  // one open to clicks.
  if (!slot->label) {
    widget_clear_rect(slot->rect);
    return;
  }
  widget_set_rect(slot->rect, place, PAGE_ROW);
  const float *text = widget_value_text, *box = widget_value_box;
  if (alternate) box = row % 2 == 0 ? slot_box_odd : slot_box_even;
  // Comes after the row colours so that the selected look replaces them.
  if (selected) text = widget_selected_text, box = widget_selected_box;
  widget_draw_box(slot->label, text, box, PAGE_ROW, 0);
}

// Up and down over a paged list: empty slots and hidden page buttons are
// passed over in the direction of travel. Items before first_slot - 1 are
// ordinary. 1 when the key was up or down.
static int move_over_empty(int key, int first_slot, MenuButton *slots, int count, int prev_item,
                           int prev_shown, int next_item, int next_shown) {
  int step = nav(key, NAV_DOWN) ? 1 : nav(key, NAV_UP) ? -1 : 0;
  if (!step) return 0;
  // The page buttons are tested by item number before the slots; whatever is neither, such as
  // Cancel, can always be selected.
  auto usable = [&](int item) {
    if (item == prev_item) return prev_shown;
    if (item == next_item) return next_shown;
    if (item >= first_slot && item < first_slot + PAGE)
      return slots[item - first_slot].label ? 1 : 0;
    return 1;
  };
  // With entries in items 2 to 6 only, Down from 6 passes the empty items 7 to 21 and stops on
  // Next Page at 22. If that is hidden, the search runs off the end.
  int s = menu_selection + step;
  while (s >= 0 && s < count && !usable(s)) s += step;
  // Nothing usable that way: the selection stays.
  if (s < 0 || s >= count) return 1;
  menu_selection = s;
  return 1;
}
