/*
 * Plays, in virtual time, the surroundings vexo runs in: a game client with its HTTP answers and
 * event stream, a service of static files, a process listing and a console. Calls such as
 * StartClient and SetPhase change one shared state, which answer() reads for each request and
 * emit() sends to the subscribed links. Beside that state the world records what vexo has been
 * told and when, such as heard_, pickHeard_ and phasesTold_. Waiting goes through the scheduler,
 * so state read before a Sleep or Park may have changed after it.
 */
#include "sim/world.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <istream>
#include <optional>
#include <streambuf>

#include "base/base64.h"
#include "base/format.h"
#include "lolclient/events.h"
#include "simulator.h"

namespace sim {
namespace {

// A URL that begins so goes to the static service; any other has to begin with the client's
// current port prefix to be answered.
constexpr const char* staticHost = "http://static.sim/";

http::Response reply(int status, std::string body) {
  const char* reason = status == 200   ? "OK"
                       : status == 401 ? "Unauthorized"
                       : status == 404 ? "Not Found"
                       : status == 503 ? "Service Unavailable"
                                       : "Internal Server Error";
  return http::Response{status, base::Sprintf("%s %s", status, reason), std::move(body)};
}

// The message goes into the JSON as it is, so it must hold no quote or backslash.
std::string errorBody(int status, const std::string& message) {
  return base::Sprintf(R"({"errorCode":"RPC_ERROR","httpStatus":%s,"message":"%s"})", status, message);
}

// Both ends can come up. Each call moves the generator on, so a roll added or left out changes the
// later draws of the same generator, and with them the run a seed gives.
int roll(std::mt19937_64& rng, int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }

}  // namespace

// The console's input: lines the player typed, read as they come; a read
// with none waiting parks the console's task until the next line.
class World::InputBuffer : public std::streambuf {
 public:
  explicit InputBuffer(Scheduler& scheduler) : scheduler_(scheduler) {}
  void Type(std::string line) {
    // The line end is added here, so a typed line is never an empty piece, even when the player
    // types nothing; the empty piece is left to EndOnce.
    lines_.push_back(std::move(line) + "\n");
    wake();
  }
  // Lines already queued are still read first, because underflow looks at ended_ only once the
  // queue is empty.
  void End() {
    ended_ = true;
    wake();
  }
  // Looks at the front piece alone: an end of input waiting there is no line, and a line already
  // moved to current_ no longer counts.
  bool Pending() const { return !lines_.empty() && !lines_.front().empty(); }
  void EndOnce() {
    lines_.push_back("");  // an empty piece reads as one end of input
    wake();
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // The task's id is kept only while it is parked, so that wake() reaches a reader that really
    // waits. The queue is looked at again after each wake.
    while (lines_.empty() && !ended_) {
      reader_ = scheduler_.Self();
      scheduler_.Park();
      reader_.reset();
    }
    if (lines_.empty()) return traits_type::eof();
    // The get area set below points into current_, so the piece has to live in the member, and it
    // is replaced only when the whole of it has been read.
    current_ = std::move(lines_.front());
    lines_.pop_front();
    // The piece is already off the queue, so a reader that clears its stream's state goes on with
    // the next line.
    if (current_.empty()) return traits_type::eof();
    setg(current_.data(), current_.data(), current_.data() + current_.size());
    return traits_type::to_int_type(*gptr());
  }

 private:
  void wake() {
    if (reader_) scheduler_.Wake(*reader_);
  }

  Scheduler& scheduler_;
  std::optional<uint64_t> reader_;  // the task waiting for a line
  std::deque<std::string> lines_;
  bool ended_ = false;
  std::string current_;
};

class World::Http : public http::Client {
 public:
  explicit Http(World& world) : world_(world) {}
  base::Result<http::Response> Do(const http::Request& request) override {
    // The hook runs on both sides of the exchange, with false before and true after. answer()
    // sleeps in between, so other tasks may run between the two calls.
    if (world_.onExchange) world_.onExchange(request, false);
    auto answer = world_.answer(request);
    if (world_.onExchange) world_.onExchange(request, true);
    return answer;
  }

 private:
  World& world_;
};

// One connection of the client's stream: the world sends on it, vexo's
// stream task reads it.
struct World::Link {
  // The client start this link was opened under; compared with generation_ to leave out links to
  // an earlier one.
  int generation = 0;
  std::vector<std::string> topics;  // subscribed
  std::deque<std::string> queue;    // delivered, not read yet
  // A closed link can outlive its place in links_, as its Connection and the deliveries on their
  // way share it. They learn of the close from this flag.
  bool closed = false;
  bool stalled = false;  // the client sends nothing on it any more
  // The task parked in Receive, if one is; whoever queues a message or closes the link has to wake
  // it.
  std::optional<uint64_t> reader;
  Clock::time_point lastDue{};  // in order: nothing overtakes an event sent before
  bool Subscribed(const std::string& topic) const {
    return std::find(topics.begin(), topics.end(), topic) != topics.end();
  }
};

class World::Connection final : public lolclient::StreamConnection {
 public:
  Connection(World& world, std::shared_ptr<Link> link) : world_(world), link_(std::move(link)) {}
  base::Status Send(std::string_view message) override {
    // The time passes before closed is looked at, so a link closed during the send makes it fail.
    world_.scheduler_.Sleep(Duration(roll(world_.streams_, 1, 5)));
    if (link_->closed) return base::Fail("the connection is closed");
    // [5,"topic"]
    const size_t open = message.find('"');
    // The topic is what stands between the first two quotes: in [5,"abc"] they are at 3 and 7,
    // which gives 3 characters from position 4. A message of another form is accepted and
    // subscribes to nothing.
    const size_t close = open == std::string_view::npos ? open : message.find('"', open + 1);
    if (!message.starts_with("[5,") || close == std::string_view::npos) return {};
    link_->topics.emplace_back(message.substr(open + 1, close - open - 1));
    return {};
  }
  base::Result<std::string> Receive() override {
    while (link_->queue.empty() && !link_->closed) {
      link_->reader = world_.scheduler_.Self();
      world_.scheduler_.Park();
      link_->reader.reset();
    }
    // The close goes before the queue: messages delivered but not yet read are lost with the
    // connection.
    if (link_->closed) return base::Fail("the connection was closed");
    std::string message = std::move(link_->queue.front());
    link_->queue.pop_front();
    return message;
  }
  void Close() override {
    if (!link_->closed) world_.Note("vexo closes its connection to the client's stream");
    // StreamOpen has to be asked before closed is set, since this link may be the one that keeps
    // the stream open.
    if (world_.StreamOpen() && !link_->closed) world_.streamLastOpen_ = world_.scheduler_.Now();
    link_->closed = true;
    // Without the wake a task parked in Receive would go on waiting on a closed link.
    if (link_->reader) world_.scheduler_.Wake(*link_->reader);
  }

