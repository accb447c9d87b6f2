#include "app/first_default.h"

#include "base/output.h"
#include "keybindings/keybindings.h"
#include "plog/plog.h"

namespace app {

bool KeepFirstDefault(const settingsdb::SettingsDB& store, const lolclient::LoLClient& client, bool gamesWaiting,
                      plog::WhenChanged* noted) {
  if (gamesWaiting) return true;
  auto first = store.IsFirstStart();
  if (!first) {
    plog::ErrorfWithBackup("unable to tell whether this is vexo's first start: %s\n", first.error());
    return false;
  }
  if (!*first) return true;
  // Without a default, a new player's first game would be saved as that
  // champion's set, and its keys would stay in the client for the next
  // champion, who has no set.
  auto bindings = client.GetKeyBindings();
  if (!bindings || keybindings::HoldsNoBinding(*bindings)) {
    // Asked again at every setup, every few seconds while the client
    // answers errors: said once, and again only if the reason changes.
    const char* why = bindings ? "no first default set yet: the client tells no key bindings"
                               : "no first default set yet: the client does not tell its key bindings";
    if (noted) {
      noted->Write(why);
    } else {
      plog::Infof("%s", why);
    }
    return false;
  }
  // A name typed while the client was asked is the player's own set (or
  // default), which a first default must not replace.
  auto put = store.PutFirstDefault(keybindings::Completed(*bindings));
  if (!put) {
    plog::ErrorfWithBackup("unable to keep the client's key bindings as the first default set: %s\n", put.error());
    return false;
  }
  if (!*put) return true;
  // Made after the default: a start cut short between the two finds a set
  // there, which is no first start.
  if (auto marked = store.MarkFirstStart(); !marked) {
    plog::ErrorfWithBackup("unable to note that the first default set was made: %s\n", marked.error());
  }
  plog::Infof("the client's key bindings were kept as the first default set");
  base::Print(
      "vexo kept your current key bindings as your default set: every champion without a set of its own gets them. "
      "Type default to replace it.\n");
  return true;
}

}  // namespace app
