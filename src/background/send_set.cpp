// The worker's sending of a champion's set: which set goes out (its own,
// else the default), what the player is told of it and of the sets folder's
// odd files, and what the client held around it.
#include <algorithm>

#include "background/background.h"
#include "background/saves.h"
#include "base/output.h"
#include "files/files.h"
#include "plog/plog.h"
#include "settingsdb/hand_made.h"

namespace background {

Background::Sent Background::sendSetFor(const models::Champion& champ, GameState::SetOut& out) {
  // The window's name for the champion; files and the log keep the English.
  const std::string shown = models::Shown(champ);
  // A set file the player edited by hand may hold nothing usable: it is no
  // set, as if it were missing, and the player is told why once.
  // (The writes counted first: one landing during the read makes the text
  // seen older than the count, never the other way.)
  const uint64_t writesBefore = settingsDB_->WritesOf(champ.Name);
  const auto own = settingsDB_->ReadSet(champ.Name);
  if (!own.unreadable) state_.fileAtSelect = GameState::FileSeen{champ.Name, own.text, writesBefore};
  std::string passedOver;
  if (own.error) {
    state_.records->sets.Write(own.error->Text());
    passedOver = own.fileName + " " + own.cause;
  } else if (own.holdsNoBinding) {
    // With what is wrong and its fix, when the file names events vexo
    // does not know or leaves out their "GameEvents" section.
    passedOver = own.fileName + " holds no key bindings" + own.cause;
  }
  std::optional<keybindings::KeyBindings> keyBindings = own.set;
  std::string fileName = own.fileName;
  std::vector<std::string> leftOut = own.leftOut;
  // Which set went out, in the notice: the player must not believe a
  // champion's own set is in use when it is the default.
  std::string which;
  if (!keyBindings) {
    const auto fallback = settingsDB_->ReadSet("default");
    if (fallback.error) state_.records->sets.Write(fallback.error->Text());
    // Neither file reads, and nor does the folder: it is refused (access
    // withdrawn, a disk gone), not a file the player can mend.
    const auto folderRead = own.unreadable && fallback.unreadable ? settingsDB_->CanReadFolder() : base::Status{};
    if (!folderRead) {
      std::string text =
          base::Sprintf("No set could be read for %s: vexo cannot read %s (%s). The client's keys stay as they are.",
                        shown, files::Shown(settingsDB_->Path()), folderRead.error());
      if (!saveHint_.empty() && files::RefusalOf(folderRead.error()) == files::Refusal::accessRefused) {
        text += " " + saveHint_;
      }
      sayOnce(champ.Name, text + "\n");
      lastSetChamp_ = champ.Name;
      return Sent::nothingToSend;
    }
    if (fallback.error) sayOnce(champ.Name, base::Sprintf("%s %s.\n", fallback.fileName, fallback.cause));
    keyBindings = fallback.set;
    fileName = fallback.fileName;
    leftOut = fallback.leftOut;
    if (passedOver.empty()) which = base::Sprintf(" (the default set: %s has no set of their own)", shown);
  }
  if (!keyBindings) {
    tellSetFiles(champ, own);
    if (!passedOver.empty()) {
      sayOnce(champ.Name, passedOver + "; nothing was sent.\n");
    } else if (champ.Name != lastSetChamp_) {
      base::Print(base::Sprintf(
          "%s has no set, and there is no default set: the client's keys stay as they are. To keep them for %s, "
          "type %s in this window; to keep them for every champion without a set of its own, type default.\n",
          shown, shown, champ.Name));
    }
    lastSetChamp_ = champ.Name;
    return Sent::nothingToSend;
  }

  // A set written by hand may name a few events only. Sent whole, it would
  // unbind all the others; sent alone, those events change and the client
  // keeps the rest. (Read first and laid over the client's bindings, it
  // would undo a key the player rebinds in that very moment.) An event a
  // set names without a key is sent so, unbound: leaving it out would keep
  // the key the champion before had there.
  const int named = keybindings::CountNamed(*keyBindings);
  const bool partial = named < keybindings::eventCount;
  if (partial) {
    sayOnce(champ.Name, base::Sprintf("%s sets %s of %s spell keys; the others stay as they are.\n", fileName, named,
                                      keybindings::eventCount));
  }
  if (auto sent = partial ? lolClient_->PatchNamedEvents(keybindings::NamedOnly(*keyBindings))
                          : lolClient_->PatchKeyBindings(*keyBindings);
      !sent) {
    state_.records->sending.Failed(
        base::Sprintf("unable to set keybindings to champion %s: %s", champ.Name, sent.error()));
    return Sent::failed;
  }
  state_.records->sending.Succeeded();
  const std::string events = partial ? base::Sprintf("%s of %s spell events", named, keybindings::eventCount)
                                     : base::Sprintf("all %s spell events", keybindings::eventCount);
  if (own.set) {
    plog::Infof("sent %s's own set to the client (%s, %s)", champ.Name, fileName, events);
  } else {
    plog::Infof("sent the default set to the client for %s%s (%s, %s)", champ.Name,
                passedOver.empty() ? ", who has no set of their own" : ": " + passedOver, fileName, events);
  }
  // After the send, which a look through the folder must not hold up.
  tellSetFiles(champ, own);
  if (!leftOut.empty()) {
    // A name misspelt by hand is no binding: said, or the player would
    // believe that key switched with the others.
    const std::string said = settingsdb::UnknownEventsSaid(leftOut);
    plog::Infof("%s: %s; left out of the set sent for %s", fileName, said, champ.Name);
    sayOnce(champ.Name, base::Sprintf("%s: %s; %s left out, the other events went out.\n", fileName, said,
                                      leftOut.size() == 1 ? "it was" : "they were"));
  }
  out = GameState::SetOut{champ.Name, own.set.has_value(), *keyBindings, std::nullopt};
  // What the client then holds of the events the set leaves out: what the
  // game changes of those is the player's, and kept with the set.
  if (partial) learnAfter(out);
  // Said at every set that goes out, the same champion's twice in a row
  // too: the player sees that this lock-in got its keys. The player's own
  // set passed over is no success to report.
  base::Print(passedOver.empty() ? base::Sprintf("Successfully set keybindings for %s%s\n", shown, which)
                                 : base::Sprintf("Sent the default set for %s: %s.\n", shown, passedOver));
  lastSetChamp_ = champ.Name;
  return Sent::taken;
}

void Background::learnAfter(GameState::SetOut& out) {
  if (out.after || keybindings::NamesEveryEvent(out.set)) return;
  auto after = playersBindings(*lolClient_);
  if (!after) {
    state_.records->sets.Write(
        base::Sprintf("the client's bindings after %s's set are unknown, asking again at the next poll: %s",
                      out.champion, after.error()));
    return;
  }
  out.after = std::move(*after);
}

void Background::tellSetFiles(const models::Champion& champ, const settingsdb::SettingsDB::StoredSet& own) {
  using Is = settingsdb::SettingsDB::OddFile::Is;
  auto tell = [&](const std::string& text) {
    if (state_.filesTold.insert(text).second) base::Print(text);
  };
  if (own.text && own.fileName != settingsdb::championToFileName(champ.Name)) {
    tell(
        base::Sprintf("vexo uses %s as %s's set (its name means %s, as it would typed in this window), and saves "
                      "%s's keys there.\n",
                      own.fileName, models::Shown(champ), champ.Name, models::Shown(champ)));
  }
  // A folder that cannot be listed: the read of the set tells the player.
  const auto odd = settingsDB_->OddFiles();
  if (!odd) return;
  constexpr std::string_view rule =
      "A set's file is named as you would type its champion in this window (ahri.json, kaisa.json, mf.json).";
  for (const auto& f : *odd) {
    switch (f.is) {
      case Is::standsIn: break;  // told as it is used
      case Is::passedBy:
        tell(base::Sprintf("%s is not used: its name means %s, whose set is %s.\n", f.fileName, f.champions.front(),
                           f.other));
        break;
      case Is::rivalled:
        tell(
            base::Sprintf("%s is not used: %s means %s too, and vexo cannot tell which is the set. Keep one of "
                          "them.\n",
                          f.fileName, f.other, f.champions.front()));
        break;
      case Is::several: {
        constexpr size_t shown = 5;
        std::string names;
        const size_t n = std::min(f.champions.size(), shown);
        for (size_t i = 0; i < n; ++i) {
          if (i > 0) names += i + 1 == n && f.champions.size() <= shown ? " or " : ", ";
          names += f.champions[i];
        }
        if (f.champions.size() > shown) names += base::Sprintf(" or %s more", f.champions.size() - shown);
        tell(base::Sprintf("%s is no set: its name could mean %s. %s\n", f.fileName, names, rule));
        break;
      }
      case Is::nobodys:
        // Perhaps a champion newer than the list vexo has.
        if (!listMayBeOlder_) tell(base::Sprintf("%s is no set: its name means no champion. %s\n", f.fileName, rule));
        break;
    }
  }
}

void Background::sayOnce(const std::string& champ, const std::string& text) {
  if (champ != noticesFor_) {
    noticesFor_ = champ;
    notices_.clear();
  }
  if (notices_.insert(text).second) base::Print(text);
}

}  // namespace background
