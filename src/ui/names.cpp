#include "ui/names.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace ui {
namespace {

// The base letters of the accented Latin letters, from U+00DF to U+017F (the
// text is lowered first, so the upper case of Latin-1 never comes); ""
// drops the character.
struct LatinRange {
  char32_t first, last;
  const char* base;
};
constexpr std::array<LatinRange, 38> latinBases = {{
    {0xDF, 0xDF, "ss"},  {0xE0, 0xE5, "a"},   {0xE6, 0xE6, "ae"},   {0xE7, 0xE7, "c"},    {0xE8, 0xEB, "e"},
    {0xEC, 0xEF, "i"},   {0xF0, 0xF0, "d"},   {0xF1, 0xF1, "n"},    {0xF2, 0xF6, "o"},    {0xF7, 0xF7, ""},
    {0xF8, 0xF8, "o"},   {0xF9, 0xFC, "u"},   {0xFD, 0xFD, "y"},    {0xFE, 0xFE, "th"},   {0xFF, 0xFF, "y"},
    {0x100, 0x105, "a"}, {0x106, 0x10D, "c"}, {0x10E, 0x111, "d"},  {0x112, 0x11B, "e"},  {0x11C, 0x123, "g"},
    {0x124, 0x127, "h"}, {0x128, 0x131, "i"}, {0x132, 0x133, "ij"}, {0x134, 0x135, "j"},  {0x136, 0x138, "k"},
    {0x139, 0x142, "l"}, {0x143, 0x14B, "n"}, {0x14C, 0x151, "o"},  {0x152, 0x153, "oe"}, {0x154, 0x159, "r"},
    {0x15A, 0x161, "s"}, {0x162, 0x167, "t"}, {0x168, 0x173, "u"},  {0x174, 0x175, "w"},  {0x176, 0x178, "y"},
    {0x179, 0x17E, "z"}, {0x17F, 0x17F, "s"}, {0xD7, 0xD7, ""},
}};

// Whether a character that is neither ASCII nor a Latin letter above is
// punctuation, a symbol or a combining mark: dropped, like an apostrophe.
bool isMarkOrPunctuation(char32_t c) {
  return c < 0xC0 || (c >= 0x300 && c <= 0x36F) || (c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) ||
         (c >= 0xFE00 && c <= 0xFE6F) || (c >= 0xFF00 && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
         (c >= 0xFF5B && c <= 0xFF65);
}

bool isAsciiLetterOrDigit(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The words of a display name: "Nunu & Willump" gives Nunu, &, Willump.
std::vector<std::string_view> words(std::string_view name) {
  std::vector<std::string_view> out;
  while (!name.empty()) {
    const size_t cut = name.find(' ');
    if (cut != 0) out.push_back(name.substr(0, cut));
    if (cut == std::string_view::npos) break;
    name.remove_prefix(cut + 1);
  }
  return out;
}

}  // namespace

std::string FoldName(std::string_view text) {
  const std::string lower = base::LowerCase(text);
  std::string_view rest = lower;
  std::string out;
  while (!rest.empty()) {
    char32_t c = 0;
    const size_t n = base::DecodeUtf8(rest, c);
    if (n == 0) {  // not UTF-8: dropped
      rest.remove_prefix(1);
      continue;
    }
    rest.remove_prefix(n);
    if (c < 0x80) {
      if (isAsciiLetterOrDigit(c)) out += static_cast<char>(c);
      continue;
    }
    const auto latin = std::find_if(latinBases.begin(), latinBases.end(),
                                    [c](const LatinRange& r) { return c >= r.first && c <= r.last; });
    if (latin != latinBases.end()) {
      out += latin->base;
      continue;
    }
    if (!isMarkOrPunctuation(c)) base::AppendUtf8(c, out);
  }
  return out;
}

Resolution ResolveChampionName(std::string_view typed, const std::map<std::string, models::Champion>& champions) {
  Resolution r;
  const std::string lower = base::LowerCase(typed);
  if (lower == "default") {
    r.kind = Resolution::Kind::defaultSet;
    r.name = "default";
    return r;
  }
  // Each champion's forms, folded once.
  struct Forms {
    const std::string* display;  // the display name itself
    std::string name, id;        // folded
    std::vector<std::string> words;
  };
  std::vector<Forms> forms;
  for (const auto& [key, champ] : champions) {
    if (champ.Name.empty()) continue;
    if (base::LowerCase(champ.Name) == lower) {
      r.kind = Resolution::Kind::exact;
      r.name = champ.Name;
      return r;
    }
    Forms f{&champ.Name, FoldName(champ.Name), FoldName(champ.ID), {}};
    for (std::string_view word : words(champ.Name)) f.words.push_back(FoldName(word));
    forms.push_back(std::move(f));
  }

  const std::string folded = FoldName(typed);
  if (folded.empty()) return r;
  auto matching = [&](auto matches) {
    std::vector<std::string> found;
    for (const Forms& f : forms) {
      if (matches(f)) found.push_back(*f.display);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
  };
  auto found = matching([&](const Forms& f) { return f.name == folded || f.id == folded; });
  if (found.empty() && folded.size() >= 3) {
    found = matching([&](const Forms& f) {
      return f.name.starts_with(folded) || f.id.starts_with(folded) ||
             std::any_of(f.words.begin(), f.words.end(), [&](const std::string& w) { return w.starts_with(folded); });
    });
  }
  if (found.size() == 1) {
    r.kind = Resolution::Kind::loose;
    r.name = found[0];
    return r;
  }
  if (found.size() > 1) {
    r.kind = Resolution::Kind::ambiguous;
    r.candidates = std::move(found);
    return r;
  }

  size_t best = 3;  // a suggestion is at most 2 edits away
  for (const Forms& f : forms) {
    const size_t d = editDistance(folded, f.name);
    if (d < best || (d == best && *f.display < r.suggestion)) {
      best = d;
      r.suggestion = *f.display;
    }
  }
  return r;
}

}  // namespace ui
