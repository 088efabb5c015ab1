// The bike set-up screens: Bike Setup (the bike, the rider's name, number
// and looks, overall stability, brakes, clutch and riding aids), Suspension
// and Gearing (with each setting's effect on the chosen bike in workshop
// units) and Advanced Stability Setup. A change that alters how the bike
// rides reaches the local rider under the camera at once.
#include "menu/setup_menu.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>

#include "bike/bike_model.h"
#include "bike/rider.h"
#include "game/camera.h"
#include "game/main_loop.h"
#include "gfx/font.h"
#include "menu/race_menu.h"
#include "menu/skin.h"
#include "menu/stability.h"
#include "menu/widget.h"
#include "net/net.h"
#include "race/bike_setup.h"

// Where the screens put their title, as the other screens do.
constexpr float SCREEN_X = 0.6666667f, SCREEN_Y = -1.5f;
constexpr float M = WIDGET_MARGIN;
// The narrow rows of the Bike Setup screen and their second column.
constexpr float NARROW_ROW = 20.333334f, SECOND_COLUMN = 21.663334f;
constexpr float NARROW_LABEL = 0.33f, AIDS_LABEL = 0.67f;
// Factor from degrees to radians (pi / 180). It serves as the scale of the roll limit angle: a
// slider at 45 gives 45 * 0.01745 = 0.785.
constexpr float DEGREES = 0.017453292519943295f;

// The hover tables below hold pointers to these buttons' rects, so the buttons need static storage
// and must be drawn in place, not from a copy.
static MenuButton back_to_main = {"Back to Main Menu", {}};
static MenuButton to_suspension = {"Suspension and Gearing", {}};
static MenuButton to_stability = {"Advanced Stability Setup", {}};
static MenuButton back_to_setup = {"Back to Bike Setup Menu", {}};

// The order here is the screen's selection numbering, which the draw and key functions repeat as
// literal numbers: 0-2 buttons, 3 bike, 4 name, 5 number, 6-9 looks, 10-14 sliders, 15-23 aids. A
// row added or moved must change in all three places, along with the row count given to
// menu_select_key. The null ends the list.
static int *const bike_setup_hover[] = {
    back_to_main.rect,       to_suspension.rect,         to_stability.rect,
    bike.rect,               name.rect,                  number.rect,
    rider_texture.rect,      head_texture.rect,          bike_texture.rect,
    wheel_texture.rect,      stability.rect,             auto_clutch_rpms.rect,
    brake_torque.rect,       rear_brake_torque.rect,     max_dab_speed.rect,
    arcade.rect,             front_brake.rect,           rear_brake.rect,
    stop_wheelies.rect,      auto_shift.rect,            auto_dab.rect,
    sticky_dab.rect,         reverse_steering.rect,      lean_indicator.rect,
    nullptr};

// Indexed by selection minus one, because row 0 of the screen is the back button.
// menu_suspension_reading picks its units by the same row numbers, so item 3 must stay the fork
// spring rate (index 2) and item 10 the front sprocket (index 9).
static SliderOption *const suspension_sliders[16] = {
    &fork_compression_adjustment, &fork_rebound_adjustment,    &fork_spring_rate_adjustment,
    &fork_preload_adjustment,     &fork_oil_level_adjustment,  &shock_compression_adjustment,
    &shock_rebound_adjustment,    &shock_spring_rate_adjustment, &shock_preload_adjustment,
    &front_sprocket_adjustment,   &rear_sprocket_adjustment,   &rider_yspring,
    &rider_ydamping,              &rider_zspring,              &rider_zdamping,
    &rider_mass_distribution};
// Row 0 is the back button, then the sliders in the order of suspension_sliders, so that an index
// here equals menu_selection.
static int *const suspension_hover[] = {
    back_to_setup.rect,
    fork_compression_adjustment.rect, fork_rebound_adjustment.rect,
    fork_spring_rate_adjustment.rect, fork_preload_adjustment.rect,
    fork_oil_level_adjustment.rect,   shock_compression_adjustment.rect,
    shock_rebound_adjustment.rect,    shock_spring_rate_adjustment.rect,
    shock_preload_adjustment.rect,    front_sprocket_adjustment.rect,
    rear_sprocket_adjustment.rect,    rider_yspring.rect,
    rider_ydamping.rect,              rider_zspring.rect,
    rider_zdamping.rect,              rider_mass_distribution.rect,
    nullptr};

