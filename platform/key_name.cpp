// Key codes and their names. Keys are numbered by their set-1 scan codes
// (0x100 added for extended keys) so that codes never depend on the layout
// or on the window system; names are our own, so the names a configuration
// file holds stay the same whatever SDL version or layout runs the program.
#include "platform/platform_internal.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Translates between SDL scancodes, numeric key codes and readable names, in both directions. A
// name passes through the alias list, then the name tables, then the hexadecimal form, and last
// the window's devices; a code goes back to a name through the same tables and device list. Scan
// codes run from 0 to 0x1FF and index the per-key arrays, while the codes handed out add
// GRIX_KEY_BASE, so 0 is free to mean "no key". The two lookup arrays are filled on first use and
// kept, and the aliases live in one list shared by all windows.
enum { KEY_SCAN_CODES = 512 };

// The scan code here already includes 0x100 for an extended key but not GRIX_KEY_BASE. Several SDL
// scancodes may share one scan code, as BACKSLASH and NONUSHASH share 0x2B, so the table cannot be
// inverted to a single SDL key.
struct KeyFromSdl {
  SDL_Scancode scancode;
  int scan;
};

// SDL numbers keys by USB usage; this is their place on a PC keyboard, with
// the codes Windows reports for the odd ones: Num Lock and Pause swap their
// extended bit, keypad Enter and "/" and Right Ctrl are extended.
static const KeyFromSdl KEY_FROM_SDL[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04}, {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08}, {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13}, {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17}, {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D}, {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25}, {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28}, {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B}, {SDL_SCANCODE_NONUSHASH, 0x2B}, {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E}, {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D}, {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F}, {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43}, {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_PAUSE, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46}, {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49}, {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C}, {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_KP_1, 0x4F}, {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57}, {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_KP_EQUALS, 0x59}, {SDL_SCANCODE_F13, 0x64}, {SDL_SCANCODE_F14, 0x65},
    {SDL_SCANCODE_F15, 0x66}, {SDL_SCANCODE_F16, 0x67}, {SDL_SCANCODE_F17, 0x68},
    {SDL_SCANCODE_F18, 0x69}, {SDL_SCANCODE_F19, 0x6A}, {SDL_SCANCODE_F20, 0x6B},
    {SDL_SCANCODE_F21, 0x6C}, {SDL_SCANCODE_F22, 0x6D}, {SDL_SCANCODE_F23, 0x6E},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70}, {SDL_SCANCODE_INTERNATIONAL1, 0x73},
    {SDL_SCANCODE_F24, 0x76}, {SDL_SCANCODE_INTERNATIONAL4, 0x79},
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B}, {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
    {SDL_SCANCODE_AUDIOPREV, 0x110}, {SDL_SCANCODE_AUDIONEXT, 0x119},
    {SDL_SCANCODE_KP_ENTER, 0x11C}, {SDL_SCANCODE_RCTRL, 0x11D}, {SDL_SCANCODE_MUTE, 0x120},
    {SDL_SCANCODE_AUDIOMUTE, 0x120}, {SDL_SCANCODE_AUDIOPLAY, 0x122},
    {SDL_SCANCODE_AUDIOSTOP, 0x124}, {SDL_SCANCODE_VOLUMEDOWN, 0x12E},
    {SDL_SCANCODE_VOLUMEUP, 0x130}, {SDL_SCANCODE_KP_DIVIDE, 0x135},
    {SDL_SCANCODE_PRINTSCREEN, 0x137}, {SDL_SCANCODE_RALT, 0x138},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x145}, {SDL_SCANCODE_HOME, 0x147}, {SDL_SCANCODE_UP, 0x148},
    {SDL_SCANCODE_PAGEUP, 0x149}, {SDL_SCANCODE_LEFT, 0x14B}, {SDL_SCANCODE_RIGHT, 0x14D},
    {SDL_SCANCODE_END, 0x14F}, {SDL_SCANCODE_DOWN, 0x150}, {SDL_SCANCODE_PAGEDOWN, 0x151},
    {SDL_SCANCODE_INSERT, 0x152}, {SDL_SCANCODE_DELETE, 0x153}, {SDL_SCANCODE_LGUI, 0x15B},
    {SDL_SCANCODE_RGUI, 0x15C}, {SDL_SCANCODE_APPLICATION, 0x15D}, {SDL_SCANCODE_POWER, 0x15E},
    // The rest of a PC keyboard's keys, so that every key can be bound.
    {SDL_SCANCODE_SYSREQ, 0x54}, {SDL_SCANCODE_KP_COMMA, 0x7E},
    {SDL_SCANCODE_CALCULATOR, 0x121}, {SDL_SCANCODE_AC_HOME, 0x132},
    {SDL_SCANCODE_SLEEP, 0x15F}, {SDL_SCANCODE_AC_SEARCH, 0x165},
    {SDL_SCANCODE_AC_BOOKMARKS, 0x166}, {SDL_SCANCODE_AC_REFRESH, 0x167},
    {SDL_SCANCODE_AC_STOP, 0x168}, {SDL_SCANCODE_AC_FORWARD, 0x169},
    {SDL_SCANCODE_AC_BACK, 0x16A}, {SDL_SCANCODE_COMPUTER, 0x16B}, {SDL_SCANCODE_MAIL, 0x16C},
    {SDL_SCANCODE_MEDIASELECT, 0x16D},
};

