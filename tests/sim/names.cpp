#include "sim/names.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <vector>

#include "json/json.h"

namespace sim {
namespace {

// The nicknames the README lists.
const std::map<std::string, std::string> nicknameIds = {
    {"j4", "JarvanIV"},         {"asol", "AurelionSol"},  {"gp", "Gangplank"},    {"ez", "Ezreal"},
    {"lb", "Leblanc"},          {"ww", "Warwick"},        {"cass", "Cassiopeia"}, {"heimer", "Heimerdinger"},
    {"noc", "Nocturne"},        {"morde", "Mordekaiser"}, {"voli", "Volibear"},   {"wu", "MonkeyKing"},
    {"kass", "Kassadin"},       {"trynd", "Tryndamere"},  {"naut", "Nautilus"},   {"blitz", "Blitzcrank"},
    {"fiddle", "Fiddlesticks"}, {"mao", "Maokai"},        {"kog", "KogMaw"},      {"vlad", "Vladimir"},
};

std::string lower(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The accented vowels the player types, each with its letter without the
// accent, in UTF-8.
const std::pair<const char*, char> accented[] = {{"\xC3\xA1", 'a'}, {"\xC3\xA4", 'a'}, {"\xC3\x89", 'e'},
                                                 {"\xC3\xA9", 'e'}, {"\xC3\xAD", 'i'}, {"\xC3\xB3", 'o'},
                                                 {"\xC3\xB6", 'o'}, {"\xC3\xBA", 'u'}, {"\xC3\xBC", 'u'}};

// What else a keyboard or its autocorrect brings, in UTF-8: a typographic
// apostrophe and a middle dot, which are no letters, and letters of other
// scripts, which stay letters no champion's name holds.
const char* const marks[] = {"\xE2\x80\x99", "\xC2\xB7"};
const char* const otherLetters[] = {"\xD0\xB0", "\xCE\xB1", "\xEC\x95\x84"};

// Letters and digits alone, in lower case, the accents above dropped, the
// marks gone and other scripts' letters kept; any other byte beyond ASCII
// is no letter.
std::string fold(const std::string& text) {
  std::string out;
  const std::string l = lower(text);
  for (size_t at = 0; at < l.size();) {
    const char c = l[at];
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
    // Every form below begins beyond ASCII; the judge folds every name of
    // the list for each line typed.
    if (static_cast<unsigned char>(c) < 0x80) {
      ++at;
      continue;
    }
    size_t step = 1;
    for (const auto& [utf8, base] : accented) {
      if (l.compare(at, 2, utf8) == 0) {
        out += base;
        step = 2;
      }
    }
    for (const char* mark : marks) {
      if (l.compare(at, std::strlen(mark), mark) == 0) step = std::strlen(mark);
    }
    for (const char* letter : otherLetters) {
      if (l.compare(at, std::strlen(letter), letter) == 0) {
        out += letter;
        step = std::strlen(letter);
      }
    }
    at += step;
  }
  return out;
}

std::vector<std::string> wordsOf(const std::string& name) {
  std::vector<std::string> words;
  for (size_t at = 0; at <= name.size();) {
    const size_t end = std::min(name.find(' ', at), name.size());
    const std::string word = name.substr(at, end - at);
    at = end + 1;
    if (word == "&") {
      words.push_back("and");
    } else if (!fold(word).empty()) {
      words.push_back(fold(word));
    }
  }
  return words;
}

}  // namespace

// The player types ASCII, the accented letters, marks and other letters
// above, or Latin-1: a byte beyond ASCII outside those is Latin-1.
bool IsUtf8(const std::string& typed) {
  // The Chinese names typed: three bytes each, a lead of E4 to E9 and two
  // continuations, which Latin-1 text (a letter and ASCII after it) is not.
  auto chinese = [&](size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(typed[i]); };
    return at + 2 < typed.size() && byte(at) >= 0xE4 && byte(at) <= 0xE9 && (byte(at + 1) & 0xC0) == 0x80 &&
           (byte(at + 2) & 0xC0) == 0x80;
  };
  std::vector<const char*> known(std::begin(marks), std::end(marks));
  known.insert(known.end(), std::begin(otherLetters), std::end(otherLetters));
  for (const auto& a : accented) known.push_back(a.first);
  for (size_t at = 0; at < typed.size();) {
    if (static_cast<unsigned char>(typed[at]) < 0x80) {
      ++at;
      continue;
    }
    if (chinese(at)) {
      at += 3;
      continue;
    }
    const auto found = std::find_if(known.begin(), known.end(),
                                    [&](const char* k) { return typed.compare(at, std::strlen(k), k) == 0; });
    if (found == known.end()) return false;
    at += std::strlen(*found);
  }
  return true;
}

std::optional<std::string> NamedBy(const std::string& typed, const ChampionList& champions) {
  if (!IsUtf8(typed)) return std::nullopt;
  if (lower(typed) == "default") return "default";
  for (const auto& [key, c] : champions) {
    if (!c.Name.empty() && lower(c.Name) == lower(typed)) return c.Name;
  }
  const std::string f = fold(typed);
  if (f.empty()) return std::nullopt;
  auto only = [](const std::set<std::string>& found) -> std::optional<std::string> {
    if (found.size() == 1) return *found.begin();
    return std::nullopt;
  };
  std::set<std::string> whole, short_, starting;
  for (const auto& [key, c] : champions) {
    if (c.Name.empty()) continue;
    const auto words = wordsOf(c.Name);
    std::string spoken, initials;
    for (const auto& w : words) {
      spoken += w;
      if (words.size() >= 2 && w != "and") initials += w.front();
    }
    const std::string name = fold(c.Name), id = fold(c.ID);
    if (name == f || id == f || spoken == f) whole.insert(c.Name);
    const auto nick = nicknameIds.find(f);
    if (initials == f || std::find(words.begin(), words.end(), f) != words.end() ||
        (nick != nicknameIds.end() && fold(nick->second) == id)) {
      short_.insert(c.Name);
    }
    if (name.starts_with(f) || id.starts_with(f) ||
        std::any_of(words.begin(), words.end(), [&](const std::string& w) { return w.starts_with(f); })) {
      starting.insert(c.Name);
    }
  }
  if (!whole.empty()) return only(whole);
  if (!short_.empty()) {
    // A whole word of 3 letters or more that starts another name is a start.
    if (f.size() >= 3) short_.insert(starting.begin(), starting.end());
    return only(short_);
  }
  if (f.size() < 3) return std::nullopt;  // too short to tell: "type more"
  return only(starting);
}

std::string SomeTypedName(std::mt19937_64& rng, const ChampionList& champions) {
  auto roll = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  if (champions.empty() || roll(12) == 0) return roll(2) ? "default" : "DEFAULT";
  auto it = champions.begin();
  std::advance(it, roll(static_cast<int>(champions.size())));
  const models::Champion& c = it->second;
  const std::string folded = fold(c.Name);
  const auto words = wordsOf(c.Name);
  switch (roll(11)) {
    case 0: return c.Name;
    case 8: {  // in lower case, a name that starts another (Vi, Viego): the name itself is meant
      std::vector<std::string> folds, starts;
      for (const auto& [key, a] : champions) folds.push_back(fold(a.Name));
      size_t i = 0;
      for (const auto& [key, a] : champions) {
        size_t j = 0;
        for (const auto& [other, b] : champions) {
          if (a.Name != b.Name && folds[j].starts_with(folds[i])) {
            starts.push_back(a.Name);
            break;
          }
          ++j;
        }
        ++i;
      }
      if (starts.empty()) return c.Name;
      std::string t = starts[roll(static_cast<int>(starts.size()))];
      for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return t;
    }
    case 1: {  // any case
      std::string t = c.Name;
      for (char& ch : t) {
        if (roll(2) && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      }
      return t;
    }
    case 2: return c.ID;
    case 3: return folded.substr(0, 1 + roll(static_cast<int>(std::max<size_t>(folded.size(), 1))));
    case 4: return words[roll(static_cast<int>(words.size()))];
    case 5: {
      std::string initials;
      for (const auto& w : words) initials += w.front();
      return initials;
    }
    case 6: {
      auto nick = nicknameIds.begin();
      std::advance(nick, roll(static_cast<int>(nicknameIds.size())));
      return nick->first;
    }
    case 7: {  // a slip: a letter dropped, doubled or swapped
      std::string t = folded;
      if (t.size() < 2) return t;
      const size_t at = roll(static_cast<int>(t.size() - 1));
      switch (roll(3)) {
        case 0: t.erase(at, 1); break;
        case 1: t.insert(at, 1, t[at]); break;
        default: std::swap(t[at], t[at + 1]); break;
      }
      return t;
    }
    case 9: {  // a vowel with an accent, a name in Latin-1 (no UTF-8), a mark, another script
      std::string t = c.Name;
      const size_t at = t.find_first_of("aeiouAEIOU");
      if (at == std::string::npos) return t;
      switch (roll(6)) {
        case 0: return t.substr(0, at) + "\xE9" + t.substr(at + 1);
        case 1: {  // autocorrect's apostrophe, where the name has one or anywhere
          const size_t quote = t.find('\'');
          const char* mark = marks[roll(static_cast<int>(std::size(marks)))];
          if (quote != std::string::npos) return t.substr(0, quote) + mark + t.substr(quote + 1);
          const size_t in = roll(static_cast<int>(t.size() + 1));
          return t.substr(0, in) + mark + t.substr(in);
        }
        case 2: {  // a letter of another script, in the name's place or alone
          const char* letter = otherLetters[roll(static_cast<int>(std::size(otherLetters)))];
          if (roll(3) == 0) return letter;
          return t.substr(0, at) + letter + t.substr(at + 1);
        }
        default: break;
      }
      const char vowel = static_cast<char>(std::tolower(static_cast<unsigned char>(t[at])));
      std::vector<const char*> forms;
      for (const auto& [utf8, base] : accented) {
        if (base == vowel) forms.push_back(utf8);
      }
      return t.substr(0, at) + forms[roll(static_cast<int>(forms.size()))] + t.substr(at + 1);
    }
    default: return "  \"" + c.Name + "\" ";
  }
}

namespace {

// Spaces and middle dots dropped, ASCII letters lowered.
std::string squeezed(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == ' ') continue;
    if (text.compare(at, 2, "\xC2\xB7") == 0) {
      ++at;
      continue;
    }
    out += text[at];
  }
  return lower(out);
}

struct ClientEntry {
  int64_t id = 0;
  std::string name, description;
  static constexpr auto jsonFields() {
    return std::tuple{json::Field("id", &ClientEntry::id), json::Field("name", &ClientEntry::name),
                      json::Field("description", &ClientEntry::description)};
  }
};

}  // namespace

