// The client stand-in for test binaries that cannot run one themselves (the
// Windows tests under Wine): a simulator started natively with --control,
// named by VEXO_TEST_SIMULATOR="PORT TOKEN CONTROL_URL", driven over its
// control interface. Start() resets it and gives nullptr when it is not
// named, so that the tests that need it skip.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>
#include <sstream>

#include "http/http.h"
#include "simulator.h"

namespace simulator {
namespace {

// Setters turn their arguments into a request body for the control interface and drop the outcome,
// so a failed call shows only in what the test sees later; getters fall back to an empty or zero
// value. The port, token and locale are held here, which lets the command line be built without a
// call. Other state lives in the simulator process and is shared by all objects that drive it.
class RemoteClientSimulator final : public ClientSimulator {
 public:
  RemoteClientSimulator(int port, std::string token, std::string control)
      : port_(port),
        token_(std::move(token)),
        control_(std::move(control)),
        http_(http::NewClient({http::exchangeTimeLimit, http::Verify::on})) {}

  // True only when the control answered with status 200, which Start uses to find out whether the
  // simulator is there at all.
  bool reset() { return call("POST", "reset").has_value(); }
  // The control's reset leaves the lobby the simulator process starts in;
  // a simulator of the test's own starts with no session.
  void Reset() override {
    // The order matters: clearing the phase first would be undone by the reset, which ends in the
    // lobby.
    reset();
    SetPhase(std::nullopt);
  }

  int Port() const override { return port_; }
  const std::string& Token() const override { return token_; }
  // With port 5000 and token abc this gives "LeagueClientUx.exe --app-port=5000
  // --remoting-auth-token=abc --locale=en_US"; when the locale is not on the command line, the
  // text ends after the token.
  std::string CommandLine() const override {
    return "LeagueClientUx.exe --app-port=" + std::to_string(port_) + " --remoting-auth-token=" + token_ +
           (localeOnCommandLine_ ? " --locale=" + locale_ : std::string());
  }
  void SetLocale(const std::string& locale, bool onCommandLine) override {
    locale_ = locale;
    localeOnCommandLine_ = onCommandLine;
    // The added word tells the control that the locale is not on the command line: "zh_CN" when it
    // is, "zh_CN asked" when it is not.
    call("POST", "locale", onCommandLine ? locale : locale + " asked");
  }
  // No session travels as the word null, since the body is plain text.
  void SetPhase(std::optional<std::string> phase) override { call("POST", "phase", phase.value_or("null")); }
  void SetLockedChampion(int64_t champion) override { call("POST", "champion", std::to_string(champion)); }
  void SetHover(int64_t champion) override { call("POST", "hover", std::to_string(champion)); }
  void SetGameId(int64_t id) override { call("POST", "game", std::to_string(id)); }
  void SetLobby(int64_t queueId, std::vector<LobbyPick> picks) override {
    std::string body = std::to_string(queueId);
    // Queue 480 with champion 103 in MIDDLE and 1 in BOTTOM is sent as "480 103:MIDDLE 1:BOTTOM";
    // without picks the body is the queue alone.
    for (const auto& pick : picks) body += " " + std::to_string(pick.champion) + ":" + pick.position;
    call("POST", "lobby", body);
  }
  void SetGivenChampion(int64_t champion, std::string position) override {
    call("POST", "given", std::to_string(champion) + " " + position);
  }
  void SetChampSelectSession(std::optional<std::string> session) override {
    // No session and an empty one send the same empty body.
    call("POST", "champ-select-session", session.value_or(""));
  }
  void SetInputSettings(std::string document) override { call("POST", "input-settings", document); }
  std::string InputSettings() const override { return call("GET", "input-settings").value_or(""); }
  void SetGameEvent(const std::string& event, const std::string& binding) override {
    call("POST", "game-event", event + "\n" + binding);
  }
  void SetFault(const std::string& method, const std::string& path, Fault fault, int times) override {
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> w(out);
    w.StartObject();
    w.Key("method");
    w.String(method.c_str());
    w.Key("path");
    w.String(path.c_str());
    w.Key("kind");
    w.String(FaultKindName(fault.kind));
    w.Key("status");
    w.Int(fault.status);
    w.Key("body");
    // The length is passed so that a zero byte in the fault's body does not cut it short; the
    // writer escapes it, which keeps the C string sent below whole.
    w.String(fault.body.c_str(), static_cast<rapidjson::SizeType>(fault.body.size()));
    w.Key("hangMs");
    w.Int64(fault.hang.count());
    w.Key("times");
    w.Int(times);
    w.EndObject();
    call("POST", "fault", out.GetString());
  }
  void ClearFaults() override { call("POST", "clear-faults"); }
  std::vector<RecordedRequest> RequestsSince(size_t first) const override {
    std::vector<RecordedRequest> out;
    const auto text = call("GET", "requests?first=" + std::to_string(first));
    rapidjson::Document d;
    // A failed call, text that does not parse and a document that is no array all give an empty
    // list, which a test cannot tell from no requests.
    if (!text || d.Parse(text->c_str()).HasParseError() || !d.IsArray()) return out;
    for (const auto& r : d.GetArray()) {
      RecordedRequest rec;
      // Each entry needs all four members, as rapidjson asserts on a missing one.
      rec.method = r["method"].GetString();
      rec.path = r["path"].GetString();
      rec.body.assign(r["body"].GetString(), r["body"].GetStringLength());
      // Headers come as an array of pairs, name first and value second.
      for (const auto& h : r["headers"].GetArray()) rec.headers.emplace(h[0].GetString(), h[1].GetString());
      out.push_back(std::move(rec));
    }
    return out;
  }
  void ClearRequests() override { call("POST", "clear-requests"); }
  void SetStreamMode(StreamMode mode) override {
    // Indexed by the mode's numeric value, so the words must stay in the order in which StreamMode
    // declares its values, and a new mode needs its word here.
    static constexpr const char* names[] = {"on", "off", "stalled", "twice"};
    call("POST", "stream", names[static_cast<int>(mode)]);
  }
  // Shares the endpoint of the modes, but names a single action instead of one of the four modes.
  void DropStreams() override { call("POST", "stream", "drop"); }
  // A failed call reads as 0, like a client without subscriptions, so a test that polls for a
  // count simply goes on waiting.
  int Subscribed() const override { return std::atoi(call("GET", "subscribed").value_or("0").c_str()); }
  int Handshakes() const override { return std::atoi(call("GET", "handshakes").value_or("0").c_str()); }
  // The process was started outside this binary and has to outlive the object, because later tests
  // reset it and use it again.
  void Stop() override {}

