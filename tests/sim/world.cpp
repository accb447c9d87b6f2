#include "sim/world.h"

#include <istream>
#include <optional>
#include <streambuf>

#include "base/base64.h"
#include "base/format.h"
#include "json/json.h"
#include "simulator.h"

namespace sim {
namespace {

constexpr const char* staticHost = "http://static.sim/";

http::Response answer(int status, std::string body) {
  const char* reason = status == 200   ? "OK"
                       : status == 401 ? "Unauthorized"
                       : status == 404 ? "Not Found"
                       : status == 503 ? "Service Unavailable"
                                       : "Internal Server Error";
  return http::Response{status, base::Sprintf("%s %s", status, reason), std::move(body)};
}

std::string errorBody(int status, const std::string& message) {
  return base::Sprintf(R"({"errorCode":"RPC_ERROR","httpStatus":%s,"message":"%s"})", status, message);
}

}  // namespace

// The console's input: lines the player typed, read as they come; a read
// with none waiting waits in virtual time.
class World::InputBuffer : public std::streambuf {
 public:
  explicit InputBuffer(Scheduler& scheduler) : scheduler_(scheduler) {}
  void Type(std::string line) {
    lines_.push_back(std::move(line) + "\n");
    wake();
  }
  void End() {
    ended_ = true;
    wake();
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    while (lines_.empty() && !ended_) {
      reader_ = scheduler_.Self();
      scheduler_.Park();
      reader_.reset();
    }
    if (lines_.empty()) return traits_type::eof();
    current_ = std::move(lines_.front());
    lines_.pop_front();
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
  base::Result<http::Response> Do(const http::Request& request) override { return world_.Answer(request); }

 private:
  World& world_;
};

World::World(Scheduler& scheduler, uint64_t seed)
    : scheduler_(scheduler), rng_(seed), inputBuffer_(std::make_unique<InputBuffer>(scheduler)) {
  input_ = std::make_unique<std::istream>(inputBuffer_.get());
  (void)json::Decode(simulator::DefaultInputSettings(), bindings_, json::Trailing::ignore);
  history_.push_back(bindings_);
}

World::~World() = default;

void World::Note(std::string text) { events_.push_back(Event{scheduler_.Now(), std::move(text)}); }

void World::StartClient() {
  running_ = true;
  port_ = std::uniform_int_distribution<int>(50000, 65000)(rng_);
  token_ = base::Sprintf("t%s", std::uniform_int_distribution<uint64_t>()(rng_));
  const auto now = scheduler_.Now();
  refuseUntil_ = now + Duration(std::uniform_int_distribution<int>(0, 3000)(rng_));
  notReadyUntil_ = refuseUntil_ + Duration(std::uniform_int_distribution<int>(0, 30000)(rng_));
  changedSinceTake_ = true;
  Note(base::Sprintf("client started on port %s", port_));
}

void World::StopClient() {
  running_ = false;
  Note("client closed");
}

void World::SetPhase(std::string phase) {
  if (phase == phase_) return;
  phase_ = std::move(phase);
  if (phase_ != "ChampSelect") locked_ = 0;
  if (phase_ == "ChampSelect") changedSinceTake_ = true;
  Note("phase " + (phase_.empty() ? std::string("None") : phase_));
}

void World::LockIn(int64_t champion) {
  if (champion != locked_) changedSinceTake_ = true;
  locked_ = champion;
  Note(base::Sprintf("champion %s locked in", champion));
}

void World::Rebind(const std::string& key) {
  bindings_.GameEvents.Cast1 = keybindings::Binding({key});
  history_.push_back(bindings_);
  Note("player binds spell 1 to " + key);
}

void World::Type(std::string line) {
  Note("player types \"" + line + "\"");
  inputBuffer_->Type(std::move(line));
}

void World::EndInput() { inputBuffer_->End(); }

std::istream& World::Input() { return *input_; }

base::Result<discovery::ProcessListing> World::Listing() const {
  discovery::ProcessListing listing;
  listing.text = "/sbin/launchd\n";
  if (running_) {
    listing.text += base::Sprintf("LeagueClientUx --app-port=%s --remoting-auth-token=%s\n", port_, token_);
  }
  return listing;
}

std::unique_ptr<http::Client> World::NewHttp() { return std::make_unique<Http>(*this); }

base::Result<http::Response> World::Answer(const http::Request& request) {
  // Every exchange takes a little time, in which other tasks may run.
  scheduler_.Sleep(Duration(std::uniform_int_distribution<int>(1, 40)(rng_)));
  const std::string& url = request.url;
  if (url.starts_with(staticHost)) {
    if (!staticUp_) return base::Failf("%s %s: Couldn't connect to server", request.method, url);
    const std::string path = url.substr(std::string_view(staticHost).size());
    if (path == "api/versions.json") return answer(200, R"(["15.15.1","15.14.1"])");
    if (path == "cdn/15.15.1/data/en_US/champion.json") return answer(200, simulator::DefaultChampionList());
    return answer(404, "{}");
  }
  const std::string prefix = base::Sprintf("https://127.0.0.1:%s/", port_);
  const auto now = scheduler_.Now();
  if (!running_ || !url.starts_with(prefix) || now < refuseUntil_) {
    return base::Failf("%s %s: Couldn't connect to server", request.method, url);
  }
  bool authorized = false;
  for (const auto& [name, value] : request.headers) {
    authorized |= name == "Authorization" && value == "Basic " + base::Base64Encode("riot:" + token_);
  }
  if (!authorized) return answer(401, errorBody(401, "Unauthorized"));
  if (now < notReadyUntil_) return answer(404, errorBody(404, "Resource not found."));
  if (std::uniform_int_distribution<int>(0, 999)(rng_) < errorRate_) {
    return std::uniform_int_distribution<int>(0, 1)(rng_) ? answer(500, errorBody(500, "Internal error"))
                                                          : answer(503, errorBody(503, "Service Unavailable"));
  }
  const std::string path = url.substr(prefix.size());
  if (request.method == "GET" && path == "lol-gameflow/v1/session") {
    if (phase_.empty()) return answer(404, errorBody(404, "No gameflow session exists."));
    return answer(200, base::Sprintf(R"({"phase":"%s"})", phase_));
  }
  if (request.method == "GET" && path == "lol-champ-select/v1/current-champion") {
    if (phase_ != "ChampSelect") return answer(404, errorBody(404, "No active delegate"));
    return answer(200, std::to_string(locked_));
  }
  if (path == "lol-game-settings/v1/input-settings") {
    if (request.method == "GET") return answer(200, *json::Encode(bindings_));
    if (request.method == "PATCH" && request.body) {
      keybindings::KeyBindings set;
      if (!json::Decode(*request.body, set, json::Trailing::forbid)) return answer(400, errorBody(400, "bad body"));
      sent_.push_back(Sent{now, locked_, set});
      if (onTake) onTake(sent_.back());
      changedSinceTake_ = false;
      bindings_ = set;
      history_.push_back(bindings_);
      Note(base::Sprintf("client takes a set (spell 1 on %s)", set.GameEvents.Cast1.Keys().empty()
                                                                   ? std::string("nothing")
                                                                   : set.GameEvents.Cast1.Keys()[0]));
      return answer(200, "");
    }
  }
  return answer(404, errorBody(404, "Resource not found."));
}

}  // namespace sim
