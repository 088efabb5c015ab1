// The mode chooser and the display-mode list.
#include "platform/grix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// The chooser writes its pick through the last two pointers. Of the modes at least as wide and as
// high as asked, the smallest sum of width and height wins: for 800x600, 800 + 600 = 1400 beats
// 1024 + 768 = 1792. When nothing fits, or the size asked is 0x0, the desktop size comes back.
TEST(DisplayMode, ChooserPicksTheSmallestModeThatFits)
{
  struct Case {
    std::vector<GrixDisplayMode> modes;
    int width, height;
    int chosen_width, chosen_height;
  };
  const int desktop_width = 1920, desktop_height = 1080;
  const Case cases[] = {
      {{{1024, 768, 32}, {800, 600, 32}}, 800, 600, 800, 600},
      {{{1024, 768, 32}, {1280, 1024, 32}}, 800, 600, 1024, 768},
      {{{640, 480, 32}, {800, 480, 16}}, 800, 600, desktop_width, desktop_height},
      {{}, 800, 600, desktop_width, desktop_height},
      {{{1024, 768, 32}}, 0, 0, desktop_width, desktop_height},
      // Width and height must both fit.
      {{{1600, 500, 32}, {900, 700, 32}}, 800, 600, 900, 700},
      // Equal sums: the first in list order.
      {{{1000, 700, 32}, {900, 800, 32}}, 800, 600, 1000, 700},
      {{{900, 800, 32}, {1000, 700, 32}}, 800, 600, 900, 800},
  };
  for (const Case &c : cases) {
    std::vector<GrixDisplayMode> list = c.modes;
    // The list carries no length; an all-zero entry ends it, so even the empty case passes one
    // entry.
    list.push_back({0, 0, 0});
    // No case expects -1, so a result left unwritten fails.
    int width = -1, height = -1;
    grix_display_mode_choose(list.data(), c.width, c.height, desktop_width, desktop_height,
                             &width, &height);
    EXPECT_EQ(width, c.chosen_width) << c.width << "x" << c.height;
    EXPECT_EQ(height, c.chosen_height) << c.width << "x" << c.height;
  }
}

TEST(DisplayMode, ListStartsWithTheDesktopAndHasNoRepeats)
{
  if (!getenv("DISPLAY"))
    GTEST_SKIP() << "no display";
  const GrixDisplayMode *modes = grix_display_modes();
  ASSERT_NE(modes, nullptr);
  ASSERT_GT(modes[0].width, 0);
  // The test server's screen (a 24-bit visual counts as 32 bits a pixel).
  EXPECT_EQ(modes[0].bits, 32);
  int count = 0;
  // Only an entry with all three fields zero ends the list. Modes of equal size but different
  // depth are not repeats, so bits is compared too.
  for (; modes[count].width || modes[count].height || modes[count].bits; count++) {
    for (int earlier = 0; earlier < count; earlier++)
      EXPECT_FALSE(modes[earlier].width == modes[count].width &&
                   modes[earlier].height == modes[count].height &&
                   modes[earlier].bits == modes[count].bits);
  }
  EXPECT_GE(count, 1);
  // Built once: the same list again.
  EXPECT_EQ(grix_display_modes(), modes);
}

} // namespace
