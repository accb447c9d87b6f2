#include <random>
#include <utility>

#include "background/saves.h"
#include "base/output.h"
#include "files/files.h"
#include "plog/plog.h"

namespace background {
namespace {

std::string encoded(const keybindings::KeyBindings& set) {
  auto text = keybindings::EncodeSet(set);
  return text ? std::move(*text) : std::string();
}

// Drawn once per process: tickets start again with each.
const std::string& processNonce() {
  static const std::string nonce = base::Sprintf("%x", std::random_device{}());
  return nonce;
}

}  // namespace

base::Result<keybindings::KeyBindings> playersBindings(const lolclient::LoLClient& client) {
  auto read = client.GetKeyBindings();
  if (!read) return read;
  if (keybindings::HoldsNoBinding(*read)) return base::Fail("the client answered no key bindings at all");
  return keybindings::Completed(std::move(*read));
}

std::string AfterGameSave::keep(const keybindings::KeyBindings& bindings) const {
  if (!unsaved) return "";
  KeptGame kept;
  kept.Champion = name;
  kept.Id = keptId();
  kept.Game = gameId;
  kept.Bindings = encoded(bindings);
  if (out) {
    kept.SetOut = true;
    kept.Own = out->own;
    kept.Set = encoded(out->set);
    if (out->after) kept.After = encoded(*out->after);
  }
  // A folder that cannot be read tells nothing of the set: the file as
  // champion select read it tells, then, what the game's save would write
  // over.
  if (auto over = store->KnownFileText(name)) {
    kept.OverKnown = true;
    kept.OverExists = over->has_value();
    if (*over) kept.Over = std::move(**over);
  } else if (seen && seen->champion == name) {
    // vexo's own writes between champion select and the game's end (a
    // console save, an older game's save) left what it wrote last, not what
    // champion select read.
    if (writesAtEnd == seen->writes) {
      kept.OverKnown = true;
      kept.OverExists = seen->text.has_value();
      if (seen->text) kept.Over = *seen->text;
    } else if (auto mine = store->WrittenText(name, writesAtEnd)) {
      kept.OverKnown = kept.OverExists = true;
      kept.Over = std::move(*mine);
    }
  }
  auto text = json::Encode(kept);
  if (!text || kept.Bindings.empty()) return "";
  if (auto st = unsaved->Keep(name, *text); !st) {
    plog::ErrorfWithBackup("unable to keep the after-game keybindings for %s outside the sets folder: %s\n", name,
                           st.error());
    return "";
  }
  return std::move(*text);
}

std::optional<bool> AfterGameSave::writtenSinceKept() const {
  if (!resumed) return false;
  if (!resumed->OverKnown) {
    // The folder could not be read when the save was kept: the set that
    // set the game up tells what the file held then, as far as it matters.
    const auto now = store->ReadSet(name);
    if (now.unreadable) return std::nullopt;
    // No set went out, and nothing tells what the file held: the save
    // decides as it would have then (a set of the champion's own stays).
    if (!out) return false;
    if (!out->own) return now.set.has_value();
    return !now.set || !keybindings::SameBindings(*now.set, out->set);
  }
  auto now = store->FileText(name);
  if (!now) return std::nullopt;
  return now->has_value() != resumed->OverExists || (*now && **now != resumed->Over);
}

std::string AfterGameSave::keptId() const {
  if (resumed) return resumed->Id;
  return base::Sprintf("%s-%s", processNonce(), ticket);
}

void AfterGameSave::knownWrite(const std::string& written) const {
  for (const auto& file : unsaved->List()) {
    KeptGame other;
    if (!json::Decode(file.text, other, json::Trailing::forbid) || other.Champion != name || other.Id == keptId()) {
      continue;
    }
    other.OverKnown = other.OverExists = true;
    other.Over = written;
    if (auto text = json::Encode(other); text) {
      if (auto st = unsaved->Keep(name, *text); !st) {
        plog::ErrorfWithBackup("unable to tell the kept after-game save of %s of the set written: %s\n", name,
                               st.error());
      }
    }
  }
}

void AfterGameSave::Run() const {
  std::optional<uint64_t> wrote;
  std::string kept, written;
  if (resumed) {
    auto text = json::Encode(*resumed);
    if (text) kept = std::move(*text);
  }
  bool readKeys = false;
  run(wrote, kept, written, readKeys);
  // Once read, the game's keys are the champion's set or stay out of it for
  // good, however the save ended: a reconnect to the game after a close is
  // no second game to save.
  if (unsaved && readKeys && gameId != 0) unsaved->NoteSaved(gameId);
  if (unsaved && !kept.empty()) {
    // Ours by its id (an older save's write may have changed the rest);
    // one kept before ids were kept is ours as it was written.
    const std::string id = keptId();
    unsaved->Forget(name, [&](const std::string& text) {
      KeptGame held;
      if (!json::Decode(text, held, json::Trailing::forbid)) return false;
      return id.empty() ? text == kept : held.Id == id;
    });
  }
  // Before this save's turn ends: a newer one waiting behind it keeps
  // the file as it was before this write, and vexo may close before that
  // one looks again.
  if (wrote && unsaved && !written.empty()) knownWrite(written);
  order->Done(name, ticket, wrote);
}

void AfterGameSave::run(std::optional<uint64_t>& wrote, std::string& kept, std::string& written, bool& readKeys) const {
  // A keep that fails leaves the one before in place: still ours to remove.
  const auto keepNow = [&](const keybindings::KeyBindings& bindings) {
    if (auto text = keep(bindings); !text.empty()) kept = std::move(text);
  };
  auto nextSelectBegan = [&] { return champSelects->load() != atEnd; };
  // The window names the champion as the client does; the log and the
  // files, in English.
  const std::string& said = shown.empty() ? name : shown;
  // Counted out however the read ends.
  struct Reading {
    std::atomic<int>* count;
    void Done() {
      if (count) count->fetch_sub(1);
      count = nullptr;
    }
    ~Reading() { Done(); }
  } counted{readAlready ? nullptr : reading.get()};
  if (!readAlready) sleep(afterGameDelay);
  // A client that was closed during the game may have only just started
  // again, and answers errors for a while: an error is never a set.
  constexpr auto attempts = 1 + afterGameRetryFor / afterGameRetryInterval;
  plog::Failing notRead(base::Sprintf("after-game keybindings for %s can be read again", name));
  std::optional<keybindings::KeyBindings> keyBindings = readAlready;
  for (int attempt = 1; !keyBindings; ++attempt) {
    // Through the client followed now: the one of the game's end may have
    // been closed and started again since.
    auto read = playersBindings(*current->Get());
    // Read after a set for the next champion may have been sent: whose
    // bindings these are is no longer known.
    if (nextSelectBegan()) {
      plog::ErrorfWithBackup("another champion select began before the after-game keybindings for %s were read\n",
                             name);
      base::Print(base::Sprintf(
          "The key bindings of your %s game were not saved: the client could not tell them before your next "
          "champion select began, and by then its keys may be another champion's.\n",
          said));
      return;
    }
    if (read) {
      keyBindings = std::move(*read);
    } else if (attempt == attempts) {
      plog::ErrorfWithBackup("failed to get after-game keybindings for %s: %s\n", name, read.error());
      base::Print(base::Sprintf(
          "The key bindings of your %s game were not saved: the client could not tell them for %s minutes after the "
          "game. If its keys are still your %s game's, type %s in this window to keep them.\n",
          said, std::chrono::duration_cast<std::chrono::minutes>(afterGameRetryFor).count(), said, name));
      return;
    } else {
      notRead.Failed(base::Sprintf("after-game keybindings for %s not read yet, trying again: %s", name, read.error()));
      sleep(afterGameRetryInterval);
    }
  }
  counted.Done();
  readKeys = true;
  // A set that went out only as the game launched may have come after the
  // game read its keys: then the game's end gives back the keys before it,
  // which are another champion's, and the champion's set stays.
  // (Unknown when the client could not tell what it held then: the set
  // went out, and the game is saved as usual.)
  if (out && out->atLaunch && out->before && keybindings::KeptTheKeysBefore(*keyBindings, *out->before, out->set)) {
    plog::Infof("after-game keybindings for %s not saved: the game did not take the set sent as it launched", name);
    base::Print(base::Sprintf(
        "The key bindings of your %s game were not saved over %s's set: the game started on the keys before the set "
        "vexo sent as it launched. To keep this game's keys for %s, type %s in this window.\n",
        name, name, name, name));
    return;
  }
  // A champion played on the default set, for want of a usable set of its
  // own (none, or a file that does not read), keeps no copy of it: the copy
  // would win over every later change of the default, and a file the player
  // has to mend would be lost under it. Asked again before every try: while
  // the folder refuses every access, neither set can be read to tell.
  //
  // A folder refused while the sets are read tells nothing either: the
  // refusal may end between two reads, and a set read as missing would
  // decide wrongly (a copy of the default saved, or the player's own set
  // not saved). Such a try is a refused save. A file refused alone, in a
  // folder that reads (a cloud file not downloaded), is no set, as at the
  // lock-in.
  //
  // A champion with a set of its own keeps it unless that set set the game
  // up: otherwise the client held another champion's keys (vexo started in
  // the game, a client found after the lock-in, a swap vexo could not
  // answer), which must not replace the champion's own.
  enum class Played { onTheDefault, onAnother, notSetUp, unknown };
  auto whichSet = [&] {
    const bool folderBefore = store->CanReadFolder().has_value();
    const auto own = store->ReadSet(name);
    const auto fallback = store->ReadSet("default");
    if ((own.unreadable || fallback.unreadable) && (!folderBefore || !store->CanReadFolder())) {
      return Played::unknown;
    }
    if (own.set) return out && out->own ? Played::onAnother : Played::notSetUp;
    if (!fallback.set || !keybindings::Holds(*keyBindings, *fallback.set)) return Played::onAnother;
    // The default names some events only: a change the game made beyond
    // them is the champion's own.
    const bool changedBeyond =
        out && out->after && !out->own && keybindings::ChangedBeyond(*keyBindings, *out->after, *fallback.set);
    return changedBeyond ? Played::onAnother : Played::onTheDefault;
  };
  // What the save writes: a set that names some events only stays one,
  // with what the game changed beside them.
  const keybindings::KeyBindings record = out && !keybindings::NamesEveryEvent(out->set)
                                              ? keybindings::KeptOf(*keyBindings, out->set, out->after)
                                              : *keyBindings;
  // A disk that refuses the save (a folder turned read-only, a full disk,
  // access withdrawn) loses nothing: the bindings are kept and written as
  // soon as it takes them, unless the player has moved on to another
  // champion select or written this champion's set meanwhile.
  if (keybindings::HoldsNoBinding(record)) {
    plog::Infof("after-game keybindings for %s bind none of the events its set names; nothing to save", name);
    if (resumed) {
      base::Print(base::Sprintf(
          "The key bindings of your %s game bind none of the keys its set names: there was nothing to save.\n", said));
    }
    return;
  }
  // Counted from the game's end: what the player saved or put back since,
  // even while the client could not tell the game's keys, is newer.
  uint64_t writesBefore = writesAtEnd;
  std::optional<std::optional<std::string>> fileBefore = fileAtEnd;
  bool keptWaiting = false;
  int refusals = 0;
  for (bool told = false;; sleep(saveRetryInterval)) {
    // An older game's save of this champion still waits for the disk: it
    // writes first, and this one's bindings, newer, over it. Kept the
    // while, in the older one's place, since they win.
    if (!order->Turn(name, ticket)) {
      if (!keptWaiting && !resumed) {
        keepNow(*keyBindings);
        keptWaiting = true;
      }
      while (!order->Turn(name, ticket)) sleep(saveTurnInterval);
    }
    // Kept while the older save waited: the set file it compares with is
    // the one that save wrote.
    if (keptWaiting) {
      keepNow(*keyBindings);
      keptWaiting = false;
    }
    if (const auto older = order->LastWrite(name); older && *older > writesBefore) {
      writesBefore = *older;
      // That save's write is vexo's own, not the player's edit.
      if (auto now = store->FileText(name)) fileBefore = std::move(*now);
    }
    // The player saved this champion's set from the console meanwhile: that
    // one is newer than the game's. So is one written while vexo was closed.
    if (store->WritesOf(name) != writesBefore) break;
    // So is an edit of the player's by hand (a file that cannot be read
    // now tells nothing: the write will say).
    const auto now = fileBefore ? store->KnownFileText(name) : base::Fail("not known");
    if (now && *now != *fileBefore) break;
    // One written while vexo was closed is newer too; a file that cannot
    // be read to tell is a refused try, the disk's refusal ending between
    // this read and the write or not.
    const auto since = writtenSinceKept();
    if (since && *since) break;
    const Played played = since ? whichSet() : Played::unknown;
    if (played == Played::onTheDefault) {
      plog::Infof("after-game keybindings for %s are the default set; nothing to save", name);
      // A player told of the wait, or of a save resumed, is owed its end.
      if (told || resumed) {
        base::Print(base::Sprintf(
            "The key bindings of your %s game are your default set, which stays: there was nothing to save.\n", said));
      }
      return;
    }
    if (played == Played::notSetUp) {
      plog::Infof("after-game keybindings for %s not saved: its set did not go out before the game", name);
      base::Print(base::Sprintf(
          "The key bindings of your %s game were not saved over %s's set: vexo did not send that set before the game, "
          "so the client's keys may be another champion's. To keep them, type %s in this window.\n",
          said, said, name));
      return;
    }
    base::Status saved;
    if (played == Played::unknown) {
      saved = store->CanReadFolder();
      if (saved) saved = base::Fail("the folder refused to be read a moment ago");
    } else {
      // Not over a set the player saved from the console since the game
      // ended, however close the two come: that one is newer.
      saved = store->PutKeyBindings(name, record, writesBefore);
    }
    if (saved) {
      wrote = store->WritesOf(name);
      written = encoded(record);
      plog::Infof("saved the after-game keybindings for %s (%s)%s%s", name, store->SetFileName(name),
                  resumed ? ", kept since an earlier run" : "",
                  refusals == 1  ? ", which the disk had refused once"
                  : refusals > 1 ? base::Sprintf(", which the disk had refused %s times", refusals)
                                 : "");
      base::Print(base::Sprintf("Saved keybindings for %s\n", said));
      return;
    }
    if (settingsdb::WrittenMeanwhile(saved.error())) break;
    ++refusals;
    if (!told) {
      plog::ErrorfWithBackup("failed to save after-game keybindings for %s: %s\n", name, saved.error());
      if (!resumed && kept.empty()) keepNow(*keyBindings);
      std::string text = base::Sprintf(
          "The key bindings of your %s game could not be saved: %s. It keeps them and tries again every %s "
          "seconds.",
          name, store->Refused(saved.error()), saveRetryInterval.count());
      if (!kept.empty()) text += " If vexo is closed first, they are saved when vexo starts again.";
      if (!hint.empty() && files::RefusalOf(saved.error()) == files::Refusal::accessRefused) text += " " + hint;
      base::Print(text + "\n");
      told = true;
    }
  }
  plog::ErrorfWithBackup("the after-game keybindings for %s were dropped: its set was written meanwhile\n", name);
  base::Print(base::Sprintf(
      "The key bindings of your %s game were not saved: its set was saved in the meantime, and stays.\n", said));
}

uint64_t SaveOrder::Take(const std::string& name) {
  std::lock_guard<std::mutex> lock(mu_);
  waiting_[name].insert(++next_);
  return next_;
}

bool SaveOrder::Turn(const std::string& name, uint64_t ticket) const {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = waiting_.find(name);
  return it == waiting_.end() || it->second.empty() || *it->second.begin() >= ticket;
}

void SaveOrder::Done(const std::string& name, uint64_t ticket, std::optional<uint64_t> writesAfter) {
  std::lock_guard<std::mutex> lock(mu_);
  if (const auto it = waiting_.find(name); it != waiting_.end()) {
    it->second.erase(ticket);
    if (it->second.empty()) waiting_.erase(it);
  }
  if (writesAfter) lastWrite_[name] = *writesAfter;
}

std::optional<uint64_t> SaveOrder::LastWrite(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mu_);
  const auto it = lastWrite_.find(name);
  if (it == lastWrite_.end()) return std::nullopt;
  return it->second;
}

}  // namespace background
