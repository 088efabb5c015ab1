// Key names and codes: what a configuration file stores must come back as
// the same code, whatever the spelling a player typed.
#include "platform/grix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

int code_of(const char *name)
{
  int code = 0;
  return grix_key_code(nullptr, &code, name) ? code : 0;
}

TEST(KeyName, NamesGiveTheirCodes)
{
  struct Case {
    const char *name;
    int code;
  };
  const Case cases[] = {
      {"Esc", 0x1001},       {"A", 0x101E},          {"Z", 0x102C},
      {"Space", 0x1039},     {" ", 0x1039},          {"`", 0x1029},
      {"\\", 0x102B},        {"Enter", 0x101C},      {"Keypad Enter", 0x111C},
      {"Right Ctrl", 0x111D}, {"Left Ctrl", 0x101D}, {"Num Lock", 0x1145},
      {"Pause", 0x1045},     {"Keypad /", 0x1135},   {"Keypad *", 0x1037},
      {"Up", 0x1148},        {"Page Down", 0x1151},  {"F11", 0x1057},
      {"F12", 0x1058},       {"Keypad .", 0x1053},   {"Close", 0xDEAD},
      {"Mouse Left", 0x2000}, {"Mouse Middle", 0x2001}, {"Mouse Right", 0x2002},
      // Loose matches: blanks and underscores alike, letters without case.
      {"left_shift", 0x102A}, {"LEFT_SHIFT", 0x102A}, {"LEFT\tSHIFT", 0x102A},
      {"page_up", 0x1149},    {"mouse_left", 0x2000}, {"keypad enter", 0x111C},
      // The blank must still be there.
      {"LeftShift", 0},       {"Left  Shift", 0},     {"Left Shift ", 0},
      {"0x1d", 0x101D},       {"0x1FF", 0x11FF},      {"0x200", 0},
      {"", 0},                {"No Such Key", 0},     {"Joystick1.key[0]", 0},
      {"Joystick1 button 0", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(code_of(c.name), c.code) << '"' << c.name << '"';
}

TEST(KeyName, CodesGiveTheirNames)
{
  struct Case {
    int code;
    const char *name;
  };
  const Case cases[] = {
      {0x2001, "Mouse Middle"}, {0xDEAD, "Close"}, {0x101E, "A"},
      {0x1039, "Space"},        {0x111C, "Keypad Enter"}, {0x1145, "Num Lock"},
      {0x1045, "Pause"},        {0x11FF, "0x1ff"},        {0x1000, "0x0"},
  };
  for (const Case &c : cases) {
    const char *name = grix_key_name(nullptr, c.code);
    ASSERT_NE(name, nullptr) << std::hex << c.code;
    EXPECT_STREQ(name, c.name);
  }
  // Typed characters and buttons of devices that are not open have none.
  EXPECT_EQ(grix_key_name(nullptr, 'a'), nullptr);
  EXPECT_EQ(grix_key_name(nullptr, 0x30000 + 2), nullptr);
}

TEST(KeyName, EveryKeyCodeRoundTripsThroughItsName)
{
  for (int code = 0x1000; code <= 0x11FF; code++) {
    const char *name = grix_key_name(nullptr, code);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(code_of(name), code) << '"' << name << '"';
    // Interned: asking again gives the same pointer.
    EXPECT_EQ(grix_key_name(nullptr, code), name);
  }
}

TEST(KeyName, LooseComparison)
{
  EXPECT_EQ(grix_name_compare("Left Shift", "left_shift"), 0);
  EXPECT_EQ(grix_name_compare("a b", "A\nB"), 0);
  EXPECT_NE(grix_name_compare("ab", "a b"), 0);
  EXPECT_NE(grix_name_compare("a", "ab"), 0);
  EXPECT_NE(grix_name_compare("a  b", "a b"), 0);
}

TEST(KeyName, AliasesKeepTheirFirstTarget)
{
  EXPECT_EQ(grix_alias_add("test-throttle", "Up"), 1);
  EXPECT_EQ(grix_alias_add("test-throttle", "Down"), 0);
  EXPECT_STREQ(grix_alias_lookup("test-throttle"), "Up");
  EXPECT_EQ(code_of("test-throttle"), 0x1148);
  // Lookup is exact and one step only.
  EXPECT_STREQ(grix_alias_lookup("Test-Throttle"), "Test-Throttle");
  EXPECT_EQ(grix_alias_add("test-chain", "test-throttle"), 1);
  EXPECT_EQ(code_of("test-chain"), 0);
}

TEST(KeyName, InterningGivesOneCopy)
{
  std::string a = "interned name", b = "interned name";
  const char *first = grix_intern(a.c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, a.c_str());
  EXPECT_EQ(grix_intern(b.c_str()), first);
  EXPECT_NE(grix_intern("interned namf"), first);
  // Many names keep the list sorted and every copy findable.
  char text[32];
  const char *stored[500];
  for (int i = 0; i < 500; i++) {
    snprintf(text, sizeof text, "n%d", (i * 7919) % 500);
    stored[i] = grix_intern(text);
  }
  for (int i = 0; i < 500; i++) {
    snprintf(text, sizeof text, "n%d", (i * 7919) % 500);
    EXPECT_EQ(grix_intern(text), stored[i]);
  }
}

} // namespace
