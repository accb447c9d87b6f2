/*
 * Checks LowerCase on accented, Greek and ASCII names and on bytes that are not UTF-8, which must
 * come through unchanged while the letters beside them are lowered.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(LowerCase, NamesAndBytesThatAreNotUtf8) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"ÉLISE", "élise"},
      {"Σ", "σ"},
      {"İ", "i"},
      {"Nunu & Willump", "nunu & willump"},
      {"KAI'SA", "kai'sa"},
      {"A\xFF"
       "B\xC3",
       "a\xFF"
       "b\xC3"},
      {"\xED\xA0\x80X", "\xED\xA0\x80x"},
  };
  for (const Case& c : cases) EXPECT_EQ(LowerCase(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace base