// The twelve parts of the stability aid with the setter each one drives.
struct StabilityRow {
  SliderOption *slider;
  void (*set)(Rider *, float);
  // Multiplies the slider's value on its way to the setter. It is 1 where the setter takes the
  // slider's own unit, and DEGREES for the roll limit angle.
  float scale;
};
// Drawing and key handling both walk this table, so slider and setter stay paired. The order must
// match stability_hover, which has the back button in front: row i here is selection i + 1.
static const StabilityRow stability_rows[12] = {
    {&leveling, rider_set_leveling, 1},
    {&roll_damping, rider_set_roll_damping, 1},
    {&roll_limit_angle, rider_set_roll_limit_angle, DEGREES},
    {&roll_limit_factor, rider_set_roll_limit_factor, 1},
    {&steering_damping, rider_set_steering_damping, 1},
    {&steering_strength, rider_set_steering_strength, 1},
    {&max_steering_force, rider_set_max_steering_force, 1},
    {&direct_steering, rider_set_direct_steering, 1},
    {&slow_damping_speed, rider_set_slow_damping_speed, 1},
    {&slow_damping_factor, rider_set_slow_damping_factor, 1},
    {&land_damping_falloff, rider_set_land_damping_falloff, 1},
    {&land_damping_factor, rider_set_land_damping_factor, 1},
};
static int *const stability_hover[] = {
    back_to_setup.rect,       leveling.rect,           roll_damping.rect,
    roll_limit_angle.rect,    roll_limit_factor.rect,  steering_damping.rect,
    steering_strength.rect,   max_steering_force.rect, direct_steering.rect,
    slow_damping_speed.rect,  slow_damping_factor.rect, land_damping_falloff.rect,
    land_damping_factor.rect, nullptr};

const MenuScreen menu_screen_bike_setup = {"Bike Setup", menu_draw_bike_setup, menu_key_bike_setup,
                                           bike_setup_hover};
const MenuScreen menu_screen_suspension = {"Suspension and Gearing", menu_draw_suspension,
                                           menu_key_suspension, suspension_hover};
const MenuScreen menu_screen_stability = {"Advanced Stability Setup", menu_draw_stability,
                                          menu_key_stability, stability_hover};

// Returns the rider that a changed setting should reach at once, or null when the view slot is out
// of range, empty, or shows a rider of another kind. The range test has to come before the table
// is read. On null the callers leave the riders alone, and the change stays in the option records.
Rider *menu_local_rider(void) {
  if (view_slot < 0 || view_slot >= MAX_RIDERS) return nullptr;
  Rider *rider = rider_table[view_slot];
  return rider && rider_kinds[view_slot] == RIDER_KIND_LOCAL ? rider : nullptr;
}

// Null when the bike list has not been filled or the selected index lies outside it, so callers
// must test the result before using it as a name.
static const char *chosen_bike(void) {
  return bike.choices && bike.value >= 0 && bike.value < bike.count ? bike.choices[bike.value]
                                                                   : nullptr;
}

// Sets up the local rider's bike again as a whole instead of passing on one setting. Used for the
// sliders that have no setter of their own in this code.
static void apply_all(void) {
  Rider *rider = menu_local_rider();
  if (rider) race_apply_bike_setup(rider);
}

// ---------------------------------------------------------------------------
// Bike Setup
// ---------------------------------------------------------------------------

