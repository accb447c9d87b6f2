// A whole real champion select replayed against the worker, frame by frame
// at the pace the client sent them: a normal draft of 2025 in which the
// player declares Ornn before their turn (their pick action and
// championPickIntent name him, not completed), locks him in, and the intent
// lingers a few events more; allies hover and pick around them. Time is the
// test's own: each wait of the worker moves it, an event cuts a wait short.
#include <set>

#include "background/worker_fixture.h"

namespace background {
namespace testing_worker {
namespace {

using std::chrono::milliseconds;

// What the test reads of a session itself: who is who, and the actions.
struct Session {
  struct Cell {
    int64_t championId = 0;
    int64_t championPickIntent = 0;
    static constexpr auto jsonFields() {
      return std::tuple{json::Field("championId", &Cell::championId),
                        json::Field("championPickIntent", &Cell::championPickIntent)};
    }
  };
  struct Action {
    int64_t actorCellId = -1;
    int64_t championId = 0;
    bool completed = false;
    std::string type;
    static constexpr auto jsonFields() {
      return std::tuple{json::Field("actorCellId", &Action::actorCellId),
                        json::Field("championId", &Action::championId), json::Field("completed", &Action::completed),
                        json::Field("type", &Action::type)};
    }
  };
  int64_t localPlayerCellId = -1;
  std::vector<Cell> myTeam, theirTeam;
  std::vector<std::vector<Action>> actions;
  static constexpr auto jsonFields() {
    return std::tuple{json::Field("localPlayerCellId", &Session::localPlayerCellId),
                      json::Field("myTeam", &Session::myTeam), json::Field("theirTeam", &Session::theirTeam),
                      json::Field("actions", &Session::actions)};
  }
};

struct Frame {
  int64_t at = 0;       // ms into the capture's day
  std::string event;    // the frame as the client sent it
  std::string session;  // its champion-select session
  Session read;
};

// "2025-12-08T13:28:40.8730000+11:00": ms since that day's midnight.
int64_t msOfDay(std::string_view stamp) {
  const auto t = stamp.find('T');
  if (t == std::string_view::npos || stamp.size() < t + 9) return -1;
  const auto num = [&](size_t at, size_t len) {
    int64_t n = 0;
    for (char c : stamp.substr(at, len)) n = n * 10 + (c - '0');
    return n;
  };
  int64_t ms = ((num(t + 1, 2) * 60 + num(t + 4, 2)) * 60 + num(t + 7, 2)) * 1000;
  if (stamp.size() > t + 12 && stamp[t + 9] == '.') ms += num(t + 10, 3);
  return ms;
}

const json::Node* member(const json::Node& object, std::string_view key) {
  if (object.kind != json::Kind::object) return nullptr;
  for (const json::Node& m : object.children()) {
    if (m.key == key) return &m;
  }
  return nullptr;
}

// The client's frames of the capture; the recorder's own end marker (an
// entry without a frame) is left out.
std::vector<Frame> framesOf(const std::string& text) {
  std::vector<Frame> frames;
  auto doc = json::Parse(text, json::Trailing::forbid);
  if (!doc) return frames;
  const json::Node* events = member(doc->root(), "events");
  if (events == nullptr || events->kind != json::Kind::array) return frames;
  for (const json::Node& e : events->children()) {
    const json::Node* stamp = member(e, "timestamp");
    const json::Node* raw = member(e, "rawData");
    if (stamp == nullptr || raw == nullptr || raw->kind != json::Kind::array || raw->count != 3) continue;
    auto item = raw->children().begin();
    ++item;
    ++item;
    const json::Node* data = member(*item, "data");
    if (data == nullptr) continue;
    Frame f{msOfDay(stamp->text), std::string(raw->raw), std::string(data->raw), {}};
    if (!json::Decode(f.session, f.read, json::Trailing::forbid)) continue;
    frames.push_back(std::move(f));
  }
  return frames;
}

class ReplayedDraft : public Worker {
 protected:
  // The worker's waits, on the test's clock: with the stream, an event
  // due within the wait cuts it short.
  class ReplaySignal final : public lolclient::Signal {
   public:
    explicit ReplaySignal(ReplayedDraft& t) : t_(t) {}
    bool WaitFor(milliseconds d) override { return t_.advance(d, true); }
    void Notify() override {}

