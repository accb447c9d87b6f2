/*
 * Compares formatted texts with exact expected strings, then passes one failure through a second
 * Failf to check that the inner text survives.
 */
#include "base/format.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace base {
namespace {

TEST(Format, PlaceholdersTakeArgumentsAsText) {
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {Sprintf("Saved keybindings for %s\n", "Ahri"), "Saved keybindings for Ahri\n"},
      // Outside text is never read as a format.
      {Sprintf("for %s", "100%s sure %d"), "for 100%s sure %d"},
      {Sprintf("%s and %s", std::string("a"), std::string_view("b")), "a and b"},
      {Sprintf("status %s / %d", 404, -7L), "status 404 / -7"},
      {Sprintf("failed: %s", Error("inner: cause")), "failed: inner: cause"},
      {Sprintf("50%% of %s", "x"), "50% of x"},
      {Sprintf("missing %s"), "missing %!s(MISSING)"},
      {Sprintf("odd %q and a trailing %", "unused"), "odd %q and a trailing %"},
  };
  // EXPECT_EQ records a mismatch and carries on, so one bad case does not hide the later ones.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, FailfNestsTexts) {
  // Failf returns std::unexpected<Error>, which converts to a Result of whatever value type the
  // caller declares.
  Result<int> inner = Failf("Binding not in expected format: %s", "\"q\"");
  Result<int> outer = Failf("unable to parse data file into champion key bindings: %s", inner.error());
  // ASSERT ends the test here if a value is present, because calling error() on such a result is
  // undefined.
  ASSERT_FALSE(outer.has_value());
  EXPECT_EQ(outer.error().Text(),
            "unable to parse data file into champion key bindings: Binding not in expected format: \"q\"");
}

}  // namespace
}  // namespace base
