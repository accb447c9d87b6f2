// The world around a simulated vexo: the game client (its process, port and
// token, phases, champion select, the player's bindings, its error
// answers), the static-data service and the player at the console, all in
// one process, on the scheduler's virtual time and the seed's choices.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "discovery/processes.h"
#include "http/http.h"
#include "keybindings/keybindings.h"
#include "sim/scheduler.h"

namespace sim {

// What happened, in order, for a trace a person can read.
struct Event {
  Clock::time_point at;
  std::string text;
};

class World {
 public:
  World(Scheduler& scheduler, uint64_t seed);
  ~World();

  // --- The game client.
  // Starts the client process: a new port and token; it refuses
  // connections for a while, then answers 404 "Resource not found." for a
  // while, as a real one does.
  void StartClient();
  void StopClient();
  bool ClientRunning() const { return running_; }
  // "" for no session (404 "No gameflow session exists.").
  void SetPhase(std::string phase);
  const std::string& Phase() const { return phase_; }
  void LockIn(int64_t champion);
  int64_t LockedIn() const { return locked_; }
  // The player rebinds one spell in the client.
  void Rebind(const std::string& key);
  const keybindings::KeyBindings& Bindings() const { return bindings_; }
  // Error answers: each request fails with this chance (per thousand).
  void SetErrorRate(int perMille) { errorRate_ = perMille; }
  int ErrorRate() const { return errorRate_; }
  // The static-data service answers or not.
  void SetStaticDataUp(bool up) { staticUp_ = up; }

  // --- What vexo sees.
  base::Result<discovery::ProcessListing> Listing() const;
  // An HTTP client into this world (the client's port, or the service).
  std::unique_ptr<http::Client> NewHttp();

  // --- The console.
  void Type(std::string line);
  void EndInput();
  // The console's input, read by vexo's console task; its reads wait in
  // virtual time for the player's next line.
  std::istream& Input();

  // Every set the client took (PATCH bodies decoded), with the champion
  // locked in when it came.
  struct Sent {
    Clock::time_point at;
    int64_t champion;
    keybindings::KeyBindings set;
  };
  const std::vector<Sent>& SentSets() const { return sent_; }
  // Every set of bindings the client ever had.
  const std::vector<keybindings::KeyBindings>& History() const { return history_; }
  const std::vector<Event>& Events() const { return events_; }
  void Note(std::string text);
  std::mt19937_64& Rng() { return rng_; }

  base::Result<http::Response> Answer(const http::Request& request);

  // Called with each set the client takes, before it takes it: the
  // harness checks it against what the player was promised.
  std::function<void(const Sent&)> onTake;
  // Whether the champion changed (or a client started) since the client
  // last took a set: a set taken without one undoes the player's changes.
  bool ChangedSinceLastTake() const { return changedSinceTake_; }

 private:
  class Http;
  class InputBuffer;

  Scheduler& scheduler_;
  std::mt19937_64 rng_;
  bool running_ = false;
  int port_ = 0;
  std::string token_;
  Clock::time_point refuseUntil_, notReadyUntil_;
  std::string phase_;
  int64_t locked_ = 0;
  keybindings::KeyBindings bindings_;
  int errorRate_ = 0;
  bool staticUp_ = true;
  std::vector<Sent> sent_;
  bool changedSinceTake_ = false;
  std::vector<keybindings::KeyBindings> history_;
  std::vector<Event> events_;
  std::unique_ptr<InputBuffer> inputBuffer_;
  std::unique_ptr<std::istream> input_;
};

}  // namespace sim