   private:
    ReplayedDraft& t_;
  };

  void SetUp() override {
    Worker::SetUp();
    if (IsSkipped()) return;
    const auto text = testing_support::RealFixture("lcu-ws-capture-champselect-draft-2025b.json");
    if (!text) GTEST_SKIP() << "the real capture lcu-ws-capture-champselect-draft-2025b.json is not there";
    frames_ = framesOf(*text);
    ASSERT_GT(frames_.size(), 40u) << "the capture does not read as its frames";
    // Every champion the capture names gets a set of its own, so that a
    // set of anyone but the player's lock-in would show.
    std::set<int64_t> named;
    for (const auto& f : frames_) {
      for (const auto& c : f.read.myTeam) named.insert({c.championId, c.championPickIntent});
      for (const auto& c : f.read.theirTeam) named.insert({c.championId, c.championPickIntent});
      for (const auto& turn : f.read.actions) {
        for (const auto& a : turn) named.insert(a.championId);
      }
    }
    ASSERT_TRUE(named.contains(516));
    champions_.clear();
    for (int64_t id : named) {
      if (id <= 0) continue;
      champions_[std::to_string(id)].Key = std::to_string(id);
      // Names of letters: "Champ" and the number's digits as a to j.
      std::string name = "Champ";
      for (char d : std::to_string(id)) name += static_cast<char>('a' + (d - '0'));
      champions_[std::to_string(id)].Name = id == 516 ? "Ornn" : name;
    }
    for (const auto& [key, c] : champions_) ASSERT_TRUE(store_->PutKeyBindings(c.Name, setWith("k" + key))) << c.Name;
    ornnSet_ = *json::Encode(setWith("k516"));
  }

  // The time of the lock-in's frame: the player's pick completed.
  int64_t lockInAt() const {
    for (const auto& f : frames_) {
      for (const auto& turn : f.read.actions) {
        for (const auto& a : turn) {
          if (a.actorCellId == f.read.localPlayerCellId && a.type == "pick" && a.completed) return f.at;
        }
      }
    }
    return -1;
  }

  void phase(const char* p) {
    sim_->SetPhase(p);
    if (connection_) {
      connection_->Deliver(
          base::Sprintf(R"([8,"%s",{"data":%s,"eventType":"Update","uri":"/lol-gameflow/v1/session"}])",
                        lolclient::sessionTopic, simulator::SessionDocument(p, 516)));
    }
  }

  // What the timeline holds at `i`: the ready check before the capture,
  // its frames, then the game's launch.
  void play(size_t i) {
    if (i == 0) return phase("ReadyCheck");
    if (i == 1) phase("ChampSelect");
    if (i <= frames_.size()) {
      sim_->SetChampSelectSession(frames_[i - 1].session);
      if (connection_) connection_->Deliver(frames_[i - 1].event);
      return;
    }
    phase("GameStart");
  }
  int64_t timeOf(size_t i) const {
    if (i == 0) return frames_.front().at - 5000;
    if (i <= frames_.size()) return frames_[i - 1].at;
    return frames_.back().at + 3000;
  }

