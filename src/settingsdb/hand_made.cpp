/*
 * Turns a JSON decoder's complaint about a set file into a place and a likely fix, and finds event
 * names that are not known. ProblemOf cuts the byte offset off the end of the decoder's text, then
 * walks the file up to it twice: once to count lines and columns, once to judge which slip came
 * before. WhyNoBinding and UnknownEvents decode the file again with looser types, so that names
 * which are no events can still be seen.
 */
#include "settingsdb/hand_made.h"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include "base/format.h"
#include "base/text.h"
#include "json/json.h"
#include "keybindings/keybindings.h"

namespace settingsdb {
namespace {

// Where a byte offset of `text` stands as an editor shows it: Notepad's
// "Ln 3, Col 5", a column counting characters, not bytes.
struct Place {
  size_t line = 1, column = 1;
};
Place placeOf(std::string_view text, size_t offset) {
  Place p;
  // An offset past the end counts as the end, so an error there gets the column after the last
  // character.
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++p.line;
      p.column = 1;
    } else if ((c & 0xC0) != 0x80) {  // not a UTF-8 continuation byte
      ++p.column;
    }
  }
  return p;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The fix for the slips hands make most, from what stands before the
// error's offset; empty when none is sure.
std::string fixFor(std::string_view message, std::string_view text, size_t offset) {
  // One pass over the text before the error rebuilds what was open there: brackets, and a string
  // with its start. The character at the offset itself is not scanned.
  std::string open;  // the brackets still open, in order
  bool inString = false, escaped = false;
  size_t stringAt = 0;
  char lastSignificant = 0;
  const size_t end = std::min(offset, text.size());
  for (size_t i = 0; i < end; ++i) {
    const char c = text[i];
    // Inside a string only an unescaped quotation mark matters; the brackets and commas of
    // "[q],[w]" must not touch the stack or pass for the last significant character.
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
        lastSignificant = c;
      }
      continue;
    }
    if (isSpace(c)) continue;
    lastSignificant = c;
    if (c == '"') {
      inString = true;
      stringAt = i;
    } else if (c == '{' || c == '[') {
      open += c;
    } else if ((c == '}' || c == ']') && !open.empty()) {
      open.pop_back();
    }
  }
  const char at = offset < text.size() ? text[offset] : '\0';
  // Tested before the brackets, because an unfinished string often leaves those open too, and
  // closers added inside it would mend nothing.
  if (inString && (offset >= text.size() || at == '\n' || at == '\r')) {
    const Place from = placeOf(text, stringAt);
    return base::Sprintf("a quotation mark (\") is missing: the text that begins at line %s, column %s never ends",
                         from.line, from.column);
  }
  if (lastSignificant == ',' && (at == '}' || at == ']'))
    return base::Sprintf("remove the comma before \"%s\"", std::string(1, at));
  if (offset >= text.size() && !open.empty()) {
    std::string closers;
    // Closers run from the innermost bracket outwards: {[ needs ]}.
    for (auto it = open.rbegin(); it != open.rend(); ++it) closers += *it == '{' ? '}' : ']';
    return base::Sprintf("the file ends too soon: add \"%s\" at its end", closers);
  }
  // From here on the choice rests on how the decoder words its message, in exact letter case. A
  // wording not listed gives no fix, and ProblemOf then reports line and column alone.
  if (message.starts_with("Missing a comma or")) {
    return "a comma is missing before this, or a quotation mark (\") before that";
  }
  if (message.starts_with("Missing a name for object member")) {
    return "each event's name is written in quotation marks, as in \"evtCastSpell1\"";
  }
  if (message.starts_with("Missing a colon"))
    return "a colon is missing after the event's name, as in \"evtCastSpell1\":\"[q]\"";
  if (message.starts_with("Invalid value")) return "each key is written in quotation marks, as in \"[q]\"";
  if (message.starts_with("invalid character after top-level value")) {
    return "the set ends before this: remove what follows, or a \"}\" too many before it";
  }
  return "";
}

// A file's events, by name, whatever their values (for a player's words on
// names vexo does not know).
struct AnyEvents {
  std::map<std::string, json::Value> GameEvents;
  static constexpr auto jsonFields() { return std::tuple{json::Field("GameEvents", &AnyEvents::GameEvents)}; }
};

bool isKnownEvent(const std::string& name) {
  const std::string folded = base::LowerCase(name);
  const auto& known = keybindings::EventNames();
  return std::any_of(known.begin(), known.end(), [&](const std::string& k) { return base::LowerCase(k) == folded; });
}