// Pairs a scan code, without GRIX_KEY_BASE, with a name. In the system table a scan code occurs
// once; in the English table it may repeat to accept a second spelling, as 0x39 does for "Space"
// and " ".
struct KeyName {
  int scan;
  const char *name;
};

// The names a key is given, one per scan code: the keyboard's own legends
// on a US layout. Fixed here rather than asked of the window system, so a
// binding saved on one machine reads back on any other.
static const KeyName KEY_SYSTEM_NAMES[] = {
    {0x01, "Esc"}, {0x02, "1"}, {0x03, "2"}, {0x04, "3"}, {0x05, "4"}, {0x06, "5"},
    {0x07, "6"}, {0x08, "7"}, {0x09, "8"}, {0x0A, "9"}, {0x0B, "0"}, {0x0C, "-"},
    {0x0D, "="}, {0x0E, "Backspace"}, {0x0F, "Tab"}, {0x10, "Q"}, {0x11, "W"}, {0x12, "E"},
    {0x13, "R"}, {0x14, "T"}, {0x15, "Y"}, {0x16, "U"}, {0x17, "I"}, {0x18, "O"},
    {0x19, "P"}, {0x1A, "["}, {0x1B, "]"}, {0x1C, "Enter"}, {0x1D, "Left Ctrl"}, {0x1E, "A"},
    {0x1F, "S"}, {0x20, "D"}, {0x21, "F"}, {0x22, "G"}, {0x23, "H"}, {0x24, "J"},
    {0x25, "K"}, {0x26, "L"}, {0x27, ";"}, {0x28, "'"}, {0x29, "`"}, {0x2A, "Left Shift"},
    {0x2B, "\\"}, {0x2C, "Z"}, {0x2D, "X"}, {0x2E, "C"}, {0x2F, "V"}, {0x30, "B"},
    {0x31, "N"}, {0x32, "M"}, {0x33, ","}, {0x34, "."}, {0x35, "/"}, {0x36, "Right Shift"},
    {0x37, "Keypad *"}, {0x38, "Left Alt"}, {0x39, "Space"}, {0x3A, "Caps Lock"},
    {0x3B, "F1"}, {0x3C, "F2"}, {0x3D, "F3"}, {0x3E, "F4"}, {0x3F, "F5"}, {0x40, "F6"},
    {0x41, "F7"}, {0x42, "F8"}, {0x43, "F9"}, {0x44, "F10"}, {0x45, "Pause"},
    {0x46, "Scroll Lock"}, {0x47, "Keypad 7"}, {0x48, "Keypad 8"}, {0x49, "Keypad 9"},
    {0x4A, "Keypad -"}, {0x4B, "Keypad 4"}, {0x4C, "Keypad 5"}, {0x4D, "Keypad 6"},
    {0x4E, "Keypad +"}, {0x4F, "Keypad 1"}, {0x50, "Keypad 2"}, {0x51, "Keypad 3"},
    {0x52, "Keypad 0"}, {0x53, "Keypad ."}, {0x56, "Extra \\"}, {0x57, "F11"}, {0x58, "F12"},
    {0x59, "Keypad ="}, {0x64, "F13"}, {0x65, "F14"}, {0x66, "F15"}, {0x67, "F16"},
    {0x68, "F17"}, {0x69, "F18"}, {0x6A, "F19"}, {0x6B, "F20"}, {0x6C, "F21"},
    {0x6D, "F22"}, {0x6E, "F23"}, {0x70, "Kana"}, {0x73, "Ro"}, {0x76, "F24"},
    {0x79, "Henkan"}, {0x7B, "Muhenkan"}, {0x7D, "Yen"}, {0x110, "Previous Track"},
    {0x119, "Next Track"}, {0x11C, "Keypad Enter"}, {0x11D, "Right Ctrl"}, {0x120, "Mute"},
    {0x122, "Play/Pause"}, {0x124, "Stop"}, {0x12E, "Volume Down"}, {0x130, "Volume Up"},
    {0x135, "Keypad /"}, {0x137, "Print Screen"}, {0x138, "Right Alt"}, {0x145, "Num Lock"},
    {0x147, "Home"}, {0x148, "Up"}, {0x149, "Page Up"}, {0x14B, "Left"}, {0x14D, "Right"},
    {0x14F, "End"}, {0x150, "Down"}, {0x151, "Page Down"}, {0x152, "Insert"},
    {0x153, "Delete"}, {0x15B, "Left Windows"}, {0x15C, "Right Windows"}, {0x15D, "Menu"},
    {0x15E, "Power"},
};

