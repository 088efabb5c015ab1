// The Graphics/Sound Setup screen (display, detail and sound settings, a
// live video-mode switch, what the driver offers) and the Multiplayer screen
// (connect, leave, ask for a restart, the server history, the roster of the
// online race).
#include "menu/graphics_menu.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>

#include "base/console.h"
#include "bike/physics.h"
#include "game/camera.h"
#include "game/command_line.h"
#include "game/hud.h"
#include "game/main_loop.h"
#include "game/startup.h"
#include "game/video_mode.h"
#include "gfx/font.h"
#include "gfx/gl_ext.h"
#include "menu/widget.h"
#include "net/net.h"
#include "net/rider_info.h"
#include "platform/grix.h"
#include "race/race.h"

constexpr float SCREEN_X = 0.6666667f, SCREEN_Y = -1.5f;
constexpr float M = WIDGET_MARGIN;
// The choice and button rows are narrower than the sliders.
constexpr float NARROW_ROW = 28;
// The notes beside the title are centred on this axis, from their left.
constexpr float NOTE_AXIS = 12.5f, NOTE_LEFT = 16.5f;
constexpr int FULL_SCREEN = 0x200;
// The Multiplayer screen's server field and roster columns.
constexpr float SERVER_X = 5.3333335f, SERVER_ROW = 32, SERVER_LABEL = 0.1875f;

int server_hist_cursor = -1;

static MenuButton back_to_main = {"Back to Main Menu", {}};
static MenuButton switch_mode = {"Switch To Selected Mode Now", {}};
static MenuButton connect_button = {"Connect", {}};
static MenuButton restart_button = {"Request Restart", {}};

// Item i of the screen: a choice, a slider or the switch button.
struct GraphicsRow {
  ChoiceOption *choice;
  SliderOption *slider;
};
// Row i is menu item i + 1, since item 0 is the back button. An entry with neither pointer set is
// drawn as the switch button; it must stay at index 1, because the key handler tests for item 2.
static const GraphicsRow graphics_rows[18] = {
    {&video_mode, nullptr},          {nullptr, nullptr},  // the switch button
    {nullptr, &ground_detail},       {nullptr, &ground_texture_detail},
    {&ground_texture_dim, nullptr},  {&ground_mipmaps, nullptr},
    {&use_fbo, nullptr},             {&use_shader, nullptr},
    {nullptr, &model_detail},        {nullptr, &model_texture_detail},
    {nullptr, &roost_density},       {&lens_flare, nullptr},
    {&hide_rider, nullptr},          {&rigid_camera, nullptr},
    {nullptr, &fov},                 {nullptr, &first_person_height},
    {nullptr, &first_person_angle},  {nullptr, &volume},
};
// Same order as graphics_rows with the back button in front. The closing nullptr ends the walks in
// menu_hover and menu_item_count.
static int *const graphics_hover[] = {
    back_to_main.rect,          video_mode.rect,          switch_mode.rect,
    ground_detail.rect,         ground_texture_detail.rect, ground_texture_dim.rect,
    ground_mipmaps.rect,        use_fbo.rect,             use_shader.rect,
    model_detail.rect,          model_texture_detail.rect, roost_density.rect,
    lens_flare.rect,            hide_rider.rect,          rigid_camera.rect,
    fov.rect,                   first_person_height.rect, first_person_angle.rect,
    volume.rect,                nullptr};
static int *const multiplayer_hover[] = {back_to_main.rect, connect_button.rect,
                                         restart_button.rect, server_name.rect, nullptr};

const MenuScreen menu_screen_graphics = {"Graphics/Sound Setup", menu_draw_graphics,
                                         menu_key_graphics, graphics_hover};
const MenuScreen menu_screen_multiplayer = {"Multiplayer", menu_draw_multiplayer,
                                            menu_key_multiplayer, multiplayer_hover};

// A zero entry in navigation_keys means no key, so it never matches.
static int nav_key(int key, int which) {
  return navigation_keys[which] && key == navigation_keys[which];
}

// ---------------------------------------------------------------------------
// Graphics/Sound Setup
// ---------------------------------------------------------------------------

static void detected_box(int detected) {
  static const float yes_text[4] = {0.9f, 0.9f, 0.9f, 1}, yes_box[4] = {0, 1, 0, 0.5f};
  static const float no_text[4] = {0, 0, 0, 1}, no_box[4] = {1, 0, 0, 0.5f};
  widget_draw_box(detected ? "Detected" : "Not Detected", detected ? yes_text : no_text,
                  detected ? yes_box : no_box, 10, 0.5f);
}

