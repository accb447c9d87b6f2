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
  Binding() = default;
  explicit Binding(std::vector<std::string> keys) : keys_(std::move(keys)) {}

  // The raw JSON string content between each "[" and "]", in order.
  const std::vector<std::string>& Keys() const { return keys_; }

  // The binding's JSON text: each key inside brackets, inside quotes, with
  // nothing escaped. The JSON layer checks the result.
  std::string MarshalJSON() const;

  // Reads the raw JSON text of a value (quotes included). The empty string
  // leaves the keys as they were; a string that is at least 4 bytes long and
  // starts with "[ and ends with ]" becomes its keys, split at every "][";
  // anything else fails with "Binding not in expected format: %s".
  // Decoding then encoding gives back the very same text.
  base::Status UnmarshalJSON(std::string_view data);

  bool operator==(const Binding&) const = default;

 private:
  std::vector<std::string> keys_;
};

}  // namespace keybindings
