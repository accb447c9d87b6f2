#include <gtest/gtest.h>
#include <utf8proc.h>

#include "base/text.h"

namespace base {
namespace {

std::string utf8(utf8proc_int32_t c) {
  utf8proc_uint8_t buf[4];
  const auto n = utf8proc_encode_char(c, buf);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

TEST(LowerCase, EveryCodePointMapsAsUtf8procSays) {
  // The program carries its own table; it must agree with the library for
  // every code point, so that all platforms fold names alike.
  int mismatches = 0;
  for (utf8proc_int32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (LowerCase(utf8(c)) != utf8(utf8proc_tolower(c)) && ++mismatches <= 5) {
      ADD_FAILURE() << "U+" << std::hex << c;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace base