void menu_draw_bike_setup(void) {
  WidgetPlace place;
  menu_overlay_begin(SCREEN_X, SCREEN_Y, &place);
  widget_draw_title("Bike Setup");
  int s = menu_selection;
  // Moves are relative and add up, so each block below starts from where the one before it left
  // the place.
  menu_place_move(&place, 0, -2);
  MenuButton *buttons[3] = {&back_to_main, &to_suspension, &to_stability};
  for (int i = 0; i < 3; i++) {
    if (i) menu_place_move(&place, 0, -WIDGET_ROW_PITCH);
    widget_draw_button(buttons[i], s == i, &place, WIDGET_TITLE_WIDTH, 0);
  }
  // The bike and the rider's name and number beside the buttons.
  float beside = WIDGET_TITLE_WIDTH + 4 * M;
  // The third button left the place two rows down. This goes back up to the first button's row and
  // across, so that bike, name and number line up with the three buttons.
  menu_place_move(&place, beside, 2 * WIDGET_ROW_PITCH);
  widget_draw_choice(&bike, s == 3, &place, NARROW_ROW, NARROW_LABEL);
  menu_place_move(&place, 0, -WIDGET_ROW_PITCH);
  widget_draw_text_field(&name, s == 4, &place, NARROW_ROW, 0, NARROW_LABEL);
  menu_place_move(&place, 0, -WIDGET_ROW_PITCH);
  widget_draw_text_field(&number, s == 5, &place, NARROW_ROW, 0, NARROW_LABEL);
  // Undoes the sideways step. The place is level with the third button again, so one row plus a
  // gap of 1.5 clears both columns.
  menu_place_move(&place, -beside, -1.5f - WIDGET_ROW_PITCH);

  ChoiceOption *looks[4] = {&rider_texture, &head_texture, &bike_texture, &wheel_texture};
  for (int i = 0; i < 4; i++) {
    widget_draw_choice(looks[i], s == 6 + i, &place, WIDGET_ROW_WIDTH, NARROW_LABEL);
    menu_place_move(&place, 0, -WIDGET_ROW_PITCH);
  }
  menu_place_move(&place, 0, -0.5f);
  SliderOption *sliders[5] = {&stability, &auto_clutch_rpms, &brake_torque, &rear_brake_torque,
                              &max_dab_speed};
  for (int i = 0; i < 5; i++) {
    widget_draw_slider(sliders[i], s == 10 + i, &place, WIDGET_ROW_WIDTH, 0, 0.5f);
    menu_place_move(&place, 0, -WIDGET_ROW_PITCH);
  }
  menu_place_move(&place, 0, -0.5f);
  ChoiceOption *left[5] = {&arcade, &front_brake, &rear_brake, &stop_wheelies, &auto_shift};
  ChoiceOption *right[4] = {&auto_dab, &sticky_dab, &reverse_steering, &lean_indicator};
  // The selection runs down the left column (15-19) and then down the right (20-23), although the
  // rows are drawn in pairs: i = 2 draws rear_brake as 17 and reverse_steering as 22. The right
  // column is one shorter, hence the test on i, and its sideways step is undone before moving
  // down.
  for (int i = 0; i < 5; i++) {
    widget_draw_choice(left[i], s == 15 + i, &place, NARROW_ROW, AIDS_LABEL);
    if (i < 4) {
      menu_place_move(&place, SECOND_COLUMN, 0);
      widget_draw_choice(right[i], s == 20 + i, &place, NARROW_ROW, AIDS_LABEL);
      menu_place_move(&place, -SECOND_COLUMN, 0);
    }
    menu_place_move(&place, 0, -WIDGET_ROW_PITCH);
  }
  // Balances the matrix that menu_overlay_begin leaves pushed. A return added above this line
  // would leave the matrix stack one too deep.
  glPopMatrix();
}

static int activates(int code) { return menu_activated(code); }

// A zero entry in navigation_keys counts as unbound. Without the first test, a key code of 0 would
// match every unbound entry.
static int nav_key(int key, int which) {
  return navigation_keys[which] && key == navigation_keys[which];
}

// Passes one changed aid to the local rider through its own setter, so the rest of the bike's
// set-up is not applied again. The choice is recognised by its address. sticky_dab,
// reverse_steering and lean_indicator match no branch, so for them nothing is sent to the rider
// here.
static void aid_changed(ChoiceOption *choice) {
  Rider *rider = menu_local_rider();
  if (!rider) return;
  // net_no_arcade overrides the rider's setting but leaves the option record as chosen.
  if (choice == &arcade) rider_set_arcade(rider, net_no_arcade ? 0 : arcade.value);
  if (choice == &front_brake) rider_set_front_antilock(rider, front_brake.value);
  if (choice == &rear_brake) rider_set_rear_antilock(rider, rear_brake.value);
  // The choice's index is translated through a table of three. The remainder keeps an index of
  // zero or more inside it: 4 would read entry 1.
  if (choice == &stop_wheelies)
    rider_set_stop_wheelies(rider, stop_wheelies_bits[stop_wheelies.value % 3]);
  if (choice == &auto_shift) rider_set_auto_shift(rider, auto_shift.value);
  if (choice == &auto_dab) rider_set_auto_dab(rider, auto_dab.value);
}

static void next_skin(ChoiceOption *choice, int step) {
  if (choice->count <= 0) return;
  // C++ remainders keep the sign of the left side, so the count is added before a second
  // remainder. With 5 skins, stepping back from 0 gives -1 % 5 = -1, then 4, then 4: the last
  // skin. An empty list has returned above, as the remainder would divide by zero.
  choice->value = ((choice->value + step) % choice->count + choice->count) % choice->count;
}

