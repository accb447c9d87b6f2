#include "settingsdb/settingsdb.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include "base/output.h"
#include "base/text.h"
#include "files/files.h"
#include "json/json.h"
#include "plog/plog.h"
#include "settingsdb/hand_made.h"

namespace settingsdb {
namespace {

constexpr std::string_view defaultName = "default";

// Expects a name already in lower case, since the comparisons are exact. "com1.old" is cut to
// "com1" and refused; "com10" has five characters and "com0" a digit out of range, so both pass.
bool isWindowsDevice(const std::string& lower) {
  // Windows opens the device for any name whose part before the first dot is
  // a device name, trailing spaces ignored: "con.json" is the console.
  std::string stem = lower.substr(0, lower.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static constexpr std::array<std::string_view, 4> plain = {"con", "nul", "aux", "prn"};
  for (std::string_view d : plain) {
    if (stem == d) return true;
  }
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

// These three tell errors apart by how their text begins. An error passed on with words put in
// front of it would no longer be recognised, so callers return it unchanged.
bool KeepRefused(const base::Error& error) { return error.Text().starts_with(keepRefused); }
bool WrittenMeanwhile(const base::Error& error) { return error.Text().starts_with(writtenMeanwhile); }
bool ReadRefused(const base::Error& error) { return error.Text().starts_with(readRefused); }

// Lower case makes "Ahri" and "AHRI" share ahri.json. The same string is the key of writes_ and
// lastWritten_, so a change here moves the counts along with the files.
std::string championToFileName(std::string_view champion) { return base::LowerCase(champion) + ".json"; }

bool IsValidChampionName(std::string_view champion) {
  if (!base::IsValidUtf8(champion)) return false;
  for (char c : champion) {
    // Where char is signed, the bytes of a letter outside ASCII are negative and would fall below
    // 0x20; as unsigned they are 0x80 or more and pass.
    const auto u = static_cast<unsigned char>(c);
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos || u < 0x20 || u == 0x7F) return false;
  }
  return !isWindowsDevice(base::LowerCase(champion));
}

// The name is checked before it is joined to path_: with separators and colons refused, the result
// stays a file directly in that folder.
base::Result<std::filesystem::path> SettingsDB::ownFile(std::string_view champion) const {
  if (!IsValidChampionName(champion)) return base::Failf("invalid champion name: %s", champion);
  auto name = files::PathFromUtf8(championToFileName(champion));
  if (!name) return base::Failf("invalid champion name: %s", name.error());
  return path_ / *name;
}

base::Result<std::filesystem::path> SettingsDB::fileFor(std::string_view champion) const {
  auto own = ownFile(champion);
  if (!own) return own;
  if (const auto other = standIn(champion)) {
    if (auto path = files::PathFromUtf8(*other)) return path_ / *path;
  }
  return own;
}

// An error means the read failed, an empty optional that no file is there; a file of zero length
// is text, though empty. The file argument ends as the path tried last, even when that read
// failed, so messages can name it. An invalid champion name leaves it untouched.
base::Result<std::optional<std::string>> SettingsDB::readSetFile(std::string_view champion,
                                                                 std::filesystem::path& file) const {
  auto own = ownFile(champion);
  if (!own) return std::unexpected(own.error());
  file = *own;
  // The file of vexo's name is read first: a lock-in or a game's end looks
  // for another only when it is missing.
  auto content = env_.Read(file);
  if (!content || *content || !rules_) return content;
  if (const auto other = standIn(champion)) {
    if (auto path = files::PathFromUtf8(*other)) {
      file = path_ / *path;
      return env_.Read(file);
    }
  }
  return content;
}

// With ifWrites, the save goes through only if the name's count is still the one the caller saw. A
// game that ended at count 2 passes 2; if an undo has since made it 3, the save fails with
// writtenMeanwhile and the newer set stays.
base::Status SettingsDB::PutKeyBindings(std::string_view champion, const keybindings::KeyBindings& keyBindings,
                                        std::optional<uint64_t> ifWrites) const {
  auto file = fileFor(champion);
  if (!file) return std::unexpected(file.error());
  // Such a set would be no set when read, yet replace one that is.
  if (keybindings::HoldsNoBinding(keyBindings)) return base::Failf("no key bindings to store for %s", champion);
  auto text = keybindings::EncodeSet(keyBindings);
  if (!text) return base::Failf("unable to marshal settings into json: %s", text.error());
  // WritesOf takes countMu_ while this lock is held, so the order is writeMu_ first, then
  // countMu_. Code holding countMu_ must not wait for writeMu_, or the two could block each other
  // for ever.
  std::lock_guard<std::mutex> lock(writeMu_);
  // Counts change only under writeMu_: none lands between this look and the write.
  if (ifWrites && WritesOf(champion) != *ifWrites) return base::Failf("%s: %s", writtenMeanwhile, champion);
  return replaceKeeping(champion, *file, *text);
}

// An invalid name still gets a file name here, so a result does not show that the name can be
// stored.
std::string SettingsDB::SetFileName(std::string_view champion) const {
  if (auto file = fileFor(champion)) return files::PathToUtf8(file->filename());
  return championToFileName(champion);
}

// True means the set was written, false that this is no first start and nothing was touched. The
// marker is not written here: that is left to MarkFirstStart.
base::Result<bool> SettingsDB::PutFirstDefault(const keybindings::KeyBindings& keyBindings) const {
  auto file = fileFor("default");
  if (!file) return std::unexpected(file.error());
  if (keybindings::HoldsNoBinding(keyBindings)) return base::Fail("no key bindings to store as the default");
  auto text = keybindings::EncodeSet(keyBindings);
  if (!text) return base::Failf("unable to marshal settings into json: %s", text.error());
  // Under the lock of every write: a name typed as the client was asked
  // lands before this look or after this write, never between.
  std::lock_guard<std::mutex> lock(writeMu_);
  auto first = IsFirstStart();
  if (!first) return std::unexpected(first.error());
  if (!*first) return false;
  if (auto put = replaceKeeping("default", *file, *text); !put) return std::unexpected(put.error());
  return true;
}

// A name with no entry in writes_ counts as 0, so a caller can take the count before the first
// save and pass it to PutKeyBindings as ifWrites.
uint64_t SettingsDB::WritesOf(std::string_view champion) const {
  std::lock_guard<std::mutex> lock(countMu_);
  const auto it = writes_.find(championToFileName(champion));
  return it == writes_.end() ? 0 : it->second;
}

// Count and text are looked up under one lock so that they belong together. Asked for write 3 when
// the count has reached 4, it gives nothing rather than the text of a later write.
std::optional<std::string> SettingsDB::WrittenText(std::string_view champion, uint64_t writes) const {
  const std::string key = championToFileName(champion);
  std::lock_guard<std::mutex> lock(countMu_);
  const auto count = writes_.find(key);
  const auto text = lastWritten_.find(key);
  if (count == writes_.end() || count->second != writes || text == lastWritten_.end()) return std::nullopt;
  return text->second;
}

// An empty result covers a missing file, an empty one and one that holds no binding; ReadSet tells
// these apart.
base::Result<std::optional<keybindings::KeyBindings>> SettingsDB::GetKeyBindings(std::string_view champion) const {
  StoredSet stored = ReadSet(champion);
  if (stored.error) return std::unexpected(std::move(*stored.error));
  return std::move(stored.set);
}

base::Result<std::optional<std::string>> SettingsDB::FileText(std::string_view champion) const {
  std::filesystem::path file;
  return readSetFile(champion, file);
}

// The folder is listed first, so a "no file" answer comes only after the folder has proved
// readable.
base::Result<std::optional<std::string>> SettingsDB::KnownFileText(std::string_view champion) const {
  if (auto listed = CanReadFolder(); !listed) return std::unexpected(listed.error());
  return FileText(champion);
}

// Neither set nor error means there is nothing to use: no file, an empty one, or one with
// holdsNoBinding and a cause. Failures fill both error, the full message, and cause, the short
// reason; unreadable marks those where the disk, not the content, was at fault.
SettingsDB::StoredSet SettingsDB::ReadSet(std::string_view champion) const {
  StoredSet stored;
  if (auto own = ownFile(champion); !own) {
    stored.cause = own.error().Text();
    stored.error = std::move(own.error());
    return stored;
  }
  std::filesystem::path file;
  auto content = readSetFile(champion, file);
  stored.fileName = files::PathToUtf8(file.filename());
  if (!content) {
    stored.cause = "cannot be read (" + files::ReasonOf(content.error()) + ")";
    stored.unreadable = true;
    stored.error = base::Error(base::Sprintf("unable to read champion settings data file: %s", content.error()));
    return stored;
  }
  if (!*content) return stored;
  // Kept as read, byte-order mark included; only the view below skips the mark.
  stored.text = **content;
  std::string_view text = **content;
  // Notepad may begin a file with a byte-order mark; JSON does not allow one.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (text.empty()) return stored;
  keybindings::KeyBindings keyBindings;
  if (auto st = json::Decode(text, keyBindings, json::Trailing::forbid); !st) {
    stored.cause = ProblemOf(st.error().Text(), text);
    stored.error = base::Error(
        base::Sprintf("unable to parse data file into champion key bindings: %s: %s", stored.fileName, st.error()));
    return stored;
  }
  if (keybindings::HoldsNoBinding(keyBindings)) {
    stored.holdsNoBinding = true;
    stored.cause = WhyNoBinding(text);
    return stored;
  }
  // Events that are not known do not spoil the set: they are reported beside it.
  stored.leftOut = UnknownEvents(text);
  stored.set = std::move(keyBindings);
  return stored;
}

base::Result<std::optional<keybindings::KeyBindings>> SettingsDB::GetDefaultKeyBindings() const {
  return GetKeyBindings(defaultName);
}

// The order matters: the folder must exist before it is listed, and be readable before leftovers
// are looked for. The write probe comes last.
base::Status SettingsDB::Prepare() const {
  const std::string folder = files::Shown(path_);
  if (auto made = env_.MakeFolders(path_); !made) {
    return base::Failf("vexo cannot make %s (%s)", folder, files::ReasonOf(made.error()));
  }
  if (auto read = CanReadFolder(); !read) return base::Failf("vexo cannot read %s (%s)", folder, read.error());
  removeLeftovers();
  // A folder that reads may still refuse writes (read-only, a full disk):
  // better said now than at the end of a game.
  const std::filesystem::path probe = files::temporarySibling(path_ / "probe");
  auto file = env_.CreateNew(probe);
  // Closing counts as part of the test, as a file may be created and still fail to close. The
  // probe is removed either way.
  base::Status written = file ? (*file)->Close() : base::Status(std::unexpected(file.error()));
  if (file) env_.Remove(probe);
  if (!written) return base::Failf("vexo cannot write to %s (%s)", folder, files::ReasonOf(written.error()));
  return {};
}

void SettingsDB::removeLeftovers() const {
  // Only this process writes here (one vexo runs at a time), so a temporary
  // file now is one a process that died halfway through a write left: the
  // player would find it among their sets, and it would stay for ever.
  for (const std::filesystem::path& folder : {path_, path_ / std::filesystem::path(historyFolder)}) {
    for (const std::filesystem::path& entry : files::RemoveLeftovers(env_, folder)) {
      plog::Infof("removing %s, left by a write that never ended\n", files::PathToUtf8(entry));
    }
  }
}

std::string SettingsDB::Refused(const base::Error& error) const {
  const std::string why = files::ReasonOf(error);
  // For "vexo cannot read /data/history: denied", the prefix and the space go, the cut at ": "
  // leaves "/data/history", and the message is built again with the path as files::Shown gives it.
  if (ReadRefused(error)) {
    // "vexo cannot read <path>: <cause>": the path as the system writes it.
    std::string what = error.Text().substr(readRefused.size());
    if (what.starts_with(' ')) what.erase(0, 1);
    if (const size_t cut = what.find(": "); cut != std::string::npos) what.resize(cut);
    const auto path = files::PathFromUtf8(what);
    return base::Sprintf("%s %s (%s)", readRefused, path ? files::Shown(*path) : what, why);
  }
  // A refused keep failed in the history folder, so that is the folder to name.
  const std::filesystem::path folder = KeepRefused(error) ? path_ / std::filesystem::path(historyFolder) : path_;
  return base::Sprintf("vexo cannot write to %s (%s)", files::Shown(folder), why);
}

base::Result<std::vector<std::string>> SettingsDB::SetFiles() const {
  auto listed = env_.List(path_);
  if (!listed) return std::unexpected(listed.error());
  std::vector<std::string> names;
  for (const std::filesystem::path& entry : *listed) {
    std::string name = files::PathToUtf8(entry.filename());
    if (!name.ends_with(".json") || files::IsTemporaryName(name)) continue;
    // With an error code the check does not throw. An entry whose kind cannot be told counts as a
    // set, which keeps IsFirstStart from answering true too easily.
    std::error_code ec;
    if (std::filesystem::is_directory(entry, ec)) continue;
    names.push_back(std::move(name));
  }
  return names;
}

// Any set file rules out a first start, not just the default's. A folder or marker that cannot be
// read is an error, never a yes, since a yes lets PutFirstDefault write.
base::Result<bool> SettingsDB::IsFirstStart() const {
  auto sets = SetFiles();
  if (!sets) return std::unexpected(sets.error());
  if (!sets->empty()) return false;
  auto marker = env_.Read(path_ / std::filesystem::path(firstStartMarker));
  if (!marker) return std::unexpected(marker.error());
  return !marker->has_value();
}

// The text is for a player who opens the file; IsFirstStart looks only at whether the file is
// there.
base::Status SettingsDB::MarkFirstStart() const {
  const std::string text =
      "vexo kept the League of Legends client's key bindings as your default set when it first started with this "
      "folder. While this file is here, it does not do so again, even when the default set is removed.\n";
  auto made = files::CreateFileAtomically(path_ / std::filesystem::path(firstStartMarker), text, env_);
  if (!made) return std::unexpected(made.error());
  return {};
}

// The error is the bare reason, without the folder, which Prepare puts in front itself.
base::Status SettingsDB::CanReadFolder() const {
  if (auto listed = env_.List(path_); !listed) return base::Fail(files::ReasonOf(listed.error()));
  return {};
}

// Only works out the path; Prepare creates the folder. Systems other than macOS and Windows get an
// error.
base::Result<std::filesystem::path> SettingsFolder(const opsys::OpSys& opSys) {
  if (opSys.IsMac()) {
    auto home = files::HomeDirectory();
    if (!home) return base::Failf("unable to find home directory: %s", home.error());
    auto path = files::PathFromUtf8(*home + "/Documents/VexoData");
    if (!path) return base::Failf("the home directory is not UTF-8: %s", path.error());
    return *path;
  }
  if (opSys.IsWindows()) {
    // Windows moves Documents (OneDrive's backup, a profile folder that kept
    // an account's old name, another drive): only Windows knows where.
    auto documents = files::KnownDocumentsFolder();
    if (documents) return *documents / "VexoData";
    plog::ErrorfWithBackup("the Documents folder is unknown, guessing it from %%USERNAME%%: %s\n", documents.error());
    auto path =
        files::PathFromUtf8(base::Sprintf("C:/Users/%s/Documents/VexoData", files::GetEnv("USERNAME").value_or("")));
    if (!path) return base::Failf("%%USERNAME%% is not UTF-8: %s", path.error());
    return *path;
  }
  return base::Failf("unrecognized OS: %s", opSys.String());
}

base::Result<std::shared_ptr<SettingsDB>> NewSettingsDB(const opsys::OpSys& opSys) {
  auto folder = SettingsFolder(opSys);
  if (!folder) return std::unexpected(folder.error());
  auto store = std::make_shared<SettingsDB>(*folder, opSys);
  if (auto ready = store->Prepare(); !ready) return std::unexpected(ready.error());
  return store;
}

}  // namespace settingsdb
