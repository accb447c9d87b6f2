#include "keybindings/binding.h"

namespace keybindings {

std::string Binding::MarshalJSON() const {
  std::string out = "\"";
  for (const std::string& key : keys_) {
    out += '[';
    out += key;
    out += ']';
  }
  out += '"';
  return out;
}

base::Status Binding::UnmarshalJSON(std::string_view data) {
  // A real client's settings hold null, as a literal or as text, for many
  // events that have no key: failing the record on it would make such a
  // client's bindings impossible to save.
  if (data == "\"\"" || data == "null" || data == "\"null\"") {
    named_ = true;
    return {};
  }
  // The client joins a primary and a secondary binding with a comma,
  // "[x],[<Unbound>]". Such a text is kept whole (the comma stays inside a
  // key piece) rather than merged into one chord of both keys, which the
  // client would then be sent back on every lock-in.
  if (data.size() >= 4 && data.starts_with("\"[") && data.ends_with("]\"")) {
    std::vector<std::string> keys;
    std::string_view inner = data.substr(2, data.size() - 4);
    for (;;) {
      const size_t cut = inner.find("][");
      keys.emplace_back(inner.substr(0, cut));
      if (cut == std::string_view::npos) break;
      inner.remove_prefix(cut + 2);
    }
    keys_ = std::move(keys);
    named_ = true;
    return {};
  }
  return base::Failf("Binding not in expected format: %s", data);
}

}  // namespace keybindings