void menu_key_bike_setup(int code) {
  // Selection keys are used up here. The rest relies on the selection being 0-23, since the last
  // block indexes a table of nine with s - 15.
  if (menu_select_key(code, 24)) return;
  int s = menu_selection;
  if (s <= 2) {
    static const int targets[3] = {MENU_MAIN, MENU_SUSPENSION, MENU_STABILITY};
    if (activates(code)) menu_open(targets[s]);
    return;
  }
  if (s == 3) {
    if (widget_choice_key(&bike, code, cursor_x, cursor_y)) {
      // Each bike has its own paint: the list starts again at "default".
      skin_bike_rebuild();
      net_info_changed = 1;
    }
    return;
  }
  if (s == 4 || s == 5) {
    widget_text_field_key(s == 4 ? &name : &number, code);
    // Set for each key that reaches the field, without asking whether the text changed.
    net_info_changed = 1;
    return;
  }
  if (s >= 6 && s <= 9) {
    static ChoiceOption *const looks[4] = {&rider_texture, &head_texture, &bike_texture,
                                           &wheel_texture};
    static const char *const titles[4] = {"Choose Riding Gear", "Choose Helmet",
                                          "Choose Bike Graphics", "Choose Wheel Graphics"};
    ChoiceOption *choice = looks[s - 6];
    // These keys open the full list, while NAV_RIGHT and NAV_LEFT step through the skins in place.
    // NAV_CURSOR_LEFT belongs to the first group and is not the same entry as NAV_LEFT.
    if (nav_key(code, NAV_ENTER) || nav_key(code, NAV_KEYPAD_ENTER) || code == ' ' ||
        nav_key(code, NAV_CURSOR_LEFT)) {
      menu_chooser_open(choice, titles[s - 6]);
    } else if (nav_key(code, NAV_RIGHT)) {
      next_skin(choice, 1);
    } else if (nav_key(code, NAV_LEFT)) {
      next_skin(choice, -1);
    } else {
      // Other keys leave before the flag below is set, as they change nothing.
      return;
    }
    net_info_changed = 1;
    return;
  }
  if (s == 10) {
    if (code == '*') {
      menu_open(MENU_STABILITY);
      return;
    }
    // Compared as whole numbers, because config_apply_stability takes one. Going from 50.2 to 50.8
    // is 50 both times and applies nothing; going to 51 does. apply_all comes second, so the rider
    // is set up after that call has done its work.
    int before = (int)stability.value;
    widget_slider_key(&stability, code, cursor_x, cursor_y);
    if ((int)stability.value != before) {
      config_apply_stability((int)stability.value);
      apply_all();
    }
    return;
  }
  if (s >= 11 && s <= 14) {
    static SliderOption *const sliders[4] = {&auto_clutch_rpms, &brake_torque,
                                             &rear_brake_torque, &max_dab_speed};
    widget_slider_key(sliders[s - 11], code, cursor_x, cursor_y);
    apply_all();
    return;
  }
  // Same order as the aids on screen, the left column followed by the right, so that s - 15 finds
  // the record that was drawn as selected.
  static ChoiceOption *const choices[9] = {&arcade,   &front_brake, &rear_brake,
                                           &stop_wheelies, &auto_shift, &auto_dab,
                                           &sticky_dab, &reverse_steering, &lean_indicator};
  ChoiceOption *choice = choices[s - 15];
  if (widget_choice_key(choice, code, cursor_x, cursor_y)) aid_changed(choice);
}

// ---------------------------------------------------------------------------
// Suspension and Gearing
// ---------------------------------------------------------------------------

// The setting's effect on the chosen bike, in workshop units; empty when
// the row has none.
void menu_suspension_reading(int item, const BikeModel *model, char *out, int size) {
  // Emptied first, so a missing model or a row without a reading gives an empty string, which the
  // draw function takes as nothing to draw. The buffer must hold at least one character.
  out[0] = 0;
  if (!model) return;
  // The slider's value in hundredths: 50 becomes 0.5. The item must be 1-16, because the table is
  // read before the switch can reject it.
  float v = (float)(suspension_sliders[item - 1]->value * 0.01);
  switch (item) {
    case 3: snprintf(out, (size_t)size, "%.3f kg/mm", bike_model_fork_spring_rate(model, v)); break;
    case 4: snprintf(out, (size_t)size, "%.2f mm", bike_model_fork_preload(model, v)); break;
    case 5: snprintf(out, (size_t)size, "%.2f mm", bike_model_fork_oil_level(model, v)); break;
    case 8: snprintf(out, (size_t)size, "%.2f kg/mm", bike_model_shock_spring_rate(model, v)); break;
    case 9: snprintf(out, (size_t)size, "%.2f mm", bike_model_shock_preload(model, v)); break;
    // The sprocket rows skip v and add the slider's value as teeth: a 13-tooth sprocket with the
    // slider at -1 reads "12.00 teeth".
    case 10:
      snprintf(out, (size_t)size, "%.2f teeth",
               bike_model_front_sprocket(model) + (float)front_sprocket_adjustment.value);
      break;
    case 11:
      snprintf(out, (size_t)size, "%.2f teeth",
               bike_model_rear_sprocket(model) + (float)rear_sprocket_adjustment.value);
      break;
    default: break;
  }
}

