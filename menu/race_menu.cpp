#include "menu/race_menu.h"

#include "menu/option.h"

static MenuButton back_main = {"Back to Main Menu", {}};
static int *const back_hover[] = {back_main.rect, nullptr};

const MenuScreen menu_screen_new_race = {"New Race", nullptr, nullptr, back_hover};
const MenuScreen menu_screen_list_chooser = {"Choose Track", nullptr, nullptr, back_hover};
const MenuScreen menu_screen_playback = {"Playback Race", nullptr, nullptr, back_hover};
const MenuScreen menu_screen_series_list = {"Points Series", nullptr, nullptr, back_hover};
const MenuScreen menu_screen_series_event = {"Points Series", nullptr, nullptr, back_hover};
const MenuScreen menu_screen_time_trial = {"Time Trial", nullptr, nullptr, back_hover};
