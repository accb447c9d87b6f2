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

TEST(Cells, EveryLetterTakesTheCellsUtf8procSays) {
  // The typed line is erased by its cells: a Chinese or Korean name counted
  // one cell a character is erased by half on Windows' console. Letters
  // are what names are made of; symbols and marks are left out.
  int mismatches = 0;
  for (utf8proc_int32_t c = 0x20; c <= 0x10FFFF; ++c) {
    const auto category = utf8proc_category(c);
    if (category < UTF8PROC_CATEGORY_LU || category > UTF8PROC_CATEGORY_LO) continue;
    const auto width = static_cast<size_t>(utf8proc_charwidth(c));
    if (width != 0 && Cells(utf8(c)) != width && ++mismatches <= 5) ADD_FAILURE() << "U+" << std::hex << c;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(Cells("Kai'Sa \xff"), 8u);
}

}  // namespace
}  // namespace base
