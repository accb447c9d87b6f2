// The store of key binding sets: one small JSON file per name (a champion's
// display name, or "default") in one settings directory.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "files/files.h"
#include "keybindings/keybindings.h"
#include "opsys/opsys.h"
#include "plog/plog.h"

namespace settingsdb {

// Shared by every task: each call opens, uses and closes its own file, and a
// write replaces a file whole, so any thread may call any method at any
// time. Writes take turns; reads take no lock. Holds no changing state but
// a count of the sets it stored.
class SettingsDB {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  // The champions' display names that a set file's name (less ".json")
  // means, as the console reads a typed name: one for a champion's file,
  // several or none for nobody's; "default" for the default set's. Called
  // from any thread.
  using NameRules = std::function<std::vector<std::string>(std::string_view stem)>;

  // `env` makes and replaces the files (tests pass one that fails on cue);
  // it must outlive the store. Without `rules`, a set is only ever in the
  // file championToFileName gives.
  SettingsDB(std::filesystem::path path, opsys::OpSys opSys, Clock clock = std::chrono::system_clock::now,
             files::Env& env = files::DefaultEnv(), NameRules rules = {})
      : path_(std::move(path)),
        opSys_(std::move(opSys)),
        clock_(std::move(clock)),
        env_(env),
        rules_(std::move(rules)) {}
  SettingsDB(const SettingsDB&) = delete;
  SettingsDB& operator=(const SettingsDB&) = delete;

  // Stores `keyBindings` under `champion`, replacing any earlier set; fails,
  // storing nothing, on a record without any binding. Only the events the
  // record names are written (all 28 for a set read from the client). A set
  // it replaces (non-empty, and other than the new one) is kept first, byte
  // for byte, as "history/<file name without .json>.<UTC YYYYMMDDTHHMMSSZ>
  // .<N>.json", N one more than that of any copy of the name the history
  // holds: the copies' order is the order they were made in, whatever the
  // clock said. Only the newest historyKept of a name stay. When it cannot
  // be kept, nothing is stored: the error then begins with keepRefused (see
  // KeepRefused). When the set cannot be stored, the history is left
  // exactly as it was.
  // With `ifWrites`, stores nothing unless WritesOf(champion) is still
  // that (checked in turn with the other saves): the error then begins
  // with writtenMeanwhile.
  base::Status PutKeyBindings(std::string_view champion, const keybindings::KeyBindings& keyBindings,
                              std::optional<uint64_t> ifWrites = std::nullopt) const;

  // The set stored under `champion`; nullopt when there is no file, it is
  // empty or its record holds no binding. Fails when the file cannot be read
  // or does not hold one record, with a text naming the file. A UTF-8
  // byte-order mark (Notepad writes one) is skipped.
  base::Result<std::optional<keybindings::KeyBindings>> GetKeyBindings(std::string_view champion) const;

  // What the file of `champion` holds, for callers that fall back on
  // another set rather than fail. Never fails.
  struct StoredSet {
    std::string fileName;                         // "ahri.json"
    std::optional<keybindings::KeyBindings> set;  // a record with at least one binding
    // The names beside `set`'s events that are none of the 28, left out of
    // it ("evtCastSpel1"); say them with UnknownEventsSaid.
    std::vector<std::string> leftOut;
    // A record, but without any binding; `cause` then says why when it can,
    // beginning "; " ("; evtCastSpel1 is no spell event vexo knows (did
    // you mean evtCastSpell1?)"), or is empty.
    bool holdsNoBinding = false;
    // When the file could not be read or decoded: GetKeyBindings's error,
    // and what is wrong in a player's words, to follow the file's name ("has
    // a JSON error at line 3, column 1 (remove the comma before \"}\")",
    // "cannot be read (Permission denied)").
    std::optional<base::Error> error;
    std::string cause;
    bool unreadable = false;  // the file, or its folder, could not be read at all
    // The file's bytes as read (nullopt: no file, or it could not be read).
    std::optional<std::string> text;
  };
  StoredSet ReadSet(std::string_view champion) const;

  // The bytes of the file of `champion`; nullopt when there is none. Fails
  // when it cannot be read. A save kept across vexo's close compares them
  // to tell whether the set was written since.
  base::Result<std::optional<std::string>> FileText(std::string_view champion) const;
  // FileText, failing also when the folder cannot be listed: a folder gone
  // or refused tells nothing of the set, and a set read as missing then
  // would make the one there later look new.
  base::Result<std::optional<std::string>> KnownFileText(std::string_view champion) const;
  // The name of the file that holds `champion`'s set ("ahri.json", or a
  // file the player named that stands in for vexo's), for the log.
  std::string SetFileName(std::string_view champion) const;