// The shift by half the text width comes after the scaling, so it is in glyph units and shrinks
// with the text. A text 10 wide at scale 0.75 reaches 3.75 overlay units to either side of the
// axis.
static void centred_note(const char *text, float scale, const float colour[4]) {
  glPushMatrix();
  glTranslatef(NOTE_AXIS, 0, 0);
  glScalef(scale, scale, 1);
  glTranslatef(-text_width(text) * 0.5f, 0, 0);
  text_draw_shadow(colour[0], colour[1], colour[2], colour[3], text);
  glPopMatrix();
}

// Every move down the screen goes through menu_place_move, which keeps place in step with the
// matrix; the widgets are handed place for their position. The matrix that the overlay leaves
// pushed is popped after the rows.
void menu_draw_graphics(void) {
  WidgetPlace place;
  menu_overlay_begin(SCREEN_X, SCREEN_Y, &place);
  widget_draw_title("Graphics/Sound Setup");
  menu_place_move(&place, 0, -2);
  widget_draw_button(&back_to_main, menu_selection == 0, &place, WIDGET_TITLE_WIDTH, 0);
  menu_place_move(&place, 0, -0.5f - WIDGET_ROW_PITCH);
  for (int i = 0; i < 18; i++) {
    int selected = menu_selection == i + 1;
    const GraphicsRow &row = graphics_rows[i];
    if (row.slider) {
      widget_draw_slider(row.slider, selected, &place, WIDGET_ROW_WIDTH, 0, 0.5f);
    } else if (row.choice) {
      // The fraction is of the narrow row, so it is scaled up to put the split at half of
      // WIDGET_ROW_WIDTH, in line with the sliders above and below.
      widget_draw_choice(row.choice, selected, &place, NARROW_ROW, 0.5f * WIDGET_ROW_WIDTH / NARROW_ROW);
      if (row.choice == &use_fbo || row.choice == &use_shader) {
        // The box is no menu item, so the matrix alone moves and place stays at the row.
        glPushMatrix();
        glTranslatef(NARROW_ROW + 2 * M, 0, 0);
        detected_box(row.choice == &use_fbo ? gl_fbo_detected : gl_shader_detected);
        glPopMatrix();
      }
    } else {
      // The switch stands under the Video Mode choice's value.
      float at = 0.5f * WIDGET_ROW_WIDTH + M;
      // The button is an item, so place has to move with the matrix. The step is undone afterwards
      // to bring the next row back to the left edge.
      menu_place_move(&place, at, 0);
      widget_draw_button(&switch_mode, selected, &place, NARROW_ROW * 0.5f, 0);
      menu_place_move(&place, -at, 0);
    }
    menu_place_move(&place, 0, -WIDGET_ROW_PITCH);
  }
  glPopMatrix();

  // The notes stand in the free corner beside the title, where every
  // window size has room for them.
  static const float red[4] = {1, 0, 0, 1}, white[4] = {1, 1, 1, 1};
  // The notes take no input, so the overlay's origin and scale are not asked for.
  hud_overlay_begin(32, SCREEN_X + NOTE_LEFT, SCREEN_Y + 0.25f, nullptr, nullptr);
  centred_note("Some settings will not take effect until next restart", 0.75f, red);
  // The driver strings may be null, and an empty text is drawn instead.
  const char *info[4] = {"Driver info:", gl_vendor ? gl_vendor : "", gl_renderer ? gl_renderer : "",
                         gl_version ? gl_version : ""};
  for (int i = 0; i < 4; i++) {
    // These shifts add up: the four lines stand 0.75, 1.5, 2.25 and 3 units below the red note.
    glTranslatef(0, -0.75f, 0);
    centred_note(info[i], 0.6f, white);
  }
  glPopMatrix();
}

// Choice 1 is the window at xres by yres; any other choice indexes video_mode_sizes directly and
// must lie within that table. Without the table, full screen is requested with a size of 0 by 0.
// With no window nothing happens, and video_mode_current keeps its value.
void menu_switch_video_mode(void) {
  int choice = video_mode.value;
  if (!game_window) return;
  if (choice == 1) {
    grix_window_set_mode(game_window, xres, yres, 0);
  } else {
    int w = video_mode_sizes ? video_mode_sizes[choice].width : 0;
    int h = video_mode_sizes ? video_mode_sizes[choice].height : 0;
    grix_window_set_mode(game_window, w, h, FULL_SCREEN);
  }
  video_mode_current = choice;
}

