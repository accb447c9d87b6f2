// A player's first start, with no set at all (a new or empty sets folder):
// the client's current bindings become the default set, so that every
// champion without a set of its own gets the keys the player had.
#pragma once

#include "lolclient/lolclient.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"

namespace app {

// Keeps the client's bindings as the default set and says so in one line,
// when the folder holds no set and no sign that this was done before, and
// no game's save waits from an earlier run (`gamesWaiting`): the player has
// played with vexo then, and the client's keys are that game's.
// Returns whether there is nothing more to do: done now, or no first
// start; false when it should be tried again with the next client found
// (the folder or the client could not tell, or the disk refused). Why it
// waits is written to `noted` (when the reason changes), else each time.
bool KeepFirstDefault(const settingsdb::SettingsDB& store, const lolclient::LoLClient& client,
                      bool gamesWaiting = false, plog::WhenChanged* noted = nullptr);

}  // namespace app
