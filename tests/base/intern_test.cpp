/*
 * Checks that interning stores one copy of each text and returns that copy's address for equal
 * text. The table lives as long as the process and is shared by the tests, so they compare against
 * its present state and do not expect it empty.
 */
#include "base/intern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(StringIntern, EqualTextGivesTheSamePointer)
{
  char buffer[] = "Mouse Left";
  const char *first = string_intern(buffer);
  EXPECT_NE(first, buffer);  // a copy, not the caller's text
  EXPECT_STREQ(first, "Mouse Left");
  buffer[0] = 'H';           // changing the caller's text changes nothing stored
  EXPECT_STREQ(first, "Mouse Left");

  std::vector<std::string> others;
  // So many new texts make the table grow; the pointers handed out earlier must stay valid and are
  // compared again below.
  for (int i = 0; i < 5000; i++)
    others.push_back("name " + std::to_string(i));
  std::vector<const char *> interned;
  for (const std::string &text : others)
    interned.push_back(string_intern(text.c_str()));

  // The temporary string has another address, so the match rests on the text alone.
  EXPECT_EQ(string_intern(std::string("Mouse Left").c_str()), first);
  for (size_t i = 0; i < others.size(); i++) {
    ASSERT_EQ(string_intern(others[i].c_str()), interned[i]) << others[i];
    ASSERT_STREQ(interned[i], others[i].c_str());
  }
}

TEST(StringIntern, TableHoldsOneCopyPerTextInOrderOfFirstInterning)
{
  const char *texts[] = {"alpha", "", "beta", "alpha", "gamma", "", "beta"};
  // New texts are added at the end, so entries from this index on come from this test.
  int before = string_table.count;
  for (const char *text : texts)
    string_intern(text);
  std::vector<std::string> added;
  // The table's elements are pointers, so grow_array_at gives the address of a pointer.
  for (int i = before; i < string_table.count; i++)
    added.push_back(*static_cast<const char **>(grow_array_at(&string_table, i)));
  // Only the texts no earlier test interned are new, each once.
  std::vector<std::string> distinct;
  for (const char *text : {"alpha", "", "beta", "gamma"})
    distinct.push_back(text);
  EXPECT_EQ(added, distinct);
}

}  // namespace
