// The console: the player sets up bindings in the client, then types a
// champion's name (or "default"); the client's current bindings are stored
// under that name.
#pragma once

#include <chrono>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "autostart/autostart.h"
#include "base/error.h"
#include "datadragon/models/champions.h"
#include "lolclient/lolclient.h"
#include "settingsdb/settingsdb.h"

namespace ui {

// The champion list to check typed names against; never null. Called from
// the console's thread.
using Champions = std::function<std::shared_ptr<const std::map<std::string, models::Champion>>()>;
// Whether the champion list in use may be older than the newest.
using ListAge = std::function<bool()>;

// How the console reaches the client. Both are called from the console's
// thread, for each name typed, and return null when there is no client.
struct ClientAccess {
  // The connector followed now (the worker's).
  std::function<std::shared_ptr<const lolclient::LoLClient>()> current;
  // A fresh look for the running client (a process listing), for when the
  // connector followed now does not answer: the client may have been
  // started again on a new port. Fails when the system could not list the
  // processes, which says nothing of whether the client runs.
  std::function<base::Result<std::shared_ptr<const lolclient::LoLClient>>()> find;
};

// Lives as long as the console's input; its thread reads that input.
class UI {
 public:
  // `writeHint`, when not empty, follows the reply to a save that was
  // refused access (where the system lets the player allow it).
  // `olderList`, when given, tells whether the champion list may be older
  // than the newest: a name it lacks may be newer, and the reply says the
  // list's game version. `interactive`: the input is a console the player
  // types into, where an end of input (Ctrl+D) is typed, not a closing.
  // `atLogin`: how vexo starts when the player logs in (null: it cannot on
  // this system).
  UI(ClientAccess clients, std::shared_ptr<const settingsdb::SettingsDB> settingsDB, std::istream& input,
     Champions champions, std::string writeHint, ListAge olderList = nullptr, bool interactive = false,
     std::shared_ptr<const autostart::AtLogin> atLogin = nullptr);
  UI(const UI&) = delete;
  UI& operator=(const UI&) = delete;

  // Reads lines until the input ends, and answers each at once, whether or
  // not a client runs; nothing typed is kept for later. Quotes and the
  // white space around a name are dropped. A name is stored under the
  // champion it names (a loose form resolved, and said so) or as "default",
  // with the bindings of the client that answers now: the connector
  // followed now, else the client found afresh. A name that names no
  // champion, or several, no client answering, or a store that cannot be
  // written, gets its reply and nothing is stored. On an interactive
  // input an end of input reads as an empty line, unless it comes
  // endsOfAClosedConsole times in a row (the console is gone). Once the
  // input has ended, says on standard output that typing no longer works,
  // and returns why it ended. The window's own words come before names:
  // "help" or "?", "sets", "history <name>", "undo <name>", "autostart"
  // and "autostart off", and "quit" or "exit", which return quitTyped at
  // once for the caller to close vexo.
  base::Error Loop();

  // Whether the input has ended for good: a new Loop would fail at once.
  bool InputEnded() const;

 private:
  // The name a typed text is stored under, after any reply it calls for;
  // nullopt when nothing is to be stored.
  std::optional<std::string> nameToStore(const std::string& typed) const;
  // The client's bindings now, asking the connector followed now and then,
  // when that fails, the client found afresh. Sets `lookFailed` when the
  // fresh look itself failed.
  base::Result<keybindings::KeyBindings> clientBindings(bool& lookFailed) const;
  // Answers one line; false when the player asked to close vexo.
  bool answer(std::string line);
  // The window's own words (commands.cpp).
  void help() const;
  void sets() const;
  void autostart(bool on) const;
  // "vexo starts when you log in (...)", or that it does not; empty when
  // it cannot tell.
  std::string atLoginState() const;
  // The reply to a change the store refused: `outcome` ("Not saved"), why
  // (the folder could not be read, or written), and where the system lets
  // the player allow access.
  std::string refused(std::string_view outcome, const base::Error& error) const;
  // "undo <name>": puts back the set the last save of `name` replaced.
  void undo(const std::string& name) const;
  // "history <name>": what the history keeps of `name`, newest first, by
  // local time.
  void history(const std::string& name) const;

  const ClientAccess clients_;
  const std::shared_ptr<const settingsdb::SettingsDB> settingsDB_;
  std::istream& input_;
  const Champions champions_;
  const std::string writeHint_;
  const ListAge olderList_;
  const bool interactive_;
  const std::shared_ptr<const autostart::AtLogin> atLogin_;
};

// What Loop returns when the player typed "quit" or "exit".
inline constexpr std::string_view quitTyped = "the player closed vexo from its window";

// The limit on each of the console's asks of the client: two asks and a
// look for the client in between answer a typed line within 2 s, even when
// a client takes the connection and never answers.
inline constexpr std::chrono::milliseconds askLimit{900};

// No one types so many ends of input without a line between them: the
// console's input is gone (a closed terminal reads as ends of input).
inline constexpr int endsOfAClosedConsole = 20;

std::unique_ptr<UI> NewUI(ClientAccess clients, std::shared_ptr<const settingsdb::SettingsDB> settingsDB,
                          std::istream& input, Champions champions, std::string writeHint = "",
                          ListAge olderList = nullptr, bool interactive = false,
                          std::shared_ptr<const autostart::AtLogin> atLogin = nullptr);

}  // namespace ui
