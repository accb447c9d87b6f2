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
  std::string name;                     // the display name to store under (defaultSet: "default")
  std::vector<std::string> candidates;  // ambiguous: display names, sorted
  std::string suggestion;               // unknown: a close display name or "default", or empty
};

// Resolves `typed` (quotes already removed, white space trimmed) against the
// champions. Exact display names first; then, on folded forms (lower case,
// accents removed, only letters and digits kept), each rule in turn until one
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
