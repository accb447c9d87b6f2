// The window's own words besides names: help, sets, history, undo and
// autostart.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/output.h"
#include "base/text.h"
#include "files/files.h"
#include "plog/plog.h"
#include "ui/ui.h"

namespace ui {

namespace {

// "Ahri's set", "the default set".
std::string setOf(const std::string& name) { return name == "default" ? "the default set" : name + "'s set"; }
// "set of Ahri", "default set": after "no earlier".
std::string earlierSetOf(const std::string& name) { return name == "default" ? "default set" : "set of " + name; }

// "history/ahri.20261216T020304Z.7.json": a copy as the player finds it.
std::string copyName(const settingsdb::SettingsDB::KeptSet& kept) {
  // Only the last part of the kept path is used, under a fixed "history", so the player sees a
  // short relative path wherever the settings folder lies.
  return files::Shown(std::filesystem::path("history") / kept.file.filename());
}

}  // namespace

// Undo has three outcomes, each with its own reply: an error, a result without a copy, or the copy
// that was put back. The log and the command to type use `named.name`; the sentences about the set
// use `named.said`.
void UI::undo(const Named& named) const {
  const std::string& name = named.name;
  auto put = settingsDB_->Undo(name);
  if (!put) {
    plog::ErrorfWithBackup("unable to put back the set of %s: %s\n", name, put.error());
    base::Print(refused("Not put back", put.error()));
    return;
  }
  // Success without a copy is an ordinary answer, so it is logged as information and not as an
  // error. With `passedOver` at 2 and "default" typed, the reply reads "The history keeps no
  // earlier default set that differs from the set now: there is nothing to put back."
  if (!put->copy) {
    plog::Infof("undo %s: the history keeps nothing to put back", name);
    base::Print(base::Sprintf("The history keeps no earlier %s%s: there is nothing to put back.\n",
                              earlierSetOf(named.said), put->passedOver > 0 ? " that differs from the set now" : ""));
    return;
  }
  std::string whose = setOf(named.said);
  // The name opens the sentence here, so "the default set" becomes "The default set". setOf adds
  // words in both its branches, so there is a first character even for an empty name. The cast to
  // unsigned char is needed because toupper is undefined for the negative values a char of UTF-8
  // may have.
  whose[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(whose[0])));
  const auto& copy = *put->copy;
  plog::Infof("undo %s: put back %s%s", name, copyName(copy),
              put->replacedKept ? ", the set it replaced kept in the history" : ", in place of no set");
  // A copy without a time of replacement can't be dated, so the reply names its file instead.
  std::string reply = copy.replacedAt ? base::Sprintf("%s from before its save of %s is back.", whose,
                                                      base::LocalTimeText(*copy.replacedAt))
                                      : base::Sprintf("%s from %s is back.", whose, copyName(copy));
  // With no set in its place, nothing went to the history for a second undo
  // to take back.
  reply += put->replacedKept
               ? base::Sprintf(" The set it replaced is kept: type \"undo %s\" to put that one back.\n", name)
               : std::string(" No set was in its place, so nothing was replaced.\n");
  base::Print(reply);
}

// Lists the copies in the order settingsDB_ gives them, without sorting here, and says in the
// heading what an undo would do, so that the player can judge before typing it.
void UI::history(const Named& named) const {
  const std::string& name = named.name;
  auto kept = settingsDB_->History(name);
  if (!kept) {
    base::Print(base::Sprintf("vexo cannot read %s (%s).\n",
                              files::Shown(settingsDB_->Path() / std::filesystem::path(settingsdb::historyFolder)),
                              files::ReasonOf(kept.error())));
    return;
  }
  if (kept->empty()) {
    base::Print(base::Sprintf("The history keeps no earlier %s.\n", earlierSetOf(named.said)));
    return;
  }
  // What undo puts back, in the same words: it passes over a copy of the
  // set as it is now.
  const auto due = std::find_if(kept->begin(), kept->end(), [](const auto& k) { return !k.sameAsSet; });
  // The list isn't empty here, so begin and end differ and the three cases can't overlap. If the
  // first of three copies is the same as the set now and the second is not, `due` is the second,
  // and the text says "the top one that differs from the set now".
  const std::string undoes =
      due == kept->end() ? "each is the same as the set now, so undo has nothing to put back"
      : due == kept->begin()
          ? base::Sprintf("type undo %s to put back the top one", name)
          : base::Sprintf("type undo %s to put back the top one that differs from the set now", name);
  std::string reply = base::Sprintf(
      "The history keeps %s earlier %s of %s. Each line is a set as it was until the time shown, newest first; %s:\n",
      kept->size(), kept->size() == 1 ? "set" : "sets", name == "default" ? "the default set" : named.said, undoes);
  for (const auto& set : *kept) {
    // A file put there by hand has no time of vexo's: its name says which.
    reply += set.replacedAt ? "  until " + base::LocalTimeText(*set.replacedAt) : "  your own file " + copyName(set);
    reply += set.sameAsSet ? "  (the same as the set now)\n" : "\n";
  }
  base::Print(reply);
}

