#include "ui/ui.h"

#include <algorithm>
#include <string>

#include "base/format.h"
#include "base/output.h"
#include "base/text.h"
#include "base/version.h"
#include "files/files.h"
#include "plog/plog.h"
#include "ui/names.h"

namespace ui {

UI::UI(ClientAccess clients, std::shared_ptr<const settingsdb::SettingsDB> settingsDB, std::istream& input,
       Champions champions, std::string writeHint, ListAge olderList, bool interactive,
       std::shared_ptr<const autostart::AtLogin> atLogin)
    : clients_(std::move(clients)),
      settingsDB_(std::move(settingsDB)),
      input_(input),
      champions_(std::move(champions)),
      writeHint_(std::move(writeHint)),
      olderList_(std::move(olderList)),
      interactive_(interactive),
      atLogin_(std::move(atLogin)) {}

bool UI::InputEnded() const { return input_.eof() || input_.bad(); }

namespace {

std::string trimmed(std::string_view text) {
  constexpr std::string_view space = " \t\v\f";
  const size_t first = text.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(space) - first + 1));
}

// What is echoed of a typed line: its first 40 characters, with "..." when
// there was more (a line pasted by mistake is not shown back whole).
std::string shown(std::string_view typed) { return base::Abridged(typed, 40); }