 private:
  // Gives the answer's body for status 200 and nothing for a request that cannot be built, a
  // failed exchange or another status. The command is appended to the control's URL as it stands,
  // so that URL must end in a slash.
  std::optional<std::string> call(const char* method, const std::string& what,
                                  std::optional<std::string> body = std::nullopt) const {
    // A POST without an argument, such as reset, still goes out with an empty body instead of
    // none.
    if (std::string(method) == "POST" && !body) body = "";
    auto request = http::NewRequest(method, control_ + what, std::move(body));
    if (!request) return std::nullopt;
    auto response = http_->Do(*request);
    if (!response || response->status != 200) return std::nullopt;
    return std::move(response->body);
  }

  const int port_;
  const std::string token_;
  // These two defaults match the values Start compares the options with; it makes no locale call
  // when they agree, so the three places must change together.
  std::string locale_ = "en_US";
  bool localeOnCommandLine_ = true;
  const std::string control_;
  const std::unique_ptr<http::Client> http_;
};

}  // namespace

std::unique_ptr<ClientSimulator> ClientSimulator::Start(const Options& options) {
  const char* named = std::getenv("VEXO_TEST_SIMULATOR");
  if (named == nullptr) return nullptr;
  std::istringstream words(named);
  int port = 0;
  std::string token, control;
  // Splits at white space; fewer than three words or a port that is no number counts as no
  // simulator, and the tests skip.
  if (!(words >> port >> token >> control)) return nullptr;
  auto sim = std::make_unique<RemoteClientSimulator>(port, token, control);
  // Serves as the check that the control can be reached, too. Each Start drives the same process,
  // so a second one clears what the first object had set up.
  if (!sim->reset()) return nullptr;
  if (options.locale != "en_US" || !options.localeOnCommandLine)
    sim->SetLocale(options.locale, options.localeOnCommandLine);
  return sim;
}

}  // namespace simulator