void UI::help() const {
  std::string reply =
      "Type in this window:\n"
      "  a champion's name (Ahri)  keep the client's current key bindings as that champion's set\n"
      "  default                   keep them as the set of every champion without one of its own\n"
      "  sets                      list the champions that have a set\n"
      "  history Ahri              list Ahri's earlier sets\n"
      "  undo Ahri                 put back Ahri's set from before its last save\n"
      "  autostart                 start vexo when you log in (autostart off: no longer)\n"
      "  help or ?                 show this list\n"
      "  quit or exit              close vexo\n";
  // An empty state means that there is nothing to say about the login start, and the list then
  // ends without a blank line.
  if (const std::string state = atLoginState(); !state.empty()) reply += state + "\n";
  base::Print(reply);
}

void UI::sets() const {
  // The names come from the files found, not from the champion list, so a file that matches no
  // champion is still shown and counted.
  auto files = settingsDB_->SetFiles();
  if (!files) {
    base::Print(base::Sprintf("vexo cannot read %s (%s).\n", files::Shown(settingsDB_->Path()),
                              files::ReasonOf(files.error())));
    return;
  }
  // Each file by its champion's name as the game writes it, where the list
  // knows it; a file of another name as it is called.
  const auto champions = champions_();
  std::vector<std::string> names;
  bool withDefault = false;
  for (const std::string& file : *files) {
    // A file named by hand in another case ("Ahri.json") is that set on a
    // Windows or macOS disk, whatever the case.
    const std::string folded = base::LowerCase(file);
    // `folded` is in lower case, so this test and the one against each champion match only while
    // championToFileName gives lower case too. The default set is kept out of `names`, because the
    // count below is of champions.
    if (folded == settingsdb::championToFileName("default")) {
      withDefault = true;
      continue;
    }
    std::string shown = file;
    // `shown` starts as the file's own spelling and is replaced at the first champion whose file
    // name matches.
    for (const auto& [key, champion] : *champions) {
      if (settingsdb::championToFileName(champion.Name) == folded) {
        shown = models::Shown(champion);
        break;
      }
    }
    names.push_back(std::move(shown));
  }
  // Two files that differ only in case give the same champion's name twice. unique removes only
  // neighbours that are equal, so the sort must come first; the count in the reply is taken after
  // both.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  std::string reply;
  if (names.empty()) {
    reply = withDefault
                ? "No champion has a set of its own: each gets the default set.\n"
                : "No set yet: type a champion's name, or default, to keep the client's current key bindings.\n";
  } else {
    std::string list;
    // The separator goes before each name but the first: Ahri and Jax give "2 champions have a
    // set: Ahri, Jax."
    for (size_t i = 0; i < names.size(); ++i) list += (i == 0 ? "" : ", ") + names[i];
    reply =
        base::Sprintf("%s %s a set: %s.", names.size(), names.size() == 1 ? "champion has" : "champions have", list);
    reply += withDefault ? " Every other champion gets the default set.\n"
                         : " There is no default set: the others keep the client's key bindings (type default to "
                           "make one).\n";
  }
  if (const std::string state = atLoginState(); !state.empty()) reply += state + "\n";
  base::Print(reply);
}

// Gives one sentence without a line end, which help and sets add. It is empty both where there is
// no login start to ask about and where asking failed; the failure goes to the log alone, so
// neither reply is spoiled by it.
std::string UI::atLoginState() const {
  if (!atLogin_) return "";
  auto on = atLogin_->IsOn();
  if (!on) {
    plog::ErrorfWithBackup("unable to tell whether vexo starts at login: %s\n", on.error());
    return "";
  }
  return *on ? "vexo starts when you log in (type autostart off to stop that)."
             : "vexo does not start when you log in (type autostart to change that).";
}

// `atLogin_` is null where the system offers no login start, and every use of it below relies on
// this check.
void UI::autostart(bool on) const {
  if (!atLogin_) {
    base::Print("vexo cannot start by itself when you log in on this system.\n");
    return;
  }
  if (on) {
    if (auto made = atLogin_->TurnOn(); !made) {
      plog::ErrorfWithBackup("unable to make vexo start at login: %s\n", made.error());
      base::Print(base::Sprintf("vexo cannot make itself start when you log in: %s.\n", made.error()));
      return;
    }
    plog::Infof("vexo starts at login from now on: %s", atLogin_->Where());
    base::Print(base::Sprintf("vexo now starts %s when you log in (%s). Type autostart off to undo it.\n",
                              atLogin_->How(), atLogin_->Where()));
    return;
  }
  // Asked before TurnOff, since afterwards the answer would no longer tell whether there was
  // anything to undo. TurnOff runs whatever the answer is.
  auto was = atLogin_->IsOn();
  if (auto removed = atLogin_->TurnOff(); !removed) {
    plog::ErrorfWithBackup("unable to stop vexo starting at login: %s\n", removed.error());
    base::Print(base::Sprintf("vexo cannot stop starting when you log in: %s.\n", removed.error()));
    return;
  }
  // Only a definite "off" gets this reply. If IsOn failed, `was` holds no value and the removal is
  // reported as usual.
  if (was && !*was) {
    base::Print("vexo does not start when you log in: there was nothing to undo.\n");
    return;
  }
  plog::Infof("vexo no longer starts at login: %s removed", atLogin_->Where());
  base::Print(
      base::Sprintf("vexo no longer starts when you log in (%s is removed). Type autostart to turn it on again.\n",
                    atLogin_->Where()));
}

}  // namespace ui
