// Message boxes in automated runs: the text reaches stderr, cut to 1023
// characters, and nothing waits for a click.
#include "platform/grix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(MessageBox, WithTheBoxOffTheTextGoesToStandardError)
{
  setenv("GRIX_OPTIONS", "[message-box:off]", 1);
  testing::internal::CaptureStderr();
  grix_message_box("Problem starting Rutvale", "Can't find %s\n", "game data");
  std::string text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(text, "Problem starting Rutvale: Can't find game data\n\n");

  testing::internal::CaptureStderr();
  grix_message_box("Error", "%s", std::string(3000, 'x').c_str());
  text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(text, "Error: " + std::string(1023, 'x') + "\n");
}

} // namespace