// The built-in English names, searched in this order; a name a player may
// have typed into a configuration file by hand.
static const KeyName KEY_ENGLISH_NAMES[] = {
    {0x01, "Esc"}, {0x0B, "0"}, {0x02, "1"}, {0x03, "2"}, {0x04, "3"}, {0x05, "4"},
    {0x06, "5"}, {0x07, "6"}, {0x08, "7"}, {0x09, "8"}, {0x0A, "9"}, {0x1E, "A"},
    {0x30, "B"}, {0x2E, "C"}, {0x20, "D"}, {0x12, "E"}, {0x21, "F"}, {0x22, "G"},
    {0x23, "H"}, {0x17, "I"}, {0x24, "J"}, {0x25, "K"}, {0x26, "L"}, {0x31, "M"},
    {0x32, "N"}, {0x18, "O"}, {0x19, "P"}, {0x10, "Q"}, {0x13, "R"}, {0x1F, "S"},
    {0x14, "T"}, {0x16, "U"}, {0x2F, "V"}, {0x11, "W"}, {0x2D, "X"}, {0x15, "Y"},
    {0x2C, "Z"}, {0x0C, "-"}, {0x0D, "="}, {0x1A, "["}, {0x1B, "]"}, {0x27, ";"},
    {0x28, "'"}, {0x29, "`"}, {0x2B, "\\"}, {0x33, ","}, {0x34, "."}, {0x35, "/"},
    {0x0E, "Backspace"}, {0x0F, "Tab"}, {0x1C, "Enter"}, {0x1D, "Left Ctrl"},
    {0x2A, "Left Shift"}, {0x36, "Right Shift"}, {0x39, "Space"}, {0x39, " "},
    {0x3A, "Caps Lock"}, {0x11D, "Right Ctrl"}, {0x152, "Insert"}, {0x153, "Delete"},
    {0x147, "Home"}, {0x14F, "End"}, {0x149, "Page Up"}, {0x151, "Page Down"},
    {0x148, "Up"}, {0x150, "Down"}, {0x14B, "Left"}, {0x14D, "Right"}, {0x3B, "F1"},
    {0x3C, "F2"}, {0x3D, "F3"}, {0x3E, "F4"}, {0x3F, "F5"}, {0x40, "F6"}, {0x41, "F7"},
    {0x42, "F8"}, {0x43, "F9"}, {0x44, "F10"}, {0x57, "F11"}, {0x58, "F12"},
    {0x45, "Pause"}, {0x145, "Num Lock"}, {0x135, "Keypad /"}, {0x37, "Keypad *"},
    {0x4A, "Keypad -"}, {0x47, "Keypad 7"}, {0x48, "Keypad 8"}, {0x49, "Keypad 9"},
    {0x4E, "Keypad +"}, {0x4B, "Keypad 4"}, {0x4C, "Keypad 5"}, {0x4D, "Keypad 6"},
    {0x4F, "Keypad 1"}, {0x50, "Keypad 2"}, {0x51, "Keypad 3"}, {0x11C, "Keypad Enter"},
    {0x52, "Keypad 0"}, {0x53, "Keypad ."},
};