 private:
  World& world_;
  const std::shared_ptr<Link> link_;
};

// Each matter draws from its own generator, seeded with the seed and a constant of its own. An
// additional draw for the stream, say, does not shift the ports and delays that rng_ gives.
World::World(Scheduler& scheduler, uint64_t seed)
    : scheduler_(scheduler),
      rng_(seed),
      streams_(seed ^ 0x73747265616dULL),
      settingsFaults_(seed ^ 0x656d707479ULL),
      lineEnds_(seed ^ 0x63726c66ULL),
      relaunches_(seed ^ 0x72656c61756eULL),
      afterGameFailures_(seed ^ 0x61667465726eULL),
      launchSets_(seed ^ 0x6c61756e6368ULL),
      selects_(seed ^ 0x73656c656374ULL),
      defaultSettings_(simulator::DefaultInputSettings()),
      inputBuffer_(std::make_unique<InputBuffer>(scheduler)) {
  input_ = std::make_unique<std::istream>(inputBuffer_.get());
  crlfDay_ = lineEnds_() % 3 == 0;
  // A day's client writes champion select as the 2022 captures do, or as
  // those since 2025.
  select_.era = selects_() % 2 == 0 ? simulator::SelectEra::older : simulator::SelectEra::current;
  select_.puuid = "me";
  spells_ = *SpellsOf(defaultSettings_);
  // The history starts with the first bindings, so remember() can read its back without a test for
  // empty.
  history_.push_back(spells_);
  rapidjson::Document doc;
  doc.Parse(defaultSettings_.c_str());
  // spells_ holds "" for null, so the events that were null are listed here, and makeSettingsText
  // can write them as null again while they are unbound.
  for (const auto& m : doc["GameEvents"].GetObject()) {
    if (m.value.IsNull()) nulls_.emplace_back(m.name.GetString());
  }
}

World::~World() = default;

void World::Note(std::string text) { events_.push_back(Event{scheduler_.Now(), std::move(text)}); }

void World::remember() {
  // Compared with the latest entry alone: bindings that go from A to B and back to A give three
  // entries, and setting A twice in a row gives one.
  if (!SameSpells(history_.back(), spells_)) history_.push_back(spells_);
}

void World::SetLanguage(std::string locale, std::string championList) {
  locale_ = std::move(locale);
  championList_ = std::move(championList);
}

// Each start takes a new generation, port and token. Links and answers recorded under the
// generation before then no longer count as this client's.
void World::StartClient() {
  running_ = true;
  ++generation_;
  failuresGiven_ = 0;
  port_ = roll(rng_, 50000, 65000);
  token_ = base::Sprintf("t%s", std::uniform_int_distribution<uint64_t>()(rng_));
  const auto now = scheduler_.Now();
  // The three moments build on each other. With rolls of 2000, 10000 and 5000, connections are
  // refused until 2 s, other requests get 404 until 12 s, and the input settings get 404 until 17
  // s. About half of the starts have no such last wait.
  refuseUntil_ = now + Duration(roll(rng_, 0, 3000));
  notReadyUntil_ = refuseUntil_ + Duration(roll(rng_, 0, 30000));
  inputReadyAt_ = notReadyUntil_ + Duration(roll(rng_, 0, 1) ? roll(rng_, 0, 40000) : 0);
  lastSessionPoll_ = now;
  startedAt_ = now;
  streamServedSince_ = now;
  reachedAt_.reset();
  changedSinceTake_ = true;
  Note(base::Sprintf("client started on port %s", port_));
}

void World::StopClient() {
  running_ = false;
  stoppedAt_ = scheduler_.Now();
  // Asked before closeLinks, which empties links_ and would make the answer false each time.
  streamOpenAtStop_ = StreamOpen();
  closeLinks("the client closed");
  Note("client closed");
}

bool World::ClientReady() const {
  // inputReadyAt_ is never earlier than refuseUntil_ or notReadyUntil_, so the one comparison
  // covers all three stages of the start.
  return running_ && scheduler_.Now() >= inputReadyAt_ && scheduler_.Now() >= failUntil_;
}

void World::FailAnswersFor(Duration d) {
  // Sets a new end and does not add to the old one, so a shorter call made during a longer spell
  // cuts that spell short.
  failUntil_ = scheduler_.Now() + d;
  Note(
      base::Sprintf("the client answers errors for %s s", std::chrono::duration_cast<std::chrono::seconds>(d).count()));
}

// Setting the phase the client is already in does nothing: no event is sent and no flag is reset.
// Otherwise the state is brought up to date first and the events go out last, as their bodies are
// made from it.
void World::SetPhase(std::string phase) {
  if (phase == phase_) return;
  phase_ = std::move(phase);
  noDelegate_ = false;
  noSelectSession_ = false;
  // The pick stays the game's champion until the game is over.
  if (phase_ == "Lobby" || phase_ == "Matchmaking" || phase_ == "ReadyCheck" || phase_.empty()) locked_ = hover_ = 0;
  if (phase_ == "ChampSelect") {
    nextGame_ = true;
    selectLeftInSilence_ = false;
    beginSelect();
  }
  // After a game a client may reload its settings, and answer once with
  // none while it does.
  if ((phase_ == "WaitingForStats" || phase_ == "EndOfGame") && !emptyAnswerDrawn_) {
    emptyAnswerDrawn_ = true;
    // One chance in five, drawn once for each game: WaitingForStats followed by EndOfGame draws
    // only at the first, and the next champion select clears both flags.
    emptyAnswerDue_ = roll(settingsFaults_, 0, 4) == 0;
  }
  if (phase_ == "ChampSelect") emptyAnswerDue_ = emptyAnswerDrawn_ = false;
  // Launching the game, the session names the game before still: the
  // harshest a client could do.
  if (nextGame_ && phase_ != "ChampSelect" && phase_ != "Lobby" && phase_ != "Matchmaking" && phase_ != "ReadyCheck" &&
      phase_ != "GameStart" && phase_ != "FailedToLaunch" && !phase_.empty()) {
    // Cleared so that the id moves once for each champion select. Through ChampSelect, GameStart,
    // InProgress and EndOfGame it changes at InProgress alone.
    nextGame_ = false;
    gameId_ += 1117;  // other players' games between
  }
  if (phase_ == "ChampSelect") {
    changedSinceTake_ = true;
    // Zero stands for no champion, so the first pick told in this champion select counts as a
    // change.
    told_ = heard_ = 0;
    // What the stream told of the champion select before is not this one's
    // pick, though it may name the same champion.
    pickHeard_.reset();
    picksHeard_.clear();
  }
  Note("phase " + (phase_.empty() ? std::string("None") : phase_));
  // Keeps how vexo could learn of this change: whether it has had a session answer from this start
  // of the client, and, from the loop below, whether a subscribed link is open. A stalled link
  // counts as open here.
  phaseChange_ = PhaseChange{scheduler_.Now(), running_ && sessionGeneration_ == generation_, false, generation_};
  for (const auto& link : links_) {
    phaseChange_.streamUp |=
        !link->closed && link->generation == generation_ && link->Subscribed(std::string(lolclient::sessionTopic));
  }
  // While the client is closed the phase still changes, but nothing is sent.
  if (!running_) return;
  if (phase_.empty()) {
    emit(std::string(lolclient::sessionTopic), "Delete", "null");
  } else if (roll(streams_, 0, 99) == 0) {
    // Now and then one that does not read: ignored, and said once.
    emit(std::string(lolclient::sessionTopic), "Update", roll(streams_, 0, 1) ? R"({"gameData":{}})" : R"({"phase":)");
  } else {
    emit(std::string(lolclient::sessionTopic), "Update", sessionBody());
  }
  if (phase_ == "ChampSelect") emit(std::string(lolclient::champSelectTopic), "Create", selectBody());
  // The Delete goes out when champion select is left. selectDeleted_ keeps the phases that follow
  // from sending it again.
  if (phase_ != "ChampSelect" && !selectDeleted_) emit(std::string(lolclient::champSelectTopic), "Delete", "null");
  selectDeleted_ = phase_ != "ChampSelect";
}

std::string World::sessionBody() const {
  const SessionMade* made = sessionMade_ ? &*sessionMade_ : nullptr;
  // The body is made again only when something it is made from has changed. Whatever else
  // makeSessionBody comes to read has to join SessionMade and this comparison, or an old body
  // would be served.
  if (made == nullptr || made->phase != phase_ || made->locked != locked_ || made->gameId != gameId_ ||
      made->teams != teams_ || made->full != fullSessions_) {
    sessionMade_ = SessionMade{phase_, locked_, gameId_, teams_, fullSessions_, makeSessionBody()};
  }
  return sessionMade_->body;
}

std::string World::makeSessionBody() const {
  // The game's id from its start on, and the last one's until the next
  // champion select; none in champion select.
  const int64_t id = phase_ == "ChampSelect" ? 0 : gameId_;
  // As the real client: every section of the session present.
  if (fullSessions_) return simulator::SessionDocument(phase_, locked_, "me", teams_ && locked_ != 0, id);
  const bool inGame = !phase_.empty() && phase_ != "Lobby" && phase_ != "Matchmaking" && phase_ != "ReadyCheck" &&
                      phase_ != "ChampSelect";
  // The player is on either side of the map.
  const std::string me = base::Sprintf(R"(,{"puuid":"me","championId":%s})", locked_);
  // The side follows from the champion's number, with no draw: 238 puts the player in teamOne, 103
  // in teamTwo. The player's entry begins with a comma because it comes after the one already
  // there.
  const bool blue = locked_ % 2 == 0;
  const std::string teams = teams_ && inGame && locked_ != 0
                                ? base::Sprintf(R"(,"teamOne":[{"puuid":"ally","championId":266}%s],)"
                                                R"("teamTwo":[{"puuid":"foe","championId":238}%s])",
                                                blue ? me : "", blue ? "" : me)
                                : "";
  return base::Sprintf(R"({"gameData":{"gameId":%s,"queue":{"id":420}%s},"phase":"%s"})", id, teams, phase_);
}

base::Result<std::unique_ptr<lolclient::StreamConnection>> World::DialStream(const discovery::ClientInfo& info) {
  // The handshake takes a moment.
  scheduler_.Sleep(Duration(roll(streams_, 1, 30)));
  // Time and state are read after the handshake's sleep, in which the client may have closed or
  // started again.
  const auto now = scheduler_.Now();
  if (!running_ || now < refuseUntil_ || info.port != std::to_string(port_)) {
    return base::Fail("Couldn't connect to server");
  }
  if (info.authToken != token_) return base::Fail("the WebSocket handshake was answered 401");
  if (now < notReadyUntil_ || streamFault_ == StreamFault::absent || streamFault_ == StreamFault::refusing) {
    return base::Fail("the WebSocket handshake was answered 404");
  }
  auto link = std::make_shared<Link>();
  link->generation = generation_;
  // A connection made while the stream stalls opens as usual, but no event arrives on it.
  link->stalled = streamFault_ == StreamFault::stalled;
  // Only the world's list is tidied here; a Connection still holding a closed link keeps it alive.
  std::erase_if(links_, [](const auto& l) { return l->closed; });
  links_.push_back(link);
  ++dials_;
  Note("vexo opens a connection to the client's stream");
  return std::make_unique<Connection>(*this, std::move(link));
}

bool World::StreamOpen() const {
  // A link counts once it has subscribed to the session topic, not from the handshake on. A
  // stalled one counts too, which is where StreamLive differs.
  return std::any_of(links_.begin(), links_.end(), [&](const auto& link) {
    return !link->closed && link->generation == generation_ && link->Subscribed(std::string(lolclient::sessionTopic));
  });
}

bool World::StreamLive() const {
  return std::any_of(links_.begin(), links_.end(), [&](const auto& link) {
    return !link->closed && !link->stalled && link->generation == generation_ &&
           link->Subscribed(std::string(lolclient::sessionTopic));
  });
}

void World::SetStreamFault(StreamFault fault) {
  // Only a change from some fault to none starts the time of service anew; setting none twice
  // leaves it.
  if (fault == StreamFault::none && streamFault_ != StreamFault::none) streamServedSince_ = scheduler_.Now();
  streamFault_ = fault;
  if (fault == StreamFault::stalled) {
    // The mark stays on these links when the fault is lifted, so vexo gets events again only over
    // a new connection.
    for (auto& link : links_) link->stalled = true;
  }
  // Indexed by the value of the enum, so the texts have to stand in the order of its values.
  static const char* const names[] = {"works", "is absent", "refuses connections", "stalls"};
  Note(std::string("the client's stream ") + names[static_cast<int>(fault)]);
}

void World::DropStreams() {
  // The client itself goes on running, so vexo may dial again at once. The time of service counts
  // from the drop.
  streamServedSince_ = scheduler_.Now();
  closeLinks("the client drops its stream's connections");
}

void World::closeLinks(const std::string& why) {
  bool any = false;
  for (auto& link : links_) {
    any |= !link->closed;
    link->closed = true;
    // Wakes each parked reader so that its Receive ends with an error. The links stay alive
    // through their Connections after the list is cleared.
    if (link->reader) scheduler_.Wake(*link->reader);
  }
  links_.clear();
  if (any) Note(why);
}

// The last pick came over the stream, on a connection closed since. Telling the same champion
// again then counts as news in toldChanges_, though heard_ does not change.
bool World::forgotten() const { return heardByStream_ && pickHeard_ && pickHeard_->link->closed; }

int64_t World::HeardJustBefore() const {
  if (!heardByStream_ || picksHeard_.size() < 2 || scheduler_.Now() - heardChangeAt_ >= std::chrono::seconds(1)) {
    return 0;
  }
  // The champion heard before the present one, given only within a second of a change the stream
  // brought: after 103 and then 238 it is 103. Otherwise the answer is 0.
  return picksHeard_[picksHeard_.size() - 2];
}

void World::emit(const std::string& topic, const std::string& kind, const std::string& data) {
  const std::string uri =
      topic == lolclient::champSelectTopic ? "/lol-champ-select/v1/session" : "/lol-gameflow/v1/session";
  std::string message = base::Sprintf(R"([8,"%s",{"data":%s,"eventType":"%s","uri":"%s"}])", topic, data, kind, uri);
  // Now and then one that is no event, or no event vexo can read.
  const bool malformed = roll(streams_, 0, 199) == 0;
  if (malformed) {
    const std::string forms[] = {
        "{}",
        R"(["8","t",{}])",
        R"([8,"",{"data":{},"eventType":"Update"}])",
        base::Sprintf(R"([8,"%s",[]])", topic),
        base::Sprintf(R"([8,"%s",{"data":%s,"eventType":"Changed"}])", topic, data),
        base::Sprintf(R"([8,"%s",{"data":[],"eventType":"Update"}])", topic),
        base::Sprintf(R"([8,"%s",{"data":{"localPlayerCellId":4,"myTeam":[]},"eventType":"Update"}])", topic),
    };
    message = forms[roll(streams_, 0, std::size(forms) - 1)];
  }
  const bool pick = topic == lolclient::champSelectTopic && kind != "Delete" && !malformed;
  // A session that names no phase tells none.
  std::optional<std::string> phase;
  // The search takes in the quote that opens the value, so the cut-off body SetPhase sends now and
  // then, which ends right after the colon, tells no phase. A Delete tells the empty phase.
  if (topic == lolclient::sessionTopic && !malformed && (kind == "Delete" || data.find(R"("phase":")") != data.npos)) {
    phase = kind == "Delete" ? std::string() : phase_;
  }
  for (const auto& link : links_) {
    if (link->closed || link->stalled || !link->Subscribed(topic)) continue;
    // One draw settles the event's fate on this link: 0 to 9 lost, 10 to 129 late by 200 to 4000
    // ms, the rest within 20 ms, and 970 to 999 delivered twice.
    const int r = roll(streams_, 0, 999);
    if (r < 10) continue;  // lost
    // Most arrive within milliseconds; a lagging stream brings some seconds late.
    Duration delay = r < 130 ? Duration(roll(streams_, 200, 4000)) : Duration(roll(streams_, 1, 20));
    if (scheduler_.Now() < lagUntil_) delay = Duration(roll(streams_, 2000, 8000));
    // Strictly after the one before: of tasks due at the same moment, the
    // seed picks which runs first.
    const auto due = std::max(scheduler_.Now() + delay, link->lastDue + Duration(1));
    link->lastDue = due;
    const int copies = r >= 970 ? 2 : 1;
    // Champion and lock-in are copied now, because they may have changed by the time the event
    // arrives, and the event tells what held when it was sent.
    const int64_t champion = locked_;
    const uint64_t lockIn = lockIns_;
    // Spawned in group 0 and not in the caller's, so that killing the caller's group does not stop
    // events already on their way.
    scheduler_.SpawnIn(0, "stream", [this, link, message, due, copies, pick, champion, lockIn, phase] {
      // Rounded up, so that the delivery does not run before its due moment and upset the order
      // kept above.
      scheduler_.Sleep(std::chrono::ceil<Duration>(due - scheduler_.Now()));
      // The link may have closed or stalled during the sleep; the event is then lost.
      if (link->closed || link->stalled) return;
      for (int i = 0; i < copies; ++i) link->queue.push_back(message);
      if (link->reader) scheduler_.Wake(*link->reader);
      if (phase && link->generation == generation_ && running_ && onPhaseStreamed) onPhaseStreamed(*phase);
      if (pick && link->generation == generation_) {
        // Comes before pickHeard_ is replaced below, since forgotten() judges the connection of
        // the earlier telling.
        if (champion == heard_ && forgotten() && pickHeard_->link != link) ++toldChanges_;
        if (champion != heard_) {
          Note(base::Sprintf("the stream tells champion %s", champion));
          heardChangeAt_ = scheduler_.Now();
        }
        // Told again (the session changed around the player): vexo knew
        // it from the first time.
        if (!pickHeard_ || pickHeard_->link != link || pickHeard_->champion != champion ||
            pickHeard_->lockIn != lockIn) {
          pickHeard_ = PickHeard{scheduler_.Now(), link, champion, lockIn};
        }
        if (champion != heard_) {
          heardByStream_ = true;
          // Of the pick as it stands (an event lagging behind the next
          // lock-in tells an old one).
          if (onPickTold && champion == locked_) onPickTold();
        }
        // Last, because the tests above compare the champion with what was heard before this
        // event.
        hear(champion);
      }
    });
  }
}

void World::hear(int64_t champion) {
  // A champion told again is no change: after 0, hearing 103, 103 and 238 adds two entries and
  // counts two changes.
  if (champion == heard_) return;
  heard_ = champion;
  picksHeard_.push_back(champion);
  ++toldChanges_;
}

std::optional<Clock::time_point> World::PickHeardAt() const {
  // A time is given only if the pick told is still the one that stands, from the same lock-in, and
  // its connection is open, not stalled and of the running client. The same champion under a later
  // lock-in does not count.
  if (!pickHeard_ || pickHeard_->link->closed || pickHeard_->link->stalled || pickHeard_->champion != locked_ ||
      pickHeard_->lockIn != lockIns_ || pickHeard_->link->generation != generation_ || !running_) {
    return std::nullopt;
  }
  return pickHeard_->at;
}

void World::Rebind(const std::string& event, const std::string& text) {
  spells_[event] = text;
  remember();
  Note("player binds " + event + " to " + text);
}

void World::GiveBack(const Spells& before, const Spells& after) {
  std::string events;
  // Only events whose text differs between the two sets are put back. If `before` has "[q]" and
  // `after` "[x]", the event becomes "[q]" whatever it holds now; an event equal in both keeps its
  // present text.
  for (const auto& [event, text] : after) {
    const auto was = before.find(event);
    const std::string old = was == before.end() ? "" : was->second;
    if (text == old) continue;
    spells_[event] = old;
    events += " " + event + " '" + old + "'";
  }
  if (events.empty()) return;
  remember();
  Note("the game did not take the set sent as it launched: its end gives back the keys before it:" + events);
}

void World::ClearBindings() {
  // Events outside SpellEvents keep their texts.
  for (const auto& e : SpellEvents()) spells_[e] = "";
  ++bindingsResets_;
  remember();
  Note("the client's key bindings are reset: no key is bound");
}

void World::SetService(Service s) {
  service_ = s;
  Note(s == Service::up            ? "the service answers"
       : s == Service::down        ? "the service is down"
       : s == Service::unpublished ? "the service lists a version it does not serve yet"
                                   : "the service fails");
}

std::chrono::system_clock::time_point World::WallNow() const {
  // Virtual time counted from 56 years of 365 days after the clock's epoch. Steps of the clock
  // move this time alone, so sleeps and limits measured by the scheduler do not feel them.
  return std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 365 * 56) +
         (scheduler_.Now() - Clock::time_point{}) + clockStep_;
}

void World::StepClock(Duration d) {
  clockStep_ += d;
  Note(base::Sprintf("the clock steps %s s", d.count() / 1000));
}

void World::Type(std::string line) {
  Note("player types \"" + line + "\"");
  // Some days' consoles end a line with CR LF, as a Windows console does.
  if (crlfDay_) line += "\r";
  inputBuffer_->Type(std::move(line));
}

bool World::InputPending() const { return inputBuffer_->Pending(); }

void World::EndInput() {
  Note("the console's input is closed");
  inputBuffer_->End();
}

void World::TypeEndOfInput() {
  Note("player types an end of input");
  inputBuffer_->EndOnce();
}

std::istream& World::Input() { return *input_; }

base::Result<discovery::ProcessListing> World::Listing() {
  // errorRate_ is in thousandths: 10 fails about one call in a hundred. The roll stands first, so
  // it is drawn even while listings fail anyway, and later draws stay in step.
  if (roll(rng_, 0, 999) < errorRate_ || scheduler_.Now() < listingFailsUntil_) {
    ++listingFailures_;
    return base::Failf("ps exited with status 1");
  }
  discovery::ProcessListing listing;
  // Another process is listed first, so a closed client shows as a listing without it and not as
  // an empty text.
  listing.text = "/sbin/launchd\n";
  if (running_) {
    // The real client's command line always carries its language.
    listing.text +=
        base::Sprintf("LeagueClientUx --app-port=%s --remoting-auth-token=%s --locale=%s\n", port_, token_, locale_);
  }
  return listing;
}

std::unique_ptr<http::Client> World::NewHttp() { return std::make_unique<Http>(*this); }

std::string World::settingsText() const {
  // Made again only when the spells, the nulls or the defaults differ. These are all that
  // makeSettingsText reads, and anything it reads besides has to be compared here too.
  if (!settingsMade_ || settingsMade_->spells != spells_ || settingsMade_->nulls != nulls_ ||
      settingsMade_->defaults != defaultSettings_) {
    settingsMade_ = SettingsMade{spells_, nulls_, defaultSettings_, makeSettingsText()};
  }
  return settingsMade_->text;
}

std::string World::makeSettingsText() const {
  rapidjson::Document doc;
  // Starts from the default settings, so that their other sections stay as they are and only the
  // events are written over.
  doc.Parse(defaultSettings_.c_str());
  auto& events = doc["GameEvents"];
  for (const auto& [event, text] : spells_) {
    rapidjson::Value value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), doc.GetAllocator());
    // An unbound event goes out as null only if it was null in the first settings; any other goes
    // out as an empty text.
    if (text.empty() && std::find(nulls_.begin(), nulls_.end(), event) != nulls_.end()) value.SetNull();
    if (auto it = events.FindMember(event.c_str()); it != events.MemberEnd()) {
      // Assignment in RapidJSON moves the value, so `value` is not to be used after this.
      it->value = value;
    } else {
      events.AddMember(rapidjson::Value(event.c_str(), doc.GetAllocator()), value, doc.GetAllocator());
    }
  }
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> w(out);
  doc.Accept(w);
  return out.GetString();
}

