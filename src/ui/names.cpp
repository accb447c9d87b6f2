#include "ui/names.h"

#include <algorithm>
#include <array>
#include <optional>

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

// How many edits a typed text of `length` folded characters may be from a
// name it is taken to mean: none for 3 or fewer (too many names are that
// close), then more as it grows.
size_t suggestionReach(size_t length) {
  if (length <= 3) return 0;
  if (length <= 5) return 1;
  if (length <= 8) return 2;
  return 3;
}

size_t commonPrefix(std::string_view a, std::string_view b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

// Names players use that no rule below finds, by the champion's id.
struct Nickname {
  const char* nickname;  // folded
  const char* id;
};
constexpr std::array<Nickname, 20> nicknames = {{
    {"j4", "JarvanIV"},         {"asol", "AurelionSol"},  {"gp", "Gangplank"},    {"ez", "Ezreal"},
    {"lb", "Leblanc"},          {"ww", "Warwick"},        {"cass", "Cassiopeia"}, {"heimer", "Heimerdinger"},
    {"noc", "Nocturne"},        {"morde", "Mordekaiser"}, {"voli", "Volibear"},   {"wu", "MonkeyKing"},
    {"kass", "Kassadin"},       {"trynd", "Tryndamere"},  {"naut", "Nautilus"},   {"blitz", "Blitzcrank"},
    {"fiddle", "Fiddlesticks"}, {"mao", "Maokai"},        {"kog", "KogMaw"},      {"vlad", "Vladimir"},
}};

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
    std::string spoken;          // folded with "&" read as "and": "nunuandwillump"
    std::string initials;        // of a name of two words or more: "mf"; else empty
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
    Forms f{&champ.Name, FoldName(champ.Name), FoldName(champ.ID), {}, {}, {}};
    for (std::string_view word : words(champ.Name)) {
      if (word == "&") word = "and";
      std::string w = FoldName(word);
      if (w.empty()) continue;
      f.spoken += w;
      f.words.push_back(std::move(w));
    }
    if (f.words.size() >= 2) {
      for (const std::string& w : f.words) {
        if (w != "and") f.initials += w.front();
      }
    }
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
  // The loosest rule that finds any champion decides.
  auto found = matching([&](const Forms& f) { return f.name == folded || f.id == folded || f.spoken == folded; });
  if (found.empty()) {
    const auto nickname =
        std::find_if(nicknames.begin(), nicknames.end(), [&](const Nickname& n) { return folded == n.nickname; });
    found = matching([&](const Forms& f) {
      return f.initials == folded || std::find(f.words.begin(), f.words.end(), folded) != f.words.end() ||
             (nickname != nicknames.end() && f.id == FoldName(nickname->id));
    });
  }
  auto starting = [&] {
    return matching([&](const Forms& f) {
      return f.name.starts_with(folded) || f.id.starts_with(folded) ||
             std::any_of(f.words.begin(), f.words.end(), [&](const std::string& w) { return w.starts_with(folded); });
    });
  };
  if (found.empty()) {
    // A start of one or two characters names too many champions to be
    // taken as one, even where it names one today: ask for more.
    found = starting();
    if (folded.size() < 3 && !found.empty()) {
      r.kind = Resolution::Kind::ambiguous;
      r.candidates = std::move(found);
      return r;
    }
  } else if (folded.size() >= 3) {
    // A whole word of one name that starts another ("sin": Lee Sin, or
    // Singed) is no surer than a start: both are meant as often.
    auto more = starting();
    found.insert(found.end(), more.begin(), more.end());
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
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

  // A suggestion only where it is likely right: close for the length typed,
  // and one name ahead of every other (the start of a name is seldom
  // mistyped, so a longer common start wins a tie).
  const size_t reach = suggestionReach(folded.size());
  if (reach == 0) return r;
  struct Rank {
    size_t distance, prefix;
  };
  std::optional<Rank> best;
  bool tied = false;
  auto consider = [&](const std::string& form, const std::string& display) {
    const Rank rank{base::EditDistance(folded, form, reach), commonPrefix(folded, form)};
    if (rank.distance > reach) return;
    if (best && rank.distance == best->distance && rank.prefix == best->prefix) {
      if (display != r.suggestion) tied = true;
      return;
    }
    if (!best || rank.distance < best->distance || (rank.distance == best->distance && rank.prefix > best->prefix)) {
      best = rank;
      r.suggestion = display;
      tied = false;
    }
  };
  consider("default", "default");
  for (const Forms& f : forms) consider(f.name, *f.display);
  if (tied) r.suggestion.clear();
  return r;
}

std::vector<std::string> NamesMeant(std::string_view typed, const std::map<std::string, models::Champion>& champions) {
  Resolution r = ResolveChampionName(typed, champions);
  switch (r.kind) {
    case Resolution::Kind::defaultSet:
    case Resolution::Kind::exact:
    case Resolution::Kind::loose: return {std::move(r.name)};
    case Resolution::Kind::ambiguous: return std::move(r.candidates);
    case Resolution::Kind::unknown: break;
  }
  return {};
}

}  // namespace ui