// Holds a complete input code rather than a scan code, because these inputs lie outside the range
// GRIX_KEY_BASE to GRIX_KEY_LAST.
struct KeySpecial {
  int code;
  const char *name;
};

// Searched before the key tables in both directions. In grix_key_name this order matters: the
// upper 16 bits of these codes are 0, so the device branch would return nullptr for them.
static const KeySpecial KEY_SPECIAL_NAMES[] = {
    {GRIX_CLOSE, "Close"},
    {GRIX_MOUSE_LEFT, "Mouse Left"},
    {GRIX_MOUSE_MIDDLE, "Mouse Middle"},
    {GRIX_MOUSE_RIGHT, "Mouse Right"},
};

// A node of the alias list. Both strings are interned, so the node does not depend on the caller's
// buffers.
struct KeyAlias {
  KeyAlias *next;
  const char *name;
  const char *target;
};

// Indexed by SDL scancode and holding complete key codes. An entry left at 0 is a key without a
// mapping.
static int key_from_sdl[SDL_NUM_SCANCODES];
static int key_from_sdl_built;
// Indexed by scan code. The pointers are null until key_system_names_build has run; after that
// each slot holds a string, an empty one where the key has no name.
static const char *key_system_names[KEY_SCAN_CODES];
static int key_system_names_built;
// Newest alias first. Names in the list are distinct, so the order does not affect what a lookup
// finds.
static KeyAlias *key_aliases;

static void key_system_names_build(void);
static int key_code_matching(const char *name, int loose);
static int key_device_button_code(GrixWindow *window, const char *name, int *code);
static int key_names_equal(const char *a, const char *b, int loose);

// Gives 0 for a scancode that is out of range or has no mapping. For example,
// SDL_SCANCODE_KP_ENTER has scan code 0x11C and gives 0x111C.
int grix_key_code_from_sdl(SDL_Scancode scancode)
{
  if (!key_from_sdl_built) {
    for (const KeyFromSdl &entry : KEY_FROM_SDL)
      key_from_sdl[entry.scancode] = GRIX_KEY_BASE + entry.scan;
    key_from_sdl_built = 1;
  }
  // The bounds must be tested before the array is indexed, since the value comes from the caller.
  if (scancode <= SDL_SCANCODE_UNKNOWN || scancode >= SDL_NUM_SCANCODES)
    return 0;
  return key_from_sdl[scancode];
}

// ---------------------------------------------------------------------------
// grix_key_code: aliases first, then exact names, then loose ones, then the
// "0x%x" form and device buttons.
// ---------------------------------------------------------------------------
int grix_key_code(GrixWindow *window, int *code, const char *name)
{
  // Only one alias step is taken: with "a" standing for "b" and "b" for "c", the name "a" is
  // looked up as "b".
  name = grix_alias_lookup(name);
  // The exact pass covers every table before the loose pass starts, so an exact spelling in a
  // later table beats a loose match in an earlier one. "left_shift" fails here, then matches "Left
  // Shift" loosely and gives 0x102A.
  int found = key_code_matching(name, 0);
  if (!found)
    found = key_code_matching(name, 1);
  if (found) {
    *code = found;
    return 1;
  }

  // The extra %c detects trailing text: a result of 1 means that nothing followed the hexadecimal
  // digits. "0x54" gives 0x1054, "0x54z" converts two items and is refused, and "0x200" is beyond
  // the last scan code.
  unsigned int value;
  char rest;
  if (sscanf(name, "0x%x%c", &value, &rest) == 1 && value <= 0x1FF) {
    *code = GRIX_KEY_BASE + static_cast<int>(value);
    return 1;
  }
  return key_device_button_code(window, name, code);
}