// The spell event `name` most likely meant, when one is close.
std::optional<std::string> likelyEvent(std::string_view name) {
  std::optional<std::string> best;
  // Starting at 4 admits at most 3 edits. A closer match lowers the bar, and a tie keeps the
  // earlier name: evtCastSpel1 is 1 edit from evtCastSpell1 and 2 from evtCastSpell2, so the first
  // is suggested.
  size_t bestDistance = 4;
  const std::string folded = base::LowerCase(name);
  for (const std::string& known : keybindings::EventNames()) {
    if (const size_t d = base::EditDistance(folded, base::LowerCase(known), bestDistance - 1); d < bestDistance) {
      best = known;
      bestDistance = d;
    }
  }
  return best;
}

// An unknown name as the player reads it: a paste gone wrong may make a
// name of thousands of characters, whose start tells which one.
std::string said(const std::string& name) { return base::Abridged(name, 40); }
std::string meant(const std::string& name) {
  const auto event = likelyEvent(name);
  return event ? base::Sprintf(" (did you mean %s?)", *event) : "";
}

}  // namespace

std::string ProblemOf(std::string_view decoded, std::string_view text) {
  constexpr std::string_view at = " (at offset ";
  // The last marker is taken, as the message before it may hold the same words. The closing
  // parenthesis must lie beyond the marker, which ends in a space, so the length of the digits
  // cannot go below zero.
  if (const size_t cut = decoded.rfind(at); cut != std::string_view::npos && decoded.ends_with(")")) {
    const std::string_view digits = decoded.substr(cut + at.size(), decoded.size() - 1 - cut - at.size());
    // At most 15 digits go through, which a 64-bit size_t holds without overflow; anything else is
    // reported without a place.
    if (!digits.empty() && digits.size() < 16 && digits.find_first_not_of("0123456789") == std::string_view::npos) {
      size_t offset = 0;
      for (char c : digits) offset = offset * 10 + static_cast<size_t>(c - '0');
      // The offset has to count bytes of this same text. placeOf makes no exception for a
      // byte-order mark and would count it as one column.
      const Place p = placeOf(text, offset);
      std::string problem = base::Sprintf("has a JSON error at line %s, column %s", p.line, p.column);
      if (const std::string fix = fixFor(decoded.substr(0, cut), text, offset); !fix.empty()) {
        problem += " (" + fix + ")";
      }
      return problem;
    }
  }
  std::string problem = base::Sprintf("does not hold key bindings as vexo writes them: %s", decoded);
  if (decoded.find("Binding not in expected format") != std::string_view::npos) {
    problem += " (each key is written in brackets: \"[q]\", \"[Shift][q]\", \"[q],[<Unbound>]\")";
  }
  return problem;
}

std::string WhyNoBinding(std::string_view text) {
  std::map<std::string, json::Value> top;
  if (json::Decode(text, top, json::Trailing::forbid) &&
      std::any_of(top.begin(), top.end(), [&](const auto& e) { return isKnownEvent(e.first); })) {
    return "; its events must be inside a \"GameEvents\" section, as in {\"GameEvents\":{\"evtCastSpell1\":\"[q]\"}}";
  }
  const auto unknown = UnknownEvents(text);
  if (unknown.empty()) return "";
  // The first is enough: once it is mended, the next lock-in tells the next.
  return "; " + UnknownEventsSaid({unknown.front()});
}

std::vector<std::string> UnknownEvents(std::string_view text) {
  AnyEvents named;
  std::vector<std::string> unknown;
  if (!json::Decode(text, named, json::Trailing::forbid)) return unknown;
  // The map hands out names sorted by byte value, and a name written twice appears once.
  for (const auto& [name, value] : named.GameEvents) {
    if (!isKnownEvent(name)) unknown.push_back(name);
  }
  return unknown;
}

std::string UnknownEventsSaid(const std::vector<std::string>& names) {
  if (names.size() == 1) {
    const std::string help = meant(names.front());
    return said(names.front()) + " is no spell event vexo knows" +
           (help.empty() ? " (see the README for the 28 names)" : help);
  }
  std::string out;
  bool helped = false;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    const std::string help = meant(names[i]);
    // One suggestion in the list is enough to drop the README hint at the end, even when other
    // names got none.
    helped = helped || !help.empty();
    out += said(names[i]) + help;
  }
  return out + " are no spell events vexo knows" + (helped ? "" : " (see the README for the 28 names)");
}

}  // namespace settingsdb