void menu_draw_suspension(void) {
  WidgetPlace place;
  menu_overlay_begin(SCREEN_X, SCREEN_Y, &place);
  widget_draw_title("Suspension and Gearing");
  menu_place_move(&place, 0, -2);
  widget_draw_button(&back_to_setup, menu_selection == 0, &place, WIDGET_TITLE_WIDTH, 0);
  menu_place_move(&place, 0, -1.5f - WIDGET_ROW_PITCH);
  // Looked up on each draw, so the readings follow the bike chosen at the moment. With no valid
  // choice the model is null and the sliders are drawn without readings.
  const BikeModel *model = chosen_bike() ? bike_model_find(chosen_bike()) : nullptr;
  for (int i = 1; i <= 16; i++) {
    // A half unit between the fork, shock, sprocket and rider groups.
    if (i == 6 || i == 10 || i == 12 || i == 14 || i == 16) menu_place_move(&place, 0, -0.5f);
    widget_draw_slider(suspension_sliders[i - 1], menu_selection == i, &place, WIDGET_ROW_WIDTH, 0,
                       0.5f);
    char reading[64];
    menu_suspension_reading(i, model, reading, sizeof reading);
    if (reading[0]) {
      glPushMatrix();
      // Centres the reading on the point three quarters along the row: in a row 40 wide, a text 6
      // wide starts at 30 - 3 = 27. The push and pop keep this shift from carrying over to the
      // rows below.
      glTranslatef(WIDGET_ROW_WIDTH * 0.75f - text_width(reading) * 0.5f, 0, 0);
      text_draw_shadow(0.5f, 0.5f, 0.5f, 0.8f, reading);
      glPopMatrix();
    }
    menu_place_move(&place, 0, -WIDGET_ROW_PITCH);
  }
  glPopMatrix();
}

void menu_key_suspension(int code) {
  // Seventeen rows: the back button and sixteen sliders. This bound keeps the index into
  // suspension_sliders valid further down.
  if (menu_select_key(code, 17)) return;
  if (menu_selection == 0) {
    if (activates(code)) menu_open(MENU_BIKE_SETUP);
    return;
  }
  widget_slider_key(suspension_sliders[menu_selection - 1], code, cursor_x, cursor_y);
  // Runs after the slider has taken the key, so the rider gets the new value, and for each key
  // that gets this far, whether or not the slider moved.
  apply_all();
}

// ---------------------------------------------------------------------------
// Advanced Stability Setup
// ---------------------------------------------------------------------------

void menu_draw_stability(void) {
  WidgetPlace place;
  menu_overlay_begin(SCREEN_X, SCREEN_Y, &place);
  widget_draw_title("Advanced Stability Setup");
  menu_place_move(&place, 0, -2);
  widget_draw_button(&back_to_setup, menu_selection == 0, &place, WIDGET_TITLE_WIDTH, 0);
  menu_place_move(&place, 0, -1.5f - WIDGET_ROW_PITCH);
  // Selection 0 is the back button, so slider i is highlighted at i + 1, the same shift the key
  // function undoes.
  for (int i = 0; i < 12; i++) {
    widget_draw_slider(stability_rows[i].slider, menu_selection == i + 1, &place,
                       WIDGET_ROW_WIDTH, 0, 0.5f);
    menu_place_move(&place, 0, -WIDGET_ROW_PITCH);
  }
  glPopMatrix();
}

void menu_key_stability(int code) {
  // Thirteen rows: the back button and the twelve entries of stability_rows.
  if (menu_select_key(code, 13)) return;
  if (menu_selection == 0) {
    if (activates(code)) menu_open(MENU_BIKE_SETUP);
    return;
  }
  const StabilityRow &row = stability_rows[menu_selection - 1];
  widget_slider_key(row.slider, code, cursor_x, cursor_y);
  Rider *rider = menu_local_rider();
  // Calls just this row's setter, with the value read after the slider has handled the key. With
  // no local rider under the camera, the slider keeps its new value and no setter runs.
  if (rider) row.set(rider, (float)(row.slider->value * row.scale));
}
