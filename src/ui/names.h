// What a name typed in the console means: the default set, a champion of
// the catalogue, or nothing that a lock-in would ever read.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "datadragon/models/champions.h"

namespace ui {

struct Resolution {
  enum class Kind {
    defaultSet,  // "default", in any case
    exact,       // a champion's display name, apart from letter case
    loose,       // one champion by a looser form ("kaisa", "MonkeyKing", "mundo")
    ambiguous,   // several champions; `candidates` names them
    unknown,     // no champion; `suggestion` may name a close one
  };
  Kind kind = Kind::unknown;
  std::string name;                     // the English display name to store under (defaultSet: "default")
  std::string said;                     // how the reply names it: as typed in the client's language, "阿狸 (Ahri)"
  std::vector<std::string> candidates;  // ambiguous: names as the replies say them, sorted by English name
  std::vector<std::string> candidateNames;  // ambiguous: the same champions' English display names
  std::string suggestion;                   // unknown: a close display name or "default", or empty
};

// The champions' names in both languages, each form folded once, for a
// console that resolves many lines against one list. Immutable: any thread.
class ChampionNames {
 public:
  explicit ChampionNames(const std::map<std::string, models::Champion>& champions);
  // As ResolveChampionName below.
  Resolution Resolve(std::string_view typed) const;

 private:
  struct Forms {
    std::string display;   // the English display name
    std::string lower;     // of the display name
    std::string name, id;  // folded
    std::string spoken;    // folded with "&" read as "and": "nunuandwillump"
    std::string initials;  // of a name of two words or more: "mf"; else empty
    std::vector<std::string> words;
    struct Local {
      std::string shown;   // "阿狸"
      std::string lower;   // in lower case
      std::string folded;  // without spaces, middle dots and other marks
    };
    std::vector<Local> locals;  // its names in the client's language, where not English
  };
  std::vector<Forms> forms_;
};

// Resolves `typed` (quotes already removed, white space trimmed) against the
// champions. Exact display names first, in English or in the client's
// language (a champion's LocalNames), apart from letter case; then, on
// folded forms (lower case, accents removed, only letters and digits kept;
// the client's language's whole names too), each rule in turn until one
// finds a champion: the whole display name (with "&" also read as "and") or
// the id; the initials of a name of two words or more ("mf"), any whole
// word of it ("yi"), or a nickname in wide use ("j4"); then the start of the
// name, the id or one of its words. Several champions found by one rule are
// ambiguous; so is a whole word of 3 characters or more that also starts
// another champion's name ("sin": Lee Sin or Singed), and any start of 1 or
// 2 characters (too short to be sure of, whatever it names). With none found, a suggestion
// is made for 4 characters or more, within edits that grow with the length,
// and only when one name is closest.
Resolution ResolveChampionName(std::string_view typed, const std::map<std::string, models::Champion>& champions);

// The display names `typed` means (ResolveChampionName): one for a
// champion or "default", the candidates when it is ambiguous, none when
// it names nothing. A set file's name is read by it as a typed name is.
std::vector<std::string> NamesMeant(std::string_view typed, const std::map<std::string, models::Champion>& champions);

// Lower case, Latin accents removed ("É" gives "e", "ß" "ss"), and every
// character but letters and digits dropped: "Kai’Sa" and "kai'sa" give "kaisa".
std::string FoldName(std::string_view text);

}  // namespace ui