void menu_key_graphics(int code) {
  // Nineteen items: the back button and the eighteen rows.
  if (menu_select_key(code, 19)) return;
  int s = menu_selection;
  if (s == 0) {
    if (menu_activated(code)) menu_open(MENU_MAIN);
    return;
  }
  // Item 2 is the row without a choice or slider, so it is dealt with before the table lookup.
  if (s == 2) {
    if (menu_activated(code)) menu_switch_video_mode();
    return;
  }
  const GraphicsRow &row = graphics_rows[s - 1];
  if (row.choice) {
    widget_choice_key(row.choice, code, cursor_x, cursor_y);
  } else if (row.slider) {
    widget_slider_key(row.slider, code, cursor_x, cursor_y);
    // roost_frequency is a separate whole-number copy that has to follow the slider after each
    // key. The fraction is cut off, so 12.7 would become 12.
    if (row.slider == &roost_density) roost_frequency = (int)roost_density.value;
  }
}

// ---------------------------------------------------------------------------
// Multiplayer
// ---------------------------------------------------------------------------

static void roster_table(WidgetPlace *place) {
  static const float header[4] = {0, 0, 0, 0.25f}, band[4] = {1, 1, 1, 0.25f};
  struct Column {
    const char *title;
    float x0, x1;
  };
  // Left and right edges in overlay units. The first four columns are centred between them; names
  // start at the left edge of theirs.
  static const Column columns[5] = {
      {"Slot", 0.5f, 4}, {"Ping", 4, 8}, {"No.", 8, 12}, {"Bike", 12, 20}, {"Name", 20, 39.5f}};
  hud_fill_rect(header[0], header[1], header[2], header[3], 0.5f, 0, 39.5f, 1);
  for (const Column &c : columns) {
    glPushMatrix();
    // Half of what the text leaves free goes on either side: "Slot" between 0.5 and 4, if 2 wide,
    // would start at 1.25 and end at 3.25.
    glTranslatef((c.x0 + c.x1 - text_width(c.title)) * 0.5f, 0, 0);
    text_draw_shadow_white(c.title);
    glPopMatrix();
  }
  int row = 0;
  for (int s = 0; s < 40; s++) {
    // Slots that hold neither a human nor a network rider take up no line, so the slot number
    // shown can run ahead of the line count.
    if (net_lineup[s] != LINEUP_HUMAN && net_lineup[s] != LINEUP_NETWORK) continue;
    menu_place_move(place, 0, -1);
    // Counts drawn riders, not slots, so the bands alternate even across skipped slots. The first
    // rider has no band, the second has one.
    if (row++ % 2) hud_fill_rect(band[0], band[1], band[2], band[3], 0.5f, 0, 39.5f, 1);
    char cells[4][64];
    snprintf(cells[0], sizeof cells[0], "%d", s);
    // net_ping is in ticks; the result is cut to whole milliseconds.
    snprintf(cells[1], sizeof cells[1], "%d", (int)(net_ping[s] * TICK_SECONDS * 1000));
    snprintf(cells[2], sizeof cells[2], "%s", net_roster_number[s]);
    snprintf(cells[3], sizeof cells[3], "%s", net_roster_bike[s] ? net_roster_bike[s] : "");
    for (int c = 0; c < 4; c++) {
      glPushMatrix();
      glTranslatef((columns[c].x0 + columns[c].x1 - text_width(cells[c])) * 0.5f, 0, 0);
      text_draw_shadow_white(cells[c]);
      glPopMatrix();
    }
    glPushMatrix();
    glTranslatef(20, 0, 0);
    // The name is drawn straight from the roster, so the 64-byte cells do not shorten it.
    text_draw_shadow_white(net_roster_name[s] ? net_roster_name[s] : "");
    glPopMatrix();
  }
}