// The result is interned, so the caller must not free it. Typed characters and codes of unknown
// devices give nullptr, as does a failure to store a newly built name.
const char *grix_key_name(GrixWindow *window, int code)
{
  for (const KeySpecial &special : KEY_SPECIAL_NAMES)
    if (special.code == code)
      return grix_intern(special.name);

  char text[1100];
  if (code < GRIX_KEY_BASE || code > GRIX_KEY_LAST) {
    // A device code carries the device id in its upper 16 bits and the button in its low 8. With
    // an id of 0x30000, code 0x30005 is button 5. The comparison below can succeed only for ids
    // whose low 16 bits are clear.
    int id = code & ~0xFFFF;
    if (!window || id == 0)
      return nullptr;
    for (GrixInputDevice *device = grix_device_list(window); device; device = device->next)
      if (device->id == id) {
        // The precision caps the device name at 1000 characters, which leaves room in the
        // 1100-byte buffer for " button ", at most three digits and the terminator.
        snprintf(text, sizeof text, "%.1000s button %d", device->name, code & 0xFF);
        return grix_intern(text);
      }
    return nullptr;
  }

  // The array must be filled before it is read, as its pointers start out null. The range test
  // above keeps the index between 0 and 0x1FF.
  key_system_names_build();
  int scan = code - GRIX_KEY_BASE;
  if (key_system_names[scan][0])
    return key_system_names[scan];
  // The first entry for a scan code wins, so 0x39 would be named "Space" and not " ".
  for (const KeyName &entry : KEY_ENGLISH_NAMES)
    if (entry.scan == scan)
      return grix_intern(entry.name);
  // A key without a name still gets text that grix_key_code reads back: code 0x1054 becomes
  // "0x54", which gives 0x1054 again.
  snprintf(text, sizeof text, "0x%x", scan);
  return grix_intern(text);
}

// Returns 1 when the alias is stored. The first definition of a name stays in force; the test is
// exact, so names that differ only in case are separate aliases.
int grix_alias_add(const char *alias, const char *target)
{
  for (KeyAlias *entry = key_aliases; entry; entry = entry->next)
    if (strcmp(entry->name, alias) == 0) {
      grix_log("Second alias for '%s' ('%s') ignored\n", alias, target);
      return 0;
    }
  KeyAlias *entry = static_cast<KeyAlias *>(malloc(sizeof *entry));
  const char *stored_name = grix_intern(alias);
  const char *stored_target = grix_intern(target);
  // All three allocations are checked together before the list is touched, so a failure leaves it
  // unchanged. free accepts a null entry, and any string already interned simply stays in the
  // intern table.
  if (!entry || !stored_name || !stored_target) {
    free(entry);
    grix_log("Can't alias %s to %s -- out of memory\n", alias, target);
    return 0;
  }
  entry->name = stored_name;
  entry->target = stored_target;
  entry->next = key_aliases;
  key_aliases = entry;
  return 1;
}

// Matching is exact, including case. Without an alias the caller's own pointer comes back, so the
// result is not necessarily interned and may live only as long as the argument.
const char *grix_alias_lookup(const char *name)
{
  for (KeyAlias *entry = key_aliases; entry; entry = entry->next)
    if (strcmp(entry->name, name) == 0)
      return entry->target;
  return name;
}

// Blanks and underscores are alike and letters ignore case, but a blank
// still has to be there: "left_shift" is "Left Shift", "LeftShift" is not.
int grix_name_compare(const char *a, const char *b)
{
  // The result tells only equal from different. Unlike strcmp it gives no order, so it cannot
  // serve for sorting.
  return key_names_equal(a, b, 1) ? 0 : 1;
}

