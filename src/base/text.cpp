/*
 * Reads UTF-8 one code point at a time to check it, lower-case it, count its console cells or cut
 * it short; a bounded edit distance beside these compares raw bytes. DecodeUtf8 drives the loops,
 * which move on by the length it returns. On a return of 0 the validity check fails, while the
 * other loops take one byte and go on, so malformed input still ends them. No state is kept
 * between calls.
 */
#include "base/text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace base {
namespace {

struct Mapping {
  char32_t from, to;
};

constexpr Mapping lowerCaseTable[] = {
#include "base/lowercase_table.inc"
};

char32_t lower(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  // The search needs the table in ascending order of `from`. It lands on the first entry not below
  // `c`, which may be a later character's, hence the equality test before `to` is used.
  const auto* it = std::lower_bound(std::begin(lowerCaseTable), std::end(lowerCaseTable), c,
                                    [](const Mapping& m, char32_t v) { return m.from < v; });
  return it != std::end(lowerCaseTable) && it->from == c ? it->to : c;
}

}  // namespace

// The first byte is read before any size check, so `s` must not be empty.
size_t DecodeUtf8(std::string_view s, char32_t& c) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = b(0);
  size_t n;
  if (b0 < 0x80) {
    c = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    c = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(i) & 0x3F);
  }
  // Lead bytes from 0xC2 on already rule out overlong pairs; longer forms show only in the value.
  // E0 80 AF gives 0x2F, below 0x800, and ED A0 80 gives 0xD800, a surrogate: both are refused.
  if ((n == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (n == 4 && (c < 0x10000 || c > 0x10FFFF))) {
    return 0;
  }
  return n;
}

bool IsValidUtf8(std::string_view text) {
  while (!text.empty()) {
    char32_t c = 0;
    const size_t n = DecodeUtf8(text, c);
    if (n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string LowerCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t c = 0;
    const size_t n = DecodeUtf8(text, c);
    if (n == 0) {
      out += text[0];  // not UTF-8: kept as it is
      text.remove_prefix(1);
      continue;
    }
    AppendUtf8(lower(c), out);
    text.remove_prefix(n);
  }
  return out;
}

namespace {

// The East Asian wide and fullwidth blocks: Hangul, CJK, kana, Yi,
// fullwidth forms, Tangut and the ideograph planes.
constexpr std::pair<char32_t, char32_t> wideRanges[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FFF}, {0x17000, 0x18D08},
    {0x1AFF0, 0x1B2FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

bool isWide(char32_t c) {
  return std::any_of(std::begin(wideRanges), std::end(wideRanges),
                     [c](const auto& r) { return c >= r.first && c <= r.second; });
}

}  // namespace

size_t Cells(std::string_view text) {
  size_t cells = 0;
  while (!text.empty()) {
    char32_t c = 0;
    const size_t length = DecodeUtf8(text, c);
    // `length` is tested first because a failed decode can leave a partial value in `c`.
    cells += length != 0 && isWide(c) ? 2 : 1;
    text.remove_prefix(length == 0 ? 1 : length);
  }
  return cells;
}

std::string Abridged(std::string_view text, size_t characters) {
  size_t at = 0;
  for (size_t n = 0; n < characters && at < text.size(); ++n) {
    char32_t c = 0;
    const size_t length = DecodeUtf8(text.substr(at), c);
    at += length == 0 ? 1 : length;
  }
  return at >= text.size() ? std::string(text) : std::string(text.substr(0, at)) + "...";
}

size_t EditDistance(std::string_view a, std::string_view b, size_t most) {
  if (a.size() < b.size()) std::swap(a, b);
  // The cap also keeps `most + 1` and `i + most` from wrapping when the caller passes a huge
  // limit.
  most = std::min(most, a.size());  // no distance is more
  const size_t over = most + 1;     // any distance past `most`
  if (a.size() - b.size() > most) return over;
  // Row i holds the distances from a's first i bytes to each start of b;
  // only the cells within `most` of the diagonal can be `most` or less, so
  // only those are worked out, and those beside them hold `over`.
  std::vector<size_t> twoBack(b.size() + 1, over), back(b.size() + 1, over), row(b.size() + 1, over);
  for (size_t j = 0; j <= std::min(b.size(), most); ++j) back[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    const size_t first = i > most ? i - most : 1;
    const size_t last = std::min(b.size(), i + most);
    row[0] = std::min(i, over);
    // The buffers are reused, so the cells beside the band hold old values. This row reads the
    // left one; the next row, whose band reaches one cell further, reads the right one.
    if (first > 1) row[first - 1] = over;
    if (last < b.size()) row[last + 1] = over;
    for (size_t j = first; j <= last; ++j) {
      size_t d = std::min({back[j] + 1, row[j - 1] + 1, back[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // For "ahir" and "ahri" at i = j = 4 the last two bytes are crossed, so the cost is
      // twoBack[2] + 1 = 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d = std::min(d, twoBack[j - 2] + 1);
      row[j] = std::min(d, over);
    }
    // After both swaps `twoBack` is row i - 1, `back` is row i and `row` is the oldest buffer,
    // free to overwrite.
    std::swap(twoBack, back);
    std::swap(back, row);
  }
  return back[b.size()];
}

}  // namespace base