// The checks follow a client as it comes up: refused, unauthorized, not ready, failing. Then the
// sound answer is prepared, and a drawn error may still take its place. What vexo has been told is
// recorded only after that, so an answer lost on the way does not count as told.
base::Result<http::Response> World::answer(const http::Request& request) {
  if (request.url.starts_with(staticHost) && onServiceAsked) onServiceAsked(request.url);
  // Every exchange takes a little time, in which other tasks may run.
  scheduler_.Sleep(Duration(roll(rng_, 1, 40)));
  const std::string& url = request.url;
  if (url.starts_with(staticHost)) {
    if (service_ == Service::down) return base::Fail("Couldn't connect to server");
    if (service_ == Service::errorPages) {
      switch (roll(rng_, 0, 3)) {
        case 0: return reply(503, "<html><body>503 Service Temporarily Unavailable</body></html>");
        case 1: return reply(200, "<html><body>Please log in to the network</body></html>");
        case 2: return reply(200, url.ends_with("versions.json") ? "[]" : "{}");
        // The versions as they are, and a list of no champion.
        default:
          return reply(200, url.ends_with("versions.json") ? R"(["15.15.1","15.14.1"])"
                                                           : R"({"type":"champion","version":"15.15.1","data":{}})");
      }
    }
    const std::string path = url.substr(std::string_view(staticHost).size());
    // As the real service: newest first, ending in the odd names of the
    // first years; a version may be listed before its files are served.
    if (path == "api/versions.json") {
      return reply(200, service_ == Service::unpublished
                            ? R"(["15.16.1","15.15.1","15.14.1","15.9.1","0.151.2","lolpatch_7.20","lolpatch_3.7"])"
                            : R"(["15.15.1","15.14.1","15.9.1","0.151.2","lolpatch_7.20","lolpatch_3.7"])");
    }
    if (path == "cdn/15.15.1/data/en_US/champion.json") return reply(200, simulator::DefaultChampionList());
    if (path.starts_with("cdn/15.16.1/")) {
      return reply(403, R"(<?xml version="1.0" encoding="UTF-8"?><Error><Code>AccessDenied</Code></Error>)");
    }
    return reply(404, "<html>not found</html>");
  }
  // Built after the sleep, so a request sent before the client closed or started on another port
  // finds nobody.
  const std::string prefix = base::Sprintf("https://127.0.0.1:%s/", port_);
  const auto now = scheduler_.Now();
  const bool ours = running_ && url.starts_with(prefix);
  // Counts the failure only if the request was meant for the running client. A template, because
  // it passes on connection errors and HTTP replies alike.
  auto failed = [&](auto result) {
    if (ours) ++failuresGiven_;
    return result;
  };
  // The first request to this client's port counts, even one that is then refused.
  if (ours && !reachedAt_) reachedAt_ = now;
  if (ours && request.method == "GET" && url == prefix + "lol-game-settings/v1/input-settings") lastBindingsAsk_ = now;
  if (!ours || now < refuseUntil_) {
    return failed(base::Fail("Couldn't connect to server"));
  }
  bool authorized = false;
  for (const auto& [name, value] : request.headers) {
    authorized |= name == "Authorization" && value == "Basic " + base::Base64Encode("riot:" + token_);
  }
  if (!authorized) return failed(reply(401, errorBody(401, "Unauthorized")));
  if (now < notReadyUntil_) return failed(reply(404, errorBody(404, "Resource not found.")));
  if (now < failUntil_) {
    // As the real capture: an RPC error of the client's own services.
    const int status = roll(rng_, 0, 1) ? 500 : 503;
    return failed(reply(status, base::Sprintf(R"({"errorCode":"RPC_ERROR","httpStatus":%s,"implementationDetails":{},)"
                                              R"("message":"Error response for %s /%s: Received status Error: %s"})",
                                              status, request.method, url.substr(prefix.size()),
                                              status == 500 ? "INTERNAL_ERROR" : "SERVICE_UNAVAILABLE")));
  }
  const std::string path = url.substr(prefix.size());
  const bool settings = path == "lol-game-settings/v1/input-settings";
  // Holds for reading and for setting alike, while the client's other paths already answer.
  if (settings && now < inputReadyAt_) return failed(reply(404, errorBody(404, "Resource not found.")));
  if (request.method == "GET" && path == "lol-gameflow/v1/session") lastSessionPoll_ = now;

  // The answer a sound client gives.
  std::optional<http::Response> good;
  std::optional<Spells> answered;  // the bindings it tells, if it tells them
  const bool inGame = !phase_.empty() && phase_ != "Lobby" && phase_ != "Matchmaking" && phase_ != "ReadyCheck" &&
                      phase_ != "ChampSelect";
  if (request.method == "GET" && path == "lol-gameflow/v1/session") {
    if (phase_.empty()) {
      good = reply(404, errorBody(404, "No gameflow session exists."));
    } else {
      good = reply(200, sessionBody());
    }
  } else if (request.method == "GET" && path == "lol-champ-select/v1/current-champion") {
    // One who only watches has no delegate on a client since 2025, and
    // none locked in on the older.
    const bool none =
        phase_ != "ChampSelect" || noDelegate_ || (Watching() && select_.era == simulator::SelectEra::current);
    // Before a champion is locked in, the answer is 200 with the body 0.
    good = none ? reply(404, simulator::NoActiveDelegateBody()) : reply(200, std::to_string(locked_));
  } else if (request.method == "GET" && path == "lol-champ-select/v1/session") {
    // A session without the player's cell is as good as none: the client
    // answers so while its session is still being made.
    good = phase_ != "ChampSelect" ? reply(404, simulator::NoActiveDelegateBody())
           : noSelectSession_
               ? (locked_ % 3 == 0 ? reply(200, R"({"localPlayerCellId":-1,"myTeam":[],"timer":{"phase":""}})")
                                   : reply(404, simulator::NoActiveDelegateBody()))
               : reply(200, selectBody());
  } else if (request.method == "GET" && path == "lol-game-data/assets/v1/champion-summary.json" &&
             !championList_.empty()) {
    // While championList_ is empty this path is not taken, and the request ends at the last 404.
    good = reply(200, championList_);
  } else if (request.method == "GET" && path == "lol-lobby/v2/lobby") {
    // The lobby stays from the lobby until the game launches: a queue
    // that picks in champion select, its slots empty.
    std::string slots;
    const char* const positions[] = {"MIDDLE", "BOTTOM", "TOP"};
    for (size_t i = 0; i < lobbyPicks_.size(); ++i) {
      slots += base::Sprintf(R"(%s{"championId":%s,"perks":"{}","positionPreference":"%s","skinId":0,)"
                             R"("spell1":4,"spell2":14})",
                             i ? "," : "", lobbyPicks_[i], positions[i % 3]);
    }
    // Whether lobbyPicks_ holds any champion decides mode, queue and slot flag together, so that
    // they do not contradict each other.
    good =
        phase_ == "Lobby" || phase_ == "Matchmaking" || phase_ == "ReadyCheck" || phase_ == "ChampSelect"
            ? reply(200, base::Sprintf(R"({"gameConfig":{"gameMode":"%s","queueId":%s,)"
                                       R"("showQuickPlaySlotSelection":%s},)"
                                       R"("localMember":{"playerSlots":[%s],"puuid":"me"}})",
                                       lobbyPicks_.empty() ? "CLASSIC" : "SWIFTPLAY", lobbyPicks_.empty() ? 420 : 480,
                                       lobbyPicks_.empty() ? "false" : "true", slots))
            : reply(404, errorBody(404, "LOBBY_NOT_FOUND"));
  } else if (request.method == "GET" && path == "lol-summoner/v1/current-summoner") {
    good = reply(200, R"({"displayName":"Player","puuid":"me","summonerId":1})");
  } else if (settings && request.method == "GET" && emptyAnswerDue_) {
    // Not the player's bindings: counted among the client's failures.
    emptyAnswerDue_ = false;
    Note("the client answers its input settings with no event at all");
    return failed(reply(200, R"({"GameEvents":{}})"));
  } else if (settings && request.method == "GET") {
    good = reply(200, settingsText());
    // Copied before onBindingsRead runs, so onBindingsAnswered gets the bindings that stand in the
    // text, whatever that hook does. The first hook runs even if the answer is then lost; the
    // second only when it gets through.
    answered = spells_;
    if (onBindingsRead) onBindingsRead();
  }
  auto take = [&](bool lost) {
    const auto body = SpellsOf(request.body ? *request.body : "");
    if (!body) return reply(400, errorBody(400, "bad body"));
    Spells set = spells_;
    // Events the body does not name keep their present texts. A body that is no JSON object has
    // been refused above with nothing changed.
    for (const auto& [event, text] : *body) set[event] = text;
    // Made before spells_ is replaced, so it holds both the set as sent and the bindings it found.
    const Sent sent{locked_, *body, spells_, lost};
    if (onTake) onTake(sent);
    changedSinceTake_ = false;
    // True if vexo was told something new of the pick since the last set taken, and the stream's
    // latest change is less than a second old. The count is stored below for the next set to
    // compare with.
    heardJustBeforeTake_ =
        toldChanges_ != toldChangesAtTake_ && scheduler_.Now() - heardChangeAt_ < std::chrono::seconds(1);
    toldChangesAtTake_ = toldChanges_;
    lastTakeLost_ = lost;
    spells_ = set;
    remember();
    Note(base::Sprintf("client takes a set (spell 1 on %s)%s", spells_["evtCastSpell1"],
                       lost ? ", its answer lost" : ""));
    return reply(200, "");
  };

  // Drawn for each request that gets this far, in thousandths as in Listing.
  if (roll(rng_, 0, 999) < errorRate_) {
    switch (roll(rng_, 0, 6)) {
      case 0: return failed(reply(500, errorBody(500, "Internal error")));
      case 1: return failed(reply(503, errorBody(503, "Service Unavailable")));
      case 2: return failed(reply(401, errorBody(401, "Unauthorized")));
      case 3:  // real clients have also answered "Invalid function" until restarted
        return failed(reply(404, errorBody(404, roll(rng_, 0, 1) ? "Resource not found." : "Invalid function")));
      case 4:
        // A hang: vexo's time limit ends the exchange. A set may have
        // arrived all the same.
        if (settings && request.method == "PATCH" && roll(rng_, 0, 1)) (void)take(true);
        {
          // A set taken above is in force before this wait begins, so other tasks see it while
          // vexo still waits and then gets only a timeout.
          const auto limit = request.timeLimit.value_or(http::exchangeTimeLimit);
          scheduler_.Sleep(limit);
          return failed(base::Failf("Operation timed out after %s milliseconds", limit.count()));
        }
      case 5: return failed(base::Fail("Couldn't connect to server"));
      default:
        // Half of a JSON object lacks its closing brace, so vexo gets status 200 with a body it
        // cannot parse. An answer of another form gives the plain 500 below.
        if (good && good->status == 200 && good->body.starts_with("{")) {
          const std::string body = good->body.substr(0, good->body.size() / 2);
          return failed(reply(200, roll(rng_, 0, 1) ? body : "<html><body>Internal error</body></html>"));
        }
        return failed(reply(500, errorBody(500, "Internal error")));
    }
  }
  // A session without the player's cell tells nothing.
  const bool tells =
      path == "lol-champ-select/v1/current-champion" || (path == "lol-champ-select/v1/session" && !noSelectSession_);
  if (good && good->status == 200 && tells) {
    // Has to come before heardByStream_ is cleared, as forgotten() reads it.
    if (locked_ == heard_ && forgotten()) ++toldChanges_;
    told_ = locked_;
    hear(locked_);
    // From here HeardJustBefore gives 0 until the stream tells another champion.
    heardByStream_ = false;  // read by vexo itself
  }
  // As the game launches, its teams tell the champion played: news of
  // the pick as any other answer is.
  if (good && good->status == 200 && path == "lol-gameflow/v1/session" && teams_ && phase_ == "GameStart" &&
      locked_ != 0) {
    if (locked_ == heard_ && forgotten()) ++toldChanges_;
    hear(locked_);
    heardByStream_ = false;
  }
  if (good && good->status == 200 && path == "lol-gameflow/v1/session" && teams_ && inGame && locked_ != 0) {
    // The count of answers with teams starts again with each start of the client.
    if (teamsGeneration_ != generation_) teamsTold_ = 0;
    teamsGeneration_ = generation_;
    ++teamsTold_;
  }
  if (good && path == "lol-gameflow/v1/session") {
    // A 404 for no session counts as well; SetPhase reads this to know whether vexo has had an
    // answer from this client.
    sessionGeneration_ = generation_;
    const std::string told = good->status == 200 ? phase_ : "";
    // vexo takes a minute's silence for one that may hide a champion
    // select; a few seconds either side are its own reckoning of it.
    const bool game = told == "GameStart" || told == "FailedToLaunch" || told == "InProgress" || told == "Reconnect" ||
                      told == "WaitingForStats" || told == "PreEndOfGame" || told == "EndOfGame" ||
                      told == "TerminatedInError";
    // If ChampSelect was told at 100 s and InProgress is told at 160 s, with no answer between,
    // the silence of 60 s sets the flag; at 130 s it would not. sessionAnsweredAt_ is renewed only
    // after this test, which needs the old value.
    if (game && !phasesTold_.empty() && phasesTold_.back() == "ChampSelect" &&
        scheduler_.Now() - sessionAnsweredAt_ >= std::chrono::seconds(50)) {
      selectLeftInSilence_ = true;
    }
    sessionAnsweredAt_ = scheduler_.Now();
    // Keeps changes only, so a phase polled many times stands once and phaseToldAt_ is the moment
    // it was first told.
    if (phasesTold_.empty() || phasesTold_.back() != told) {
      phasesTold_.push_back(told);
      phaseToldAt_ = scheduler_.Now();
    }
  }
  if (answered && onBindingsAnswered) onBindingsAnswered(*answered);
  if (good && path == "lol-game-data/assets/v1/champion-summary.json") {
    listServed_ = ListServed{generation_, scheduler_.Now()};
  }
  if (good) return *good;
  // No PATCH sets `good`, so a set reaches this point unless a drawn error ended the exchange
  // above.
  if (settings && request.method == "PATCH") return take(false);
  return reply(404, errorBody(404, "Resource not found."));
}

}  // namespace sim