// Returns a complete input code, or 0 for no match; 0 is unambiguous because the smallest key code
// is 0x1000. Specials come first, then system names by ascending scan code, then the English
// table.
static int key_code_matching(const char *name, int loose)
{
  for (const KeySpecial &special : KEY_SPECIAL_NAMES)
    if (key_names_equal(name, special.name, loose))
      return special.code;
  key_system_names_build();
  // Slots without a name are passed over, so they can never match.
  for (int scan = 0; scan < KEY_SCAN_CODES; scan++)
    if (key_system_names[scan][0] && key_names_equal(name, key_system_names[scan], loose))
      return GRIX_KEY_BASE + scan;
  for (const KeyName &entry : KEY_ENGLISH_NAMES)
    if (key_names_equal(name, entry.name, loose))
      return GRIX_KEY_BASE + entry.scan;
  return 0;
}

// Finds a button by its device name and, on success, also asks the device to acquire its buttons,
// so looking up a binding has a side effect on the device.
static int key_device_button_code(GrixWindow *window, const char *name, int *code)
{
  char device_name[64];
  int button;
  // "pad.key[2]" and "pad button 2" both give the device "pad" and button 2. The first form takes
  // everything up to the dot, the second only up to white space. The width 63 leaves one byte of
  // the buffer for the terminator.
  if (sscanf(name, "%63[^.].key[%d]", device_name, &button) != 2 &&
      sscanf(name, "%63s button %d", device_name, &button) != 2)
    return 0;
  // The limit of 255 matches the low 8 bits from which grix_key_name recovers the button.
  if (!window || button < 0 || button > 255)
    return 0;
  for (GrixInputDevice *device = grix_device_list(window); device; device = device->next) {
    if (strcmp(device->name, device_name) != 0)
      continue;
    // Buttons count from 0, so a device with 8 buttons accepts 0 to 7. The first device of the
    // right name decides, and later ones are not tried.
    if (device->button_count <= button)
      return 0;
    // Buttons post events only once acquired, so this happens as the name is resolved. The outcome
    // is recorded in the device, but the code is returned either way.
    device->buttons_acquired = device->acquire_buttons(device);
    *code = device->id + button;
    return 1;
  }
  return 0;
}

// Both users of the array call this first; after the first run it returns at once.
static void key_system_names_build(void)
{
  if (key_system_names_built)
    return;
  const char *empty = grix_intern("");
  // Every slot gets a valid string before the names go in, so readers can test the first character
  // without a null check. If interning fails, the literal stands in.
  for (int scan = 0; scan < KEY_SCAN_CODES; scan++)
    key_system_names[scan] = empty ? empty : "";
  for (const KeyName &entry : KEY_SYSTEM_NAMES) {
    // A name that cannot be stored leaves its slot empty, and the key then falls back to the
    // English table or its hexadecimal form.
    const char *stored = grix_intern(entry.name);
    if (stored)
      key_system_names[entry.scan] = stored;
  }
  key_system_names_built = 1;
}

// Takes an unsigned char because isspace is undefined for negative values other than EOF, which a
// plain char above 127 could produce. The terminator is not blank, so the comparison below cannot
// skip past the end of a string.
static int key_is_blank(unsigned char c)
{
  return isspace(c) || c == '_';
}

static int key_names_equal(const char *a, const char *b, int loose)
{
  if (!loose)
    return strcmp(a, b) == 0;
  for (;; a++, b++) {
    unsigned char ca = static_cast<unsigned char>(*a);
    unsigned char cb = static_cast<unsigned char>(*b);
    // Blanks match one for one: "page_up" equals "Page Up", but two spaces do not equal one, and a
    // trailing blank makes the names differ.
    if (key_is_blank(ca) && key_is_blank(cb))
      continue;
    if (tolower(ca) != tolower(cb))
      return 0;
    // Both characters are equal here apart from case, so one zero means that both strings end
    // together. A string that ends earlier than the other has already failed the test above.
    if (ca == 0)
      return 1;
  }
}
