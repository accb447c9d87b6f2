#include "lolclient/stream.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "lolclient/events.h"
#include "plog/plog.h"

namespace lolclient {
namespace {

class ThreadSignal final : public Signal {
 public:
  bool WaitFor(std::chrono::milliseconds d) override {
    std::unique_lock<std::mutex> lock(mu_);
    const bool notified = cv_.wait_for(lock, d, [&] { return notified_; });
    notified_ = false;
    return notified;
  }
  void Notify() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      notified_ = true;
    }
    cv_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool notified_ = false;  // guarded by mu_
};

}  // namespace

std::unique_ptr<Signal> NewSignal() { return std::make_unique<ThreadSignal>(); }

struct EventStream::State {
  StreamDialer dial;
  std::unique_ptr<Signal> signal;
  base::Sleeper sleep;
  std::atomic<bool> up{false};

  std::mutex mu;
  bool stopped = false;                    // guarded by mu
  std::shared_ptr<StreamConnection> open;  // guarded by mu: the connection now, to close it from outside
  std::string distrusted;                  // guarded by mu: why it was closed from outside
  std::optional<EventStream::Told> pick;   // guarded by mu: of the connection open now
  uint64_t picksTold = 0;                  // guarded by mu

  // The task's own.
  plog::Failing closed{"the client's event stream is open again"};
  bool saidIllFormed = false;
  std::optional<std::string> phase;  // by the last session event on the connection open now
  // The player's state by the last champion-select event on the connection
  // open now, since the last champion select began.
  std::optional<ChampSelectSession::Player> mine;

  void Run();
  // What a message told: an event of a subscribed topic that reads as the
  // answer to the matching request would is `same` or, when it tells
  // another phase or another pick than the events before it, `news`.
  // Champion select's session changes several times a second (allies
  // hover, the timer moves): were each of those news, the worker would ask
  // the client more often than by polling alone.
  enum class Heard { nothing, same, news };
  Heard read(const std::string& message);
  bool stopping() {
    std::lock_guard<std::mutex> lock(mu);
    return stopped;
  }
};

void EventStream::State::Run() {
  auto wait = std::chrono::milliseconds(streamRetryFirst);
  while (!stopping()) {
    std::string why;
    auto dialed = dial();
    if (!dialed) {
      why = dialed.error().Text();
    } else {
      std::shared_ptr<StreamConnection> connection = std::move(*dialed);
      {
        std::lock_guard<std::mutex> lock(mu);
        if (stopped) {
          connection->Close();
          return;
        }
        open = connection;
        distrusted.clear();
        pick.reset();
      }
      phase.reset();
      mine.reset();
      base::Status subscribed;
      for (std::string_view topic : {sessionTopic, champSelectTopic}) {
        if (subscribed) subscribed = connection->Send(SubscribeMessage(topic));
      }
      if (!subscribed) {
        why = subscribed.error().Text();
      } else {
        up = true;
        closed.Succeeded();
        signal->Notify();
        for (;;) {
          auto message = connection->Receive();
          if (!message) {
            why = message.error().Text();
            break;
          }
          const Heard heard = read(*message);
          // A stream that delivers is a good one: the next loss is retried
          // soon again.
          if (heard != Heard::nothing) wait = streamRetryFirst;
          if (heard == Heard::news) signal->Notify();
        }
        up = false;
        signal->Notify();
      }
      connection->Close();
      std::lock_guard<std::mutex> lock(mu);
      open.reset();
      pick.reset();
      if (!distrusted.empty()) why = distrusted;
    }
    if (stopping()) return;
    closed.Failed("the client's event stream is closed, polling instead: " + why);
    sleep(wait);
    wait = std::min<std::chrono::milliseconds>(2 * wait, streamRetryMost);
  }
}

EventStream::State::Heard EventStream::State::read(const std::string& message) {
  auto event = ReadMessage(message);
  base::Status good;
  bool news = false;
  if (!event) {
    good = std::unexpected(event.error());
  } else if (!*event) {
    return Heard::nothing;  // the welcome, a reply
  } else if ((*event)->topic == sessionTopic) {
    auto session = SessionOf(**event);
    if (!session) {
      good = std::unexpected(session.error());
    } else {
      news = phase != session->Phase;
      phase = session->Phase;
      if (const auto now = session->GetPhase(); now == game::Phase_LOBBY || now == game::Phase_MATCHMAKING ||
                                                now == game::Phase_NO_GAME || session->Phase == "ReadyCheck") {
        // Before the next champion select: the last pick is no one's now.
        mine.reset();
        std::lock_guard<std::mutex> lock(mu);
        pick = std::nullopt;
      }
    }
  } else if ((*event)->topic == champSelectTopic) {
    // Its end (a Delete as the game starts) leaves the last pick: it is the
    // game's, and the worker may be reading it just then.
    auto told = PickOf(**event);
    if (!told) {
      good = std::unexpected(told.error());
    } else if (*told) {
      // News is any change of the player's own state (a hover, a lock-in
      // of the champion hovered, a trade, the timer's phase), and only
      // that: an ally's hover changes the session as much.
      news = mine != **told;
      mine = **told;
      std::lock_guard<std::mutex> lock(mu);
      if (!pick || pick->champion != (*told)->locked) pick = Told{(*told)->locked, ++picksTold};
    }
  } else {
    return Heard::nothing;  // a topic never asked for
  }
  if (!good && !saidIllFormed) {
    // Said once: a client that sends them sends them all the time.
    saidIllFormed = true;
    plog::ErrorfWithBackup("an event of the client's stream was ignored (and later ones like it will be): %s\n",
                           good.error());
  }
  if (!good) return Heard::nothing;
  return news ? Heard::news : Heard::same;
}

EventStream::EventStream(StreamDialer dial, std::unique_ptr<Signal> signal, base::Sleeper sleep,
                         const TaskStarter& spawn)
    : state_(std::make_shared<State>()) {
  state_->dial = std::move(dial);
  state_->signal = std::move(signal);
  state_->sleep = std::move(sleep);
  spawn([state = state_] { state->Run(); });
}

EventStream::~EventStream() {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->stopped = true;
  if (state_->open) state_->open->Close();
}

bool EventStream::Up() const { return state_->up; }

std::optional<EventStream::Told> EventStream::Pick() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->up ? state_->pick : std::nullopt;
}

uint64_t EventStream::PicksTold() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->picksTold;
}

bool EventStream::Wait(std::chrono::milliseconds d) { return state_->signal->WaitFor(d); }

void EventStream::Distrust(const std::string& why) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->up = false;
  if (state_->open) {
    state_->distrusted = why;
    state_->open->Close();
  }
}

}  // namespace lolclient