// "A", "A or B", "A, B or C".
std::string oneOf(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

std::optional<UI::Named> UI::nameToStore(const std::string& typed) const {
  const auto champions = champions_();
  if (champions != indexed_) {
    names_ = std::make_shared<const ChampionNames>(*champions);
    indexed_ = champions;
  }
  const Resolution r = names_->Resolve(typed);
  switch (r.kind) {
    // A loose form's champion is said with the outcome ("Key bindings saved
    // for Kai'Sa."): said before it, it would read as a save that a "Not
    // saved" then takes back.
    case Resolution::Kind::defaultSet:
    case Resolution::Kind::exact:
    case Resolution::Kind::loose: return Named{r.name, r.said};
    case Resolution::Kind::ambiguous:
      // "a" starts a dozen names: a list that long helps no one.
      base::Print(r.candidates.size() > 6 ? base::Sprintf("\"%s\" starts %s names. Please type more of the name.\n",
                                                          shown(typed), r.candidates.size())
                                          : base::Sprintf("\"%s\" could be %s. Please type more of the name.\n",
                                                          shown(typed), oneOf(r.candidates)));
      return std::nullopt;
    case Resolution::Kind::unknown: break;
  }
  std::string reply = base::Sprintf("No champion is called \"%s\".", shown(typed));
  if (r.suggestion == "default") {
    reply += " Did you mean \"default\"?";
  } else if (!r.suggestion.empty()) {
    reply += base::Sprintf(" Did you mean %s?", r.suggestion);
  }
  const bool bilingual = std::any_of(champions->begin(), champions->end(),
                                     [](const auto& entry) { return !entry.second.LocalNames.empty(); });
  reply += bilingual ? " Type the name as the game shows it, in English or in your client's language (for example "
                       "Kai'Sa), or \"default\"."
                     : " Type the name as the game shows it in English (for example Kai'Sa), or \"default\".";
  // A champion newer than the list is no typing slip: say how old the list
  // is (every entry carries its version).
  if (olderList_ && olderList_() && !champions->empty()) {
    reply += base::Sprintf(
        " (vexo's champion list is of game version %s: a newer champion is missing until vexo can "
        "download the list.)",
        champions->begin()->second.Version);
  }
  base::Print(reply + "\n");
  return std::nullopt;
}

base::Result<keybindings::KeyBindings> UI::clientBindings(bool& lookFailed) const {
  base::Error failure("no client found");
  if (auto current = clients_.current()) {
    auto keyBindings = current->GetKeyBindings(askLimit);
    if (keyBindings) return keyBindings;
    failure = keyBindings.error();
  }
  // The client may have been started again since (a new port and token):
  // looked for afresh, once, so the answer is true now.
  auto found = clients_.find();
  if (!found) {
    lookFailed = true;
    return base::Failf("vexo could not look for the client: %s", found.error());
  }
  if (*found == nullptr) return std::unexpected(failure);
  return (*found)->GetKeyBindings(askLimit);
}

std::string UI::refused(std::string_view outcome, const base::Error& error) const {
  std::string reply = base::Sprintf("%s: %s.", outcome, settingsDB_->Refused(error));
  // Where the system lets the player allow access helps only when access
  // was what it refused: not a read-only disk, nor a full one.
  if (!writeHint_.empty() && files::RefusalOf(error) == files::Refusal::accessRefused) reply += " " + writeHint_;
  return reply + "\n";
}

bool UI::answer(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::string typed = line;
  typed.erase(std::remove(typed.begin(), typed.end(), '"'), typed.end());
  // A tab between words separates them, as a space does.
  std::replace(typed.begin(), typed.end(), '\t', ' ');
  typed = trimmed(typed);
  // Quotes or spaces alone name nothing: stored, they would make ".json".
  if (typed.empty()) {
    base::Print("Empty input. Please try again\n");
    return true;
  }
  if (!base::IsValidUtf8(typed)) {
    // A console in another code page, or pasted Latin-1 text. The bytes
    // are not echoed: they would show as garbage.
    base::Print(
        "Cannot save key bindings under that name: it is not UTF-8 text. "
        "Please type the name again, or set the console to UTF-8.\n");
    return true;
  }
  // The window's own words, then names: no champion is called any of them.
  const std::string lower = base::LowerCase(typed);
  if (lower == "quit" || lower == "exit") return false;
  if (lower == "help" || lower == "?") {
    help();
    return true;
  }
  if (lower == "sets") {
    sets();
    return true;
  }
  if (lower == "autostart" || lower == "autostart on" || lower == "autostart off") {
    autostart(lower != "autostart off");
    return true;
  }
  for (const std::string_view word : {"undo", "history"}) {
    if (lower == word || (lower.starts_with(word) && lower[word.size()] == ' ')) {
      const std::string rest = trimmed(std::string_view(typed).substr(word.size()));
      if (rest.empty()) {
        base::Print(base::Sprintf("Type %s and a champion's name (for example \"%s Ahri\"), or \"%s default\".\n", word,
                                  word, word));
      } else if (const auto name = nameToStore(rest); name && word == "undo") {
        undo(*name);
      } else if (name) {
        history(*name);
      }
      return true;
    }
  }
  const auto named = nameToStore(typed);
  if (!named) return true;
  const std::string* name = &named->name;
  if (!settingsdb::IsValidChampionName(*name)) {
    base::Print(base::Sprintf(
        "Cannot save key bindings under \"%s\": a name may not hold < > : \" / \\ | ? * or control characters, "
        "nor be a device name such as con or nul. Please enter another champion name.\n",
        shown(*name)));
    return true;
  }
  bool lookFailed = false;
  auto keyBindings = clientBindings(lookFailed);
  if (!keyBindings) {
    plog::ErrorfWithBackup("the console could not read the client's key bindings: %s\n", keyBindings.error());
    // Whether the client runs is unknown then: no answer may say it does not.
    if (lookFailed) {
      base::Print(base::Sprintf("Not saved: %s. Type the name again.\n", keyBindings.error()));
      return true;
    }
    base::Print(
        "Not saved: the League of Legends client is not running or not ready. Open it, then type the name "
        "again.\n");
    return true;
  }
  if (keybindings::HoldsNoBinding(*keyBindings)) {
    plog::ErrorfWithBackup("the key bindings typed for %s not saved: the client reports none\n", *name);
    base::Print("Not saved: the League of Legends client reports no key bindings at all.\n");
    return true;
  }
  // The client's whole bindings: an event it did not answer for has no key.
  if (auto saved = settingsDB_->PutKeyBindings(base::LowerCase(*name), keybindings::Completed(*keyBindings)); !saved) {
    plog::ErrorfWithBackup("unable to save the key bindings typed for %s: %s\n", *name, saved.error());
    base::Print(refused("Not saved", saved.error()));
    return true;
  }
  plog::Infof("saved the client's key bindings typed for %s (%s)", *name,
              settingsDB_->SetFileName(base::LowerCase(*name)));
  base::Print(*name == "default" ? std::string("Key bindings saved as the default set.\n")
                                 : base::Sprintf("Key bindings saved for %s.\n", named->said));
  return true;
}

base::Error UI::Loop() {
  base::Print(
      base::Sprintf("vexo %s is running. Leave this window open: your keys switch by themselves. Type help for more.\n",
                    base::Version()));
  for (int endsInARow = 0;;) {
    // The answer is out before the next line is read: a console that
    // echoes the typing where its read began would echo it over the answer.
    base::FlushOutput();
    std::string line;
    if (std::getline(input_, line) && !input_.eof()) {
      endsInARow = 0;
      if (!answer(std::move(line))) return base::Error(std::string(quitTyped));
      continue;
    }
    // Ctrl+D typed by the player (Ctrl+Z on Windows arrives as an empty line
    // already): the console goes on, with what was typed before it.
    if (interactive_ && !input_.bad() && ++endsInARow < endsOfAClosedConsole) {
      input_.clear();
      if (!answer(std::move(line))) return base::Error(std::string(quitTyped));
      continue;
    }
    // A last line without a line feed is dropped with the end of input.
    base::Print(
        "Typing no longer works: this window's input is closed. vexo goes on sending and saving your sets; start it "
        "again to save one by name.\n");
    return base::Error(input_.bad() ? "read error on standard input" : "EOF");
  }
}

std::unique_ptr<UI> NewUI(ClientAccess clients, std::shared_ptr<const settingsdb::SettingsDB> settingsDB,
                          std::istream& input, Champions champions, std::string writeHint, ListAge olderList,
                          bool interactive, std::shared_ptr<const autostart::AtLogin> atLogin) {
  return std::make_unique<UI>(std::move(clients), std::move(settingsDB), input, std::move(champions),
                              std::move(writeHint), std::move(olderList), interactive, std::move(atLogin));
}

}  // namespace ui
