// The console: the player sets up bindings in the client, then types a
// champion's name (or "default"); the client's current bindings are stored
// under that name.
#pragma once

#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "datadragon/models/champions.h"
#include "lolclient/lolclient.h"
#include "settingsdb/settingsdb.h"

namespace ui {

// The champion list to check typed names against, or null when there is
// none yet (the first start, before it is downloaded). Called from the
// console's thread.
using Champions = std::function<std::shared_ptr<const std::map<std::string, models::Champion>>()>;

// Lives for one run of the console task, on the main thread.
class UI {
 public:
  UI(std::shared_ptr<const lolclient::LoLClient> lolClient, std::shared_ptr<const settingsdb::SettingsDB> settingsDB,
     std::istream& input, Champions champions);
  UI(const UI&) = delete;
  UI& operator=(const UI&) = delete;

  // Reads names until the input ends ("EOF"), the client cannot be asked,
  // or the store fails, and returns that error. Quotes and the white space
  // around a name are dropped. A name is stored under the champion it
  // names (a loose form resolved, and said so), as "default", or, with no
  // champion list yet, as typed; a name that names no champion, or several,
  // gets a reply and nothing is stored.
  base::Error Loop();

  // Whether the input has ended for good: a new Loop would fail at once.
  bool InputEnded() const;

 private:
  // The name a typed text is stored under, after any reply it calls for;
  // nullopt when nothing is to be stored.
  std::optional<std::string> nameToStore(const std::string& typed) const;

  const std::shared_ptr<const lolclient::LoLClient> lolClient_;
  const std::shared_ptr<const settingsdb::SettingsDB> settingsDB_;
  std::istream& input_;
  const Champions champions_;
};

std::unique_ptr<UI> NewUI(
    std::shared_ptr<const lolclient::LoLClient> lolClient, std::shared_ptr<const settingsdb::SettingsDB> settingsDB,
    std::istream& input, Champions champions = [] { return nullptr; });

}  // namespace ui