  // How many sets PutKeyBindings has stored under `champion` (any letter
  // case) since the store was made: a save that waits for the disk gives way
  // to one that came after it. Never waits for a write under way (the
  // worker asks it at a game's end, while the console may be writing to a
  // slow disk): one that has not landed yet is not counted.
  uint64_t WritesOf(std::string_view champion) const;
  // The bytes the `writes`th of those put in the set's file, when it is the
  // last (else nullopt): what the file holds unless edited by hand since.
  // A save that waits while the folder cannot be read compares with it.
  std::optional<std::string> WrittenText(std::string_view champion, uint64_t writes) const;

  // Makes the folder when it is missing, removes the temporary files a
  // write cut short left in it and its history (only one vexo runs at a
  // time, so none is another's under way), and tries reading it and writing
  // in it. Fails with a player's sentence naming the folder and the cause
  // ("vexo cannot write to <folder> (Read-only file system)"). The store
  // works whatever this says: each call tries the folder afresh, so it is
  // used as soon as it can be.
  base::Status Prepare() const;

  // Whether the folder itself can be read now (its names listed). Fails
  // with the system's own words alone ("Operation not permitted"): a
  // folder refused is no file the player can mend.
  base::Status CanReadFolder() const;

  // A set made by hand may be named as the player would type its champion
  // ("kaisa.json", "mf.json") rather than as vexo names it ("kai'sa.json").
  // While the folder holds no file of vexo's name for a champion, and one
  // file alone whose name means that champion and no other, that file is
  // the champion's set: every call of the store that takes the champion's
  // name (reads, saves, history, undo) uses it, so that the keys a game or
  // the console saves land in the file the next lock-in reads, and no
  // second file of that champion's appears beside the player's.
  //
  // The files of the folder whose names are not the ones vexo gives, by
  // what their names mean: the one file that is a champion's set so, or
  // why a file is nobody's. Fails when the folder cannot be listed; empty
  // without name rules.
  struct OddFile {
    enum class Is {
      standsIn,  // `champions`' one set
      passedBy,  // the one champion it means has a file of vexo's name, `other`
      rivalled,  // another file, `other`, means the same one champion
      several,   // means several champions: `champions`
      nobodys,   // means no champion
    };
    std::string fileName;
    Is is = Is::nobodys;
    std::vector<std::string> champions;
    std::string other;
  };
  base::Result<std::vector<OddFile>> OddFiles() const;

  // GetKeyBindings("default").
  base::Result<std::optional<keybindings::KeyBindings>> GetDefaultKeyBindings() const;

  // A set the history keeps: the file, and when the save that replaced it
  // came (the time in its name; nullopt for a name vexo does not give: a
  // file put there by hand, an impossible date, a time no clock of vexo's
  // holds).
  struct KeptSet {
    std::filesystem::path file;
    std::optional<std::chrono::system_clock::time_point> replacedAt;
    // It holds the set as the file holds it now: Undo passes over it.
    bool sameAsSet = false;
  };
  // What the history keeps of `champion`, in the order Undo takes them:
  // newest first by the number vexo gives each copy; then the copies an
  // earlier vexo named by their time alone ("<stem>.<stamp>[-N].json"),
  // newest first, those dated later than now last; then every other file
  // whose name begins with the set's file name less ".json", and a dot or
  // ".json" itself, by name. Fails when the history cannot be listed; an
  // empty list when there is none.
  base::Result<std::vector<KeptSet>> History(std::string_view champion) const;

  // Puts back, byte for byte, the first copy History lists that differs
  // from the file now: the set the last save replaced. The set it replaces
  // goes to the history in turn (so an undo can be undone) and the copy put
  // back leaves it; a game's save waiting for the disk gives way, as to any
  // save. Fails, changing nothing, as PutKeyBindings does, or with
  // readRefused when the set or the history cannot be read.
  struct PutBack {
    std::optional<KeptSet> copy;  // nullopt: none to put back
    // The set the copy replaced went to the history (not when there was no
    // file, or an empty one: nothing was replaced).
    bool replacedKept = false;
    size_t passedOver = 0;  // copies passed over, holding the set as it is now
  };
  base::Result<PutBack> Undo(std::string_view champion) const;

  const std::filesystem::path& Path() const { return path_; }

  // A refused change (PutKeyBindings's or Undo's error) in a player's
  // words: the folder that refused and the system's reason, "vexo cannot
  // write to <folder> (Read-only file system)" (the folder being the
  // history when the set replaced could not be kept there), or "vexo
  // cannot read <file or folder> (...)" when nothing was written. Paths
  // with the system's one kind of slash.
  std::string Refused(const base::Error& error) const;

  // Whether this is a first start: the folder reads, and holds no set and
  // no firstStartMarker. Fails when the folder cannot be listed.
  base::Result<bool> IsFirstStart() const;
  // Leaves firstStartMarker in the folder, saying in it why it is there.
  base::Status MarkFirstStart() const;
  // Stores `keyBindings` as the default set if this is still a first start
  // as it is written: a set the player saved meanwhile is theirs, and none
  // is written then (false).
  base::Result<bool> PutFirstDefault(const keybindings::KeyBindings& keyBindings) const;

