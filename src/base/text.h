#pragma once

#include <string>
#include <string_view>

namespace base {

// Each character of UTF-8 `text` by its simple Unicode lower-case mapping
// ("ÉLISE" gives "élise", "Σ" gives "σ", "İ" gives "i"), the same on every
// platform whatever the locale. Bytes that are not UTF-8 stay as they are.
std::string LowerCase(std::string_view text);

// Decodes the well-formed UTF-8 sequence at the start of `text` (no
// surrogates, no overlong forms) into `c` and returns its length in bytes;
// returns 0 when there is none.
size_t DecodeUtf8(std::string_view text, char32_t& c);

// Appends the UTF-8 form of the code point `c` (at most U+10FFFF).
void AppendUtf8(char32_t c, std::string& out);

// Whether all of `text` is well-formed UTF-8 (as DecodeUtf8 reads it).
bool IsValidUtf8(std::string_view text);

// How many cells of a console `text` takes: two for each East Asian wide
// character (the Chinese, Japanese and Korean names a client in those
// languages shows), one for any other character or byte that is not UTF-8.
size_t Cells(std::string_view text);

// The first `characters` characters of `text` (a byte that is not UTF-8
// counts one), with "..." after them when there was more.
std::string Abridged(std::string_view text, size_t characters);

// How many single-byte edits turn `a` into `b`, when that is at most `most`;
// else most + 1. An insertion, a deletion, a replacement or a swap of two
// neighbours counts one (the optimal string alignment distance: "ahir" is
// one from "ahri"). Bytes compare as they are: fold both first for a
// distance that ignores letter case. Texts whose lengths differ by more
// than `most` are answered at once; else the work grows with `most` times
// the longer text and the memory with the shorter, so that a name pasted
// by mistake (200,000 characters) costs nothing to compare.
size_t EditDistance(std::string_view a, std::string_view b, size_t most);

}  // namespace base
