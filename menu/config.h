// The configuration file "config" in the home folder: every option record
// read at start-up and written back at shutdown, one "key=value" line each.
#pragma once

#include "menu/option.h"

// Reads "@config" into the records. A missing file leaves the defaults;
// unknown keys and values that do not fit are skipped with one log line
// each. Never fatal.
void config_load(void);
// Writes every key to a temporary file beside "config" and renames it over
// the old one, so a write that fails part-way keeps the old file. 1 when the
// new file is in place.
int config_save(void);
// Sets an integer setting for this run only (a command-line option): the
// file keeps the value it had, unless the setting is changed again later in
// the run.
void config_override_int(int *record, int value);
// Forgets every override: the next save writes the values as they stand.
void config_overrides_clear(void);
// One binding value: "x", "(k)x" or "(min,max)axis name"; 1, or
// 0 (the binding left as it was) for axis limits that are equal or not
// numbers.
int config_parse_binding(ControlBinding *binding, const char *text);

// The twenty bindings in file and screen order.
extern ControlBinding *const config_bindings[BINDING_COUNT];