  // The names of the sets the folder holds ("ahri.json", "default.json"),
  // in no order: its files that end in ".json" and are no write's
  // temporary. Fails when the folder cannot be listed.
  base::Result<std::vector<std::string>> SetFiles() const;

 private:
  // A save refused is tried again every few seconds: its record, once a
  // minute.
  mutable plog::AtMostEveryMinute refusals_;
  void removeLeftovers() const;
  // The file of vexo's name for `champion`'s set; fails on a name that
  // cannot be one.
  base::Result<std::filesystem::path> ownFile(std::string_view champion) const;
  // The file of `champion`'s set: the one of vexo's name, unless a file the
  // player named stands in for it (see OddFiles).
  base::Result<std::filesystem::path> fileFor(std::string_view champion) const;
  // The bytes of the file of `champion`'s set, `file` set to the one read
  // (nullopt: neither is there).
  base::Result<std::optional<std::string>> readSetFile(std::string_view champion, std::filesystem::path& file) const;
  // The name of the file that stands in for `champion`'s set; nullopt when
  // none does, or the folder cannot be listed.
  std::optional<std::string> standIn(std::string_view champion) const;
  // A copy of the set `file` holds, made in the history before `newText`
  // replaces it; nothing when there is nothing to keep.
  struct Kept {
    std::filesystem::path file;
    std::string stem;
  };
  base::Result<std::optional<Kept>> keepReplaced(const std::filesystem::path& file, const std::string& newText) const;
  // History's list, without reading any copy.
  base::Result<std::vector<KeptSet>> listHistory(std::string_view champion) const;
  // Replaces `file` by `text` once the set it replaces is kept; writeMu_
  // held. `putBack`: the history copy `text` came from, which leaves the
  // history once it is the set (before the history is trimmed, so that the
  // newest kept stay). `replacedKept`, when given, says whether a copy of
  // the set replaced was made.
  base::Status replaceKeeping(std::string_view champion, const std::filesystem::path& file, const std::string& text,
                              const std::filesystem::path* putBack = nullptr, bool* replacedKept = nullptr) const;

  const std::filesystem::path path_;
  const opsys::OpSys opSys_;
  const Clock clock_;
  files::Env& env_;
  const NameRules rules_;
  // Saves take turns: each reads the set it replaces for the history, and
  // on Windows a file that another save is reading cannot be replaced for a
  // moment. Reads never wait for it.
  mutable std::mutex writeMu_;
  // Taken after writeMu_ when both are held, and only for a moment.
  mutable std::mutex countMu_;
  mutable std::map<std::string, uint64_t> writes_;          // by file name; guarded by countMu_
  mutable std::map<std::string, std::string> lastWritten_;  // by file name; guarded by countMu_
};

// The start of PutKeyBindings's error when the set it would replace could
// not be kept in the history, and whether an error is that one.
inline constexpr std::string_view keepRefused = "vexo cannot keep the set it would replace";
bool KeepRefused(const base::Error& error);
inline constexpr std::string_view writtenMeanwhile = "the set was written meanwhile";
bool WrittenMeanwhile(const base::Error& error);
// The start of Undo's error when the set or its history could not be read
// (nothing was written), and whether an error is that one.
inline constexpr std::string_view readRefused = "vexo cannot read";
bool ReadRefused(const base::Error& error);

// The file that says a first start's default was made: it stays when the
// player removes that default (which is then not made again), and goes
// with the folder (a new folder is a first start again).
inline constexpr std::string_view firstStartMarker = "vexo-first-start.txt";

// How many replaced sets of one name the history keeps, and the folder it
// keeps them in, in the sets folder.
inline constexpr size_t historyKept = 20;
inline constexpr std::string_view historyFolder = "history";

// The UTC time as "YYYYMMDDTHHMMSSZ".
std::string HistoryStamp(std::chrono::system_clock::time_point when);

// The sets folder of the host: "<Documents>/VexoData", Documents being
// "<home>/Documents" on macOS and, on Windows, the folder Windows names
// (the pattern "C:/Users/<USERNAME>/Documents" only when Windows cannot
// say). Touches nothing on the disk. Fails when no folder can be named (no
// home directory) or on any other host with "unrecognized OS: %s".
base::Result<std::filesystem::path> SettingsFolder(const opsys::OpSys& opSys);

// A store in SettingsFolder, prepared: for callers that cannot go on
// without one (tools, tests). Fails as either does.
base::Result<std::shared_ptr<SettingsDB>> NewSettingsDB(const opsys::OpSys& opSys);

// The file name for a name: lower case, then ".json"; nothing else changes.
std::string championToFileName(std::string_view champion);

// Whether `champion` may become a file name on every platform: UTF-8 text
// with none of the characters Windows forbids in names (< > : " / \ | ? *),
// no control character, and no Windows device name ("con", "com1", ...).
bool IsValidChampionName(std::string_view champion);

}  // namespace settingsdb