  // Moves the clock by up to `d`; true when an event cut the wait short.
  bool advance(milliseconds d, bool stream) {
    stamp();
    const int64_t until = now_ + d.count();
    const size_t last = frames_.size() + 1;
    while (next_ <= last && timeOf(next_) <= until) {
      now_ = timeOf(next_);
      play(next_++);
      if (stream) return true;
    }
    now_ = until;
    // Some seconds after the launch, the test is over.
    if (next_ > last && now_ > timeOf(last) + 5000) {
      sim_->SetFault("GET", "lol-gameflow/v1/session", Fault{Fault::Kind::status, 200, "", {}});
    }
    return false;
  }
  // Each set sent since the last look, at the time now.
  void stamp() {
    const auto sent = patches();
    for (size_t i = sentAt_.size(); i < sent.size(); ++i) sentAt_.push_back({now_, sent[i].body});
  }

  // Replays the capture; each set sent with the time it went out.
  // `offset`: when the worker starts, before the ready check.
  void replay(bool withStream, int64_t offset) {
    now_ = timeOf(0) - 1000 - offset;
    next_ = 0;
    sim_->SetPhase("Lobby");
    std::shared_ptr<lolclient::EventStream> stream;
    if (withStream) {
      connection_ = std::make_shared<testing_support::FakeStreamConnection>();
      bool dialed = false;
      stream = std::make_shared<lolclient::EventStream>(
          [this, dialed]() mutable -> base::Result<std::unique_ptr<lolclient::StreamConnection>> {
            if (std::exchange(dialed, true)) return base::Fail("refused");
            return testing_support::SharedConnection(connection_);
          },
          std::make_unique<ReplaySignal>(*this),
          [over = streamTask_.get_future().share()](milliseconds) { over.wait(); },
          [this](std::function<void()> task) { thread_ = std::thread(std::move(task)); });
      for (int i = 0; i < 5000 && !stream->Up(); ++i) std::this_thread::sleep_for(milliseconds(1));
      ASSERT_TRUE(stream->Up());
    }
    auto sleeper = [this](milliseconds d) { advance(d, false); };
    NewBackground(
        lolClient_, champions_, store_, game_, sleeper, [](std::function<void()>) {}, "", stream)
        ->Loop();
    stamp();
    if (withStream) {
      EXPECT_FALSE(connection_->Closed()) << "the stream was found silent: " << logged();
      stream.reset();
      streamTask_.set_value();
      thread_.join();
    }
  }

  std::vector<Frame> frames_;
  std::string ornnSet_;
  int64_t now_ = 0;
  size_t next_ = 0;
  std::vector<std::pair<int64_t, std::string>> sentAt_;
  std::shared_ptr<testing_support::FakeStreamConnection> connection_;
  std::promise<void> streamTask_;
  std::thread thread_;
};

// No set for the champion declared, hovered or shown as an intent; the
// locked-in champion's set once, soon after its frame: at once with the
// stream, within champion select's pace without it, however the polls fall
// against the frames.
TEST_F(ReplayedDraft, TheLockedInChampionsSetGoesOutOnceSoonAfterItsFrame) {
  struct Case {
    bool withStream;
    int64_t offset;  // ms
  };
  std::vector<Case> cases{{true, 0}};
  for (int64_t offset = 0; offset < 3000; offset += 250) cases.push_back({false, offset});
  for (const auto [withStream, offset] : cases) {
    SCOPED_TRACE(base::Sprintf("%s, started %s ms earlier", withStream ? "with the stream" : "polling alone", offset));
    sim_->ClearRequests();
    sim_->ClearFaults();
    sim_->SetChampSelectSession(std::nullopt);
    sentAt_.clear();
    game_ = {};
    streamTask_ = {};
    connection_.reset();
    replay(withStream, offset);
    const int64_t lockIn = lockInAt();
    ASSERT_GT(lockIn, 0);
    ASSERT_EQ(sentAt_.size(), 1u) << "one set, Ornn's, at his lock-in";
    EXPECT_EQ(sentAt_[0].second, ornnSet_);
    EXPECT_GE(sentAt_[0].first, lockIn) << "sent before the lock-in, for the champion declared";
    EXPECT_LE(sentAt_[0].first - lockIn, withStream ? 300 : 1500);
  }
}

}  // namespace
}  // namespace testing_worker
}  // namespace background