void menu_draw_multiplayer(void) {
  WidgetPlace place;
  menu_overlay_begin(SCREEN_X, SCREEN_Y, &place);
  widget_draw_title("Multiplayer");
  menu_place_move(&place, 0, -2);
  widget_draw_button(&back_to_main, menu_selection == 0, &place, WIDGET_TITLE_WIDTH, 0);
  menu_place_move(&place, 0, -WIDGET_ROW_PITCH);
  // Set anew on every draw, so the label follows the socket even when the connection ends without
  // a key press. It reads "Disconnect" while still connecting too.
  connect_button.label = net_socket >= 0 ? "Disconnect" : "Connect";
  widget_draw_button(&connect_button, menu_selection == 1, &place, WIDGET_TITLE_WIDTH, 0);
  menu_place_move(&place, 0, -WIDGET_ROW_PITCH);
  widget_draw_button(&restart_button, menu_selection == 2, &place, WIDGET_TITLE_WIDTH, 0);
  menu_place_move(&place, SERVER_X, -WIDGET_ROW_PITCH);
  widget_draw_text_field(&server_name, menu_selection == 3, &place, SERVER_ROW, 0, SERVER_LABEL);
  // Takes back the field's indent so that the roster starts at the left edge.
  menu_place_move(&place, -SERVER_X, 0);
  if (net_socket >= 0 && net_state == NET_STATE_RACING) {
    menu_place_move(&place, 0, -2 * WIDGET_ROW_PITCH);
    roster_table(&place);
  }
  glPopMatrix();
}

// The current server text becomes history line 0 unless it already is.
static void remember_server(void) {
  const char *text = server_name.buffer;
  if (!text[0] || strcmp(text, server_name_hist[0]) == 0) return;
  // The ranges overlap, which memmove allows and memcpy does not. The oldest line drops out.
  memmove(server_name_hist[1], server_name_hist[0],
          sizeof server_name_hist[0] * (SERVER_HISTORY_COUNT - 1));
  snprintf(server_name_hist[0], SERVER_HISTORY_SIZE, "%s", text);
}

static void browse_history(int older) {
  int c = server_hist_cursor;
  if (older) {
    int to = c < SERVER_HISTORY_COUNT - 1 ? c + 1 : SERVER_HISTORY_COUNT - 1;
    if (to == 0 && strcmp(server_name_hist[0], server_name.buffer) == 0) to = 1;
    // An empty line marks the end of the history: cursor and field stay as they are.
    if (to >= SERVER_HISTORY_COUNT || !server_name_hist[to][0]) return;
    server_hist_cursor = to;
  } else {
    if (c <= 0) {
      server_hist_cursor = -1;
      return;
    }
    server_hist_cursor = c - 1;
  }
  // The extra byte is for the terminator; a longer history line is cut to max_length characters.
  snprintf(server_name.buffer, (size_t)server_name.max_length + 1, "%s",
           server_name_hist[server_hist_cursor]);
  // The new text may be shorter than the old, and the text cursor must not stand beyond its end.
  int length = (int)strlen(server_name.buffer);
  if (server_name.cursor > length) server_name.cursor = length;
}

void menu_key_multiplayer(int code) {
  int s = menu_selection;
  // The page keys are taken before the text field can see them, and only while it is selected.
  // Page Up goes to older lines.
  if (s == 3 && (nav_key(code, NAV_PAGE_UP) || nav_key(code, NAV_PAGE_DOWN))) {
    browse_history(nav_key(code, NAV_PAGE_UP));
    return;
  }
  if (menu_select_key(code, 4)) return;
  // The field gets every remaining key, so this must come before the activation test, which would
  // take a space as a press.
  if (s == 3) {
    widget_text_field_key(&server_name, code);
    return;
  }
  if (!menu_activated(code)) return;
  if (s == 0) {
    menu_open(MENU_MAIN);
  } else if (s == 1) {
    // An open socket has two ways out: past the connecting stage net_leave is called, while an
    // attempt still under way is simply reset with a console message.
    if (net_socket >= 0 && net_state != NET_STATE_CONNECTING) {
      net_leave();
    } else if (net_socket >= 0) {
      console_print("Disconnected\n");
      net_reset();
    } else {
      remember_server();
      server_hist_cursor = -1;
      // Static because net_server_name keeps pointing at it after this function returns. Being a
      // copy, it does not change when the player edits the field later.
      static char connect_to[SERVER_HISTORY_SIZE];
      snprintf(connect_to, sizeof connect_to, "%s", server_name.buffer);
      net_server_name = connect_to;
      menu_open(MENU_NONE);
    }
  } else if (s == 2) {
    // Outside an online race no request is sent, yet the menu closes all the same. The message
    // appears only if udp_last_error is clear after the call.
    if (net_socket >= 0 && net_state == NET_STATE_RACING) {
      net_request_restart();
      if (!udp_last_error) console_print("Requesting restart\n");
    }
    menu_open(MENU_NONE);
  }
}
