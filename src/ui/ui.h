// The console: the player sets up bindings in the client, then types a
// champion's name (or "default"); the client's current bindings are stored
// under that name.
#pragma once

#include <istream>
#include <memory>

#include "base/error.h"
#include "lolclient/lolclient.h"
#include "settingsdb/settingsdb.h"

namespace ui {

// Lives for one run of the console task, on the main thread.
class UI {
 public:
  UI(std::shared_ptr<const lolclient::LoLClient> lolClient, std::shared_ptr<const settingsdb::SettingsDB> settingsDB,
     std::istream& input);
  UI(const UI&) = delete;
  UI& operator=(const UI&) = delete;

  // Reads names until the input ends ("EOF"), the client cannot be asked,
  // or the store fails, and returns that error. A name the store cannot use
  // gets a reply and the next line is read.
  base::Error Loop();

  // Whether the input has ended for good: a new Loop would fail at once.
  bool InputEnded() const;

 private:
  const std::shared_ptr<const lolclient::LoLClient> lolClient_;
  const std::shared_ptr<const settingsdb::SettingsDB> settingsDB_;
  std::istream& input_;
};

std::unique_ptr<UI> NewUI(std::shared_ptr<const lolclient::LoLClient> lolClient,
                          std::shared_ptr<const settingsdb::SettingsDB> settingsDB, std::istream& input);

}  // namespace ui
