// What a set file written by hand gets wrong, in a player's words and with
// the fix: the store's reads say it, the worker passes it on.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace settingsdb {

// What a decoder's error `decoded` says is wrong with the file `text`: a
// syntax error by its line and column as an editor counts them (both from
// 1, a column in characters) with the fix for the usual slips ("has a JSON
// error at line 3, column 1 (remove the comma before \"}\")"), or the
// decoder's text for a value of the wrong kind.
std::string ProblemOf(std::string_view decoded, std::string_view text);

// Why a record that reads holds no binding, beginning "; ": its events
// outside the "GameEvents" section, or a name vexo does not know. Empty
// when neither (a file of no events at all).
std::string WhyNoBinding(std::string_view text);

// The names in the "GameEvents" section of `text` that are none of the 28
// events in any letter case, in the file's order; none when it does not
// read.
std::vector<std::string> UnknownEvents(std::string_view text);

// "evtCastSpel1 is no spell event vexo knows (did you mean
// evtCastSpell1?)", for names UnknownEvents gave (at least one); a name of
// no close event points to the list of the 28.
std::string UnknownEventsSaid(const std::vector<std::string>& names);

}  // namespace settingsdb