std::optional<LocalList> ReadLocalList(const std::string& document) {
  std::vector<ClientEntry> entries;
  if (!json::Decode(document, entries, json::Trailing::ignore)) return std::nullopt;
  LocalList list;
  for (const ClientEntry& e : entries) {
    if (e.id <= 0) continue;
    auto& names = list.byKey[std::to_string(e.id)];
    if (!e.description.empty()) names.push_back(e.description);
    if (!e.name.empty() && e.name != e.description) names.push_back(e.name);
  }
  return list;
}

std::optional<LocalNamed> NamedLocally(const std::string& typed, const ChampionList& champions,
                                       const LocalList& local) {
  std::optional<LocalNamed> found;
  const std::string t = squeezed(typed);
  if (t.empty()) return std::nullopt;
  for (const auto& [key, c] : champions) {
    const auto names = local.byKey.find(key);
    if (c.Name.empty() || names == local.byKey.end()) continue;
    for (const std::string& n : names->second) {
      if (squeezed(n) != t) continue;
      if (found && found->name != c.Name) return std::nullopt;
      if (!found) found = LocalNamed{c.Name, n};
    }
  }
  return found;
}

NamesByEnglish ByEnglishName(const ChampionList& champions, const LocalList& local) {
  NamesByEnglish out;
  for (const auto& [key, c] : champions) {
    if (const auto names = local.byKey.find(key); names != local.byKey.end()) out[c.Name] = names->second;
  }
  return out;
}

std::vector<std::string> WindowNamesOf(const std::string& english, const NamesByEnglish& local) {
  std::vector<std::string> out{english};
  if (const auto names = local.find(english); names != local.end()) {
    for (const std::string& n : names->second) out.push_back(n + " (" + english + ")");
  }
  return out;
}

std::string SomeTypedName(std::mt19937_64& rng, const ChampionList& champions, const LocalList* local) {
  if (local == nullptr || champions.empty() || rng() % 4 != 0) return SomeTypedName(rng, champions);
  auto it = champions.begin();
  std::advance(it, static_cast<long>(rng() % champions.size()));
  const auto names = local->byKey.find(it->first);
  if (names == local->byKey.end() || names->second.empty()) return SomeTypedName(rng, champions);
  std::string name = names->second[rng() % names->second.size()];
  // A space between two characters of three bytes each.
  if (rng() % 3 == 0 && name.size() >= 6 && name.find(' ') == std::string::npos) name.insert(3, " ");
  return name;
}

}  // namespace sim
