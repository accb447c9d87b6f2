#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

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

// The edits between two texts, up to a most: past it the answer is most + 1
// whatever the texts, so that a pasted name of any length is compared with
// a short one at once.
TEST(Text, EditDistanceCountsUpToAMostAndNoFurther) {
  const std::string pasted(200000, 'x');
  std::string changed = pasted;
  changed[100000] = 'y';
  struct Case {
    std::string a, b;
    size_t most, want;
  } cases[] = {
      {"ahri", "ahri", 3, 0},
      {"ahir", "ahri", 3, 1},  // a swap of neighbours is one edit
      {"ahri", "ahrii", 3, 1},
      {"ahrii", "ahri", 3, 1},
      {"", "ahri", 4, 4},
      {"ahri", "", 4, 4},
      {"ahri", "", 3, 4},  // past the most
      {"kitten", "sitting", 3, 3},
      {"kitten", "sitting", 2, 3},
      {"evtcastspel1", "evtcastspell1", 3, 1},
      {"abcdef", "badcfe", 3, 3},
      {"abcdef", "badcfe", 5, 3},
      {"ca", "abc", 5, 3},  // the optimal string alignment: no edit of a swapped pair
      {"qqqqq", "ahri", 3, 4},
      {"ahri", "ahri", 0, 0},
      {"ahri", "azri", 0, 1},
      {pasted, "evtcastspell1", 3, 4},
      {"evtcastspell1", pasted, 3, 4},
      {pasted, changed, 3, 1},
      {pasted, pasted.substr(2), 3, 2},
      {pasted, pasted, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a.substr(0, 20) + " / " + c.b.substr(0, 20) + " within " + std::to_string(c.most));
    EXPECT_EQ(EditDistance(c.a, c.b, c.most), c.want);
  }
}

TEST(Text, AbridgedKeepsAShortTextWholeAndCutsALongOneByCharacters) {
  EXPECT_EQ(Abridged("Ahri", 4), "Ahri");
  EXPECT_EQ(Abridged("Ahri", 3), "Ahr...");
  EXPECT_EQ(Abridged("Zoë Zoë", 3), "Zoë...");  // the ë is one character, whole
  EXPECT_EQ(Abridged("\xFF\xFE\xFD", 2), "\xFF\xFE...");
  EXPECT_EQ(Abridged("", 0), "");
  EXPECT_EQ(Abridged(std::string(200000, 'x'), 40), std::string(40, 'x') + "...");
}

}  // namespace
}  // namespace base
