// Keeping the client's event stream open for the worker: a task connects,
// subscribes to the gameflow and champion-select sessions, reads every
// message with the typed checks of events.h, and tells the worker of news.
// The worker still reads the client's state by request: an event only
// makes it look at once, so an event that comes late or twice can never
// say more than a poll would. While the stream is down (never opened,
// dropped, or found silent) the worker polls as often as without it, and
// the task opens it again, waiting longer after each failure.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/sleeper.h"

namespace lolclient {

// How long the task waits before opening the stream again: the first time,
// then twice as long after each failure in a row, up to the most.
inline constexpr std::chrono::seconds streamRetryFirst{2};
inline constexpr std::chrono::seconds streamRetryMost{60};

// One connection to the stream, opened with the client's credentials.
class StreamConnection {
 public:
  virtual ~StreamConnection() = default;
  // Sends one text message.
  virtual base::Status Send(std::string_view message) = 0;
  // The next text message, waiting as long as it takes. Fails once the
  // connection is closed or broken, and every time after.
  virtual base::Result<std::string> Receive() = 0;
  // From any thread: ends the connection, and a Receive waiting fails.
  virtual void Close() = 0;
};

// Opens a new connection to the client the worker follows.
using StreamDialer = std::function<base::Result<std::unique_ptr<StreamConnection>>()>;

// The dialer of the stream the client serves beside its API on 127.0.0.1:
// the same port and the same password, its own certificate.
StreamDialer ClientStreamDialer(std::string port, std::string authToken);

// A wait that news cuts short. One thread waits; any may notify.
class Signal {
 public:
  virtual ~Signal() = default;
  // Waits up to `d`; true, at once, when notified since the last wait.
  virtual bool WaitFor(std::chrono::milliseconds d) = 0;
  virtual void Notify() = 0;
};
// The signal of real threads.
std::unique_ptr<Signal> NewSignal();

// Starts a task (through `spawn`).
using TaskStarter = std::function<void(std::function<void()>)>;

// The worker's side of the stream of one client. The task behind it keeps
// the stream open until this is destroyed, which closes it.
class EventStream {
 public:
  EventStream(StreamDialer dial, std::unique_ptr<Signal> signal, base::Sleeper sleep, const TaskStarter& spawn);
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // Connected and subscribed now: the worker may poll slowly.
  bool Up() const;
  // A pick the stream told: the champion locked in (0: none yet; a hover
  // is none), and its place among every pick this stream ever told (from
  // 1, increasing across connections).
  struct Told {
    int64_t champion = 0;
    uint64_t serial = 0;
  };
  // The pick of the last champion-select event on the connection open now;
  // nullopt while the stream is down, and once its events say the player is
  // back before a champion select (lobby, matchmaking, ready check, no
  // session). The stream keeps the client's order, so it is the newest the
  // stream told, though perhaps older than what a request read since.
  std::optional<Told> Pick() const;
  // The serial of the newest pick told so far (0: none): a request that
  // reads the pick after this was taken read something at least as new.
  uint64_t PicksTold() const;
  // Waits up to `d`. Returns early, true, on news: an event that read
  // well and told another phase or pick than the one before, the stream
  // subscribed (what came while it was away is lost, so
  // the state must be read once), or the stream lost.
  bool Wait(std::chrono::milliseconds d);
  // A poll saw a change the stream never told: it is silent though open.
  // It is closed, and opened again after the usual wait.
  void Distrust(const std::string& why);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace lolclient
