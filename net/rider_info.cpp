/*
 * Converts between a rider's appearance and the text that carries it over the network. Outgoing
 * text is built from the current option values; incoming text is split into per-slot roster
 * tables, from which net_roster_get later hands out the look of a rider. In those tables null
 * means nothing has been received, while an empty texture name means the default look. Both
 * directions must agree on the order of the fields.
 */
#include "net/rider_info.h"

#include <cstdio>
#include <cstring>

#include "base/grow_array.h"
#include "base/intern.h"
#include "bike/bike.h"
#include "menu/option.h"
#include "menu/skin.h"

const char *net_roster_bike[40];
const char *net_roster_rider_texture[40];
const char *net_roster_bike_texture[40];
const char *net_roster_wheel_texture[40];
const char *net_roster_head_texture[40];
char net_roster_number[40][4];
const char *net_roster_name[40];

// Gives an empty string for a missing list or a value outside it, so the caller can measure and
// print the result without checks.
static const char *current_choice(const ChoiceOption *option) {
  if (!option->choices || option->value < 0 || option->value >= option->count) return "";
  const char *text = option->choices[option->value];
  return text ? text : "";
}

// The skin list's data name at the record's selection; "" for the default
// entry or a selection outside the list.
static const char *skin_at(GrowArray *paths, const ChoiceOption *option) {
  const char **p = (const char **)grow_array_at(paths, option->value);
  return p && *p ? *p : "";
}

void net_format_rider_info(char *out, int room) {
  if (room <= 0) return;
  const char *values[7] = {
      current_choice(&bike),
      skin_at(&skin_body_paths, &rider_texture),
      skin_at(&skin_bike_paths, &bike_texture),
      skin_at(&skin_wheel_paths, &wheel_texture),
      skin_at(&skin_head_paths, &head_texture),
      number.buffer ? number.buffer : "",
      name.buffer ? name.buffer : "",
  };
  // Four bars and two line breaks. The strict comparison leaves room for the terminating zero: in
  // a room of 465, texts of 458 bytes fit and 459 fall back to the short form.
  size_t total = 6;
  for (const char *v : values) total += strlen(v);
  if (total < (size_t)room)
    snprintf(out, (size_t)room, "%s|%s|%s|%s|%s\n%s\n%s", values[0], values[1], values[2],
             values[3], values[4], values[5], values[6]);
  else
    snprintf(out, (size_t)room, "%s\n%s\n%s", values[0], values[5], values[6]);
}

// A texture name from the server is only taken when it can be one of our
// skin images; anything else rides with the default look.
static const char *roster_texture(const char *text) {
  if (!text[0] || !bike_skin_name_ok(text, "")) return string_intern("");
  return string_intern(text);
}

// Cuts the text at its line breaks before looking for bars, so a bar in the number or name is not
// taken for a field separator.
void net_parse_rider_info(int slot, char *text) {
  if (slot < 0 || slot >= 40 || !text) return;
  char *r1 = strchr(text, '\n');
  if (r1) {
    *r1++ = 0;
    char *r2 = strchr(r1, '\n');
    if (r2) *r2++ = 0;
    // Three characters and the terminating zero fill the row: "1234" is kept as "123".
    snprintf(net_roster_number[slot], sizeof net_roster_number[slot], "%.3s", r1);
    net_clean_text(net_roster_number[slot]);
    if (r2) {
      char *end = strchr(r2, '\n');
      if (end) *end = 0;
      net_clean_text(r2);
      net_roster_name[slot] = string_intern(r2);
    }
  }
  const char **fields[4] = {&net_roster_rider_texture[slot], &net_roster_bike_texture[slot],
                            &net_roster_wheel_texture[slot], &net_roster_head_texture[slot]};
  char *bar = strchr(text, '|');
  if (bar) *bar = 0;
  net_roster_bike[slot] = string_intern(text);
  char *field = bar ? bar + 1 : nullptr;
  // Stops when the fields run out. The short form has no bars, so the texture entries stay as they
  // were, null after a clear.
  for (int i = 0; i < 4 && field; i++) {
    char *next = strchr(field, '|');
    if (next) *next = 0;
    *fields[i] = roster_texture(field);
    field = next ? next + 1 : nullptr;
  }
}

void net_roster_clear(void) {
  for (int s = 0; s < 40; s++) {
    net_roster_bike[s] = net_roster_rider_texture[s] = net_roster_bike_texture[s] = nullptr;
    net_roster_wheel_texture[s] = net_roster_head_texture[s] = net_roster_name[s] = nullptr;
    net_roster_number[s][0] = 0;
  }
}

static const char *texture_or_default(const char *name) { return name && name[0] ? name : nullptr; }

int net_roster_get(int slot, const char **bike_name, const char **number_text,
                   const char *textures[4]) {
  // An entry without a bike name counts as no entry, and the outputs are left untouched.
  if (slot < 0 || slot >= 40 || !net_roster_bike[slot] || !net_roster_bike[slot][0]) return 0;
  *bike_name = net_roster_bike[slot];
  *number_text = net_roster_number[slot];
  textures[0] = texture_or_default(net_roster_rider_texture[slot]);
  // The helmet comes second here but last in the text and in the parser's field list.
  textures[1] = texture_or_default(net_roster_head_texture[slot]);
  textures[2] = texture_or_default(net_roster_bike_texture[slot]);
  textures[3] = texture_or_default(net_roster_wheel_texture[slot]);
  return 1;
}

void net_clean_text(char *text) {
  // Read as unsigned because bytes from 128 up could otherwise be negative and be blanked as
  // control characters.
  for (unsigned char *p = (unsigned char *)text; *p; p++)
    if (*p < 32 || *p == 127) *p = ' ';
}
