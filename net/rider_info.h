// Rider-information strings: how a rider looks and is called online, and the
// roster tables filled from the server's strings.
#pragma once

// Per rider slot, interned texts (null while unknown).
extern const char *net_roster_bike[40];
extern const char *net_roster_rider_texture[40];
extern const char *net_roster_bike_texture[40];
extern const char *net_roster_wheel_texture[40];
extern const char *net_roster_head_texture[40];
extern char net_roster_number[40][4];
extern const char *net_roster_name[40];

// The local rider's string from the settings into out (room bytes):
// "bike|rider|bike graphics|wheels|helmet\nnumber\nname", or
// "bike\nnumber\nname" when that does not fit.
void net_format_rider_info(char *out, int room);
// Splits a received string, in place, into slot's roster entries.
void net_parse_rider_info(int slot, char *text);
// Every roster entry cleared.
void net_roster_clear(void);
// Appearance of the rider in slot from the roster: 0 when it has none.
// textures: riding gear, helmet, bike graphics, wheels (null = default).
int net_roster_get(int slot, const char **bike, const char **number, const char *textures[4]);
// Text from the server made fit for the message line: every control
// character becomes a space, in place.
void net_clean_text(char *text);
