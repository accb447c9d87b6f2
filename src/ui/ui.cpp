#include "ui/ui.h"

#include <algorithm>
#include <string>

#include "base/output.h"
#include "base/text.h"
#include "plog/plog.h"

namespace ui {

UI::UI(std::shared_ptr<const lolclient::LoLClient> lolClient, std::shared_ptr<const settingsdb::SettingsDB> settingsDB,
       std::istream& input)
    : lolClient_(std::move(lolClient)), settingsDB_(std::move(settingsDB)), input_(input) {}

bool UI::InputEnded() const { return input_.eof() || input_.bad(); }

base::Error UI::Loop() {
  base::Print(
      base::Sprintf("Vexo is running. Enter a champion name to save current keybindings for that champion. "
                    "Enter \"%s\" to save settings for all other champions.\n",
                    "default"));
  plog::Infof("UI loop started");
  for (;;) {
    std::string line;
    // A last line without a line feed is dropped with the end of input.
    if (!std::getline(input_, line) || input_.eof()) {
      return base::Error(input_.bad() ? "read error on standard input" : "EOF");
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      base::Print("Empty input. Please try again\n");
      continue;
    }
    std::string name = line;
    name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
    if (!base::IsValidUtf8(name)) {
      // A console in another code page, or pasted Latin-1 text. The bytes
      // are not echoed: they would show as garbage.
      base::Print(
          "Cannot save key bindings under that name: it is not UTF-8 text. "
          "Please type the name again, or set the console to UTF-8.\n");
      continue;
    }
    if (!settingsdb::IsValidChampionName(name)) {
      base::Print(
          base::Sprintf("Cannot save key bindings under \"%s\": a name may not hold / \\ : or control characters, "
                        "nor be a device name such as con or nul. Please enter another champion name.\n",
                        name));
      continue;
    }
    auto keyBindings = lolClient_->GetKeyBindings();
    if (!keyBindings) return keyBindings.error();
    if (auto saved = settingsDB_->PutKeyBindings(base::LowerCase(name), *keyBindings); !saved) {
      return saved.error();
    }
    base::Print("Key bindings saved. Please enter another champion name, or \"default\".\n");
  }
}

std::unique_ptr<UI> NewUI(std::shared_ptr<const lolclient::LoLClient> lolClient,
                          std::shared_ptr<const settingsdb::SettingsDB> settingsDB, std::istream& input) {
  return std::make_unique<UI>(std::move(lolClient), std::move(settingsDB), input);
}

}  // namespace ui
