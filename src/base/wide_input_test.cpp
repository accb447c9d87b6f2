/*
 * Feeds Utf8FromUtf16Buf with scripted UTF-16 chunks and compares the lines an istream reads from
 * it. linesFrom serves one chunk per read, so each case decides where its reads split.
 */
#include "base/wide_input.h"

#include <gtest/gtest.h>

#include <istream>
#include <string>
#include <vector>

namespace base {
namespace {

// The lines an input gives when its UTF-16 units arrive in these chunks.
std::vector<std::string> linesFrom(std::vector<std::u16string> chunks) {
  size_t next = 0;
  Utf8FromUtf16Buf buf([&](char16_t* out, size_t capacity) -> size_t {
    // 0 ends the input for good. An empty chunk in a case would do the same, since its size is
    // what gets returned.
    if (next == chunks.size()) return 0;
    const std::u16string& c = chunks[next++];
    EXPECT_LE(c.size(), capacity);
    c.copy(out, c.size());
    return c.size();
  });
  std::istream in(&buf);
  std::vector<std::string> lines;
  // getline removes "\n" but keeps "\r", which is why the lines expected from CRLF chunks end in
  // "\r". A last line without "\n" still counts.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The split pair D83D DE00 must join to U+1F600, F0 9F 98 80 in UTF-8; a surrogate without its
// partner becomes U+FFFD, EF BF BD.
TEST(WideInput, ConsoleTextArrivesAsUtf8) {
  struct {
    const char* what;
    std::vector<std::u16string> chunks;
    std::vector<std::string> lines;
  } cases[] = {
      {"ASCII", {u"Kai'Sa\r\n", u"default\r\n"}, {"Kai'Sa\r", "default\r"}},
      {"accents", {u"\u00c9lise\r\n", u"Pok\u00e9mon\r\n"}, {"\xC3\x89lise\r", "Pok\xC3\xA9mon\r"}},
      {"a pair split across reads",
       {u"a\xD83D",
        u"\xDE00"
        u"b\n"},
       {"a\xF0\x9F\x98\x80"
        "b"}},
      {"lone surrogates", {u"\xDE00x\xD83Dy\n"}, {"\xEF\xBF\xBDx\xEF\xBF\xBDy"}},
      {"a high surrogate at the end", {u"z\n", u"\xD83D"}, {"z", "\xEF\xBF\xBD"}},
      {"Ctrl+Z reads as an empty line", {u"one\n", u"\x1a\r\n", u"two\n"}, {"one", "", "two"}},
      {"no input", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(linesFrom(c.chunks), c.lines);
  }
}

}  // namespace
}  // namespace base
