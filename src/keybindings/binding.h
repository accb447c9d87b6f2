// One event's key binding, as the client writes it: key names in square
// brackets, "[Shift][q]". Texts are kept exactly as they came, escape
// sequences and all, so that what is read from the client is what goes back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace keybindings {

class Binding {
 public:
  // No keys, and not named: a set without this event leaves the client's
  // binding of it as it is.
  Binding() = default;
  // Named, with these keys (none: the event is unbound).
  explicit Binding(std::vector<std::string> keys) : keys_(std::move(keys)), named_(true) {}

  // The raw JSON string content between each "[" and "]", in order.
  const std::vector<std::string>& Keys() const { return keys_; }

  // Whether the text it came from named the event at all. An event named
  // with an empty text (or null) is unbound; one missing keeps whatever the
  // client holds.
  bool Named() const { return named_; }

  // The binding's JSON text: each key inside brackets, inside quotes, with
  // nothing escaped. The JSON layer checks the result.
  std::string MarshalJSON() const;

  // Reads the raw JSON text of a value (quotes included) and marks the event
  // named. The empty string, the literal null and the text "null" (real
  // clients hold both for events without a key) leave the keys as they
  // were; a string that is at least 4 bytes long and starts with "[ and
  // ends with ]" becomes its keys, split at every "][";
  // anything else fails with "Binding not in expected format: %s".
  // Decoding then encoding gives back the very same text, null as "".
  base::Status UnmarshalJSON(std::string_view data);

  bool operator==(const Binding&) const = default;

 private:
  std::vector<std::string> keys_;
  bool named_ = false;
};

}  // namespace keybindings
