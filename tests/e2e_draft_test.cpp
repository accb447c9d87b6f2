// A whole real champion select replayed against the program: a normal
// draft of 2025 in which the player declares Ornn before their turn (their
// pick action and intent name him, not completed), locks him in, and the
// intent lingers a few events more, allies hovering and picking around
// them. The client stand-in serves each captured session in turn and tells
// it on its stream.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <set>

#include "e2e_program.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

struct Frame {
  std::chrono::milliseconds at;  // into the capture's day
  std::string session;
  bool lockIn = false;  // the player's pick completed
};

// "2025-12-08T13:28:40.8730000+11:00": the time of day.
std::chrono::milliseconds timeOfDay(const std::string& stamp) {
  const auto t = stamp.find('T');
  if (t == std::string::npos || stamp.size() < t + 13) return {};
  const auto num = [&](size_t at, size_t len) { return std::stoll(stamp.substr(at, len)); };
  return std::chrono::milliseconds(((num(t + 1, 2) * 60 + num(t + 4, 2)) * 60 + num(t + 7, 2)) * 1000 + num(t + 10, 3));
}

// The capture's champion-select sessions, each with its time; the
// recorder's own end marker (an entry without a frame) left out. Every
// champion they name goes into `named`.
std::vector<Frame> framesOf(const std::string& text, std::set<int64_t>& named) {
  std::vector<Frame> frames;
  rapidjson::Document doc;
  doc.Parse(text.c_str(), text.size());
  if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("events") || !doc["events"].IsArray()) return frames;
  const auto champion = [&](const rapidjson::Value& v, const char* key) {
    if (v.IsObject() && v.HasMember(key) && v[key].IsInt64() && v[key].GetInt64() > 0) named.insert(v[key].GetInt64());
  };
  for (const auto& e : doc["events"].GetArray()) {
    if (!e.IsObject() || !e.HasMember("timestamp") || !e.HasMember("rawData")) continue;
    const auto& raw = e["rawData"];
    if (!raw.IsArray() || raw.Size() != 3 || !raw[2].IsObject() || !raw[2].HasMember("data")) continue;
    const auto& data = raw[2]["data"];
    if (!data.IsObject()) continue;
    for (const char* team : {"myTeam", "theirTeam"}) {
      if (!data.HasMember(team) || !data[team].IsArray()) continue;
      for (const auto& cell : data[team].GetArray()) {
        champion(cell, "championId");
        champion(cell, "championPickIntent");
      }
    }
    const int64_t me = data.HasMember("localPlayerCellId") && data["localPlayerCellId"].IsInt64()
                           ? data["localPlayerCellId"].GetInt64()
                           : -1;
    bool locked = false;
    if (data.HasMember("actions") && data["actions"].IsArray()) {
      for (const auto& turn : data["actions"].GetArray()) {
        if (!turn.IsArray()) continue;
        for (const auto& a : turn.GetArray()) {
          champion(a, "championId");
          locked |= a.IsObject() && a.HasMember("actorCellId") && a["actorCellId"].IsInt64() &&
                    a["actorCellId"].GetInt64() == me && a.HasMember("type") && a["type"].IsString() &&
                    std::string(a["type"].GetString()) == "pick" && a.HasMember("completed") &&
                    a["completed"].IsBool() && a["completed"].GetBool();
        }
      }
    }
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> w(out);
    data.Accept(w);
    frames.push_back({timeOfDay(e["timestamp"].GetString()), out.GetString(),
                      locked && (frames.empty() || !frames.back().lockIn) &&
                          !std::any_of(frames.begin(), frames.end(), [](const Frame& f) { return f.lockIn; })});
  }
  return frames;
}

// Names of letters for the capture's champions: "Champ" and the number's
// digits as a to j; Ornn for 516.
std::string nameOf(int64_t id) {
  if (id == 516) return "Ornn";
  std::string name = "Champ";
  for (char d : std::to_string(id)) name += static_cast<char>('a' + (d - '0'));
  return name;
}

// Every champion the capture names has a set of its own, so that a set of
// anyone but the player's lock-in would show; only Ornn's goes out, once,
// at his lock-in (none while he is only declared), told by the stream.
TEST_F(Program, TheDraftOf2025ReplayedGetsExactlyTheLockedChampionsSet) {
  const auto text = testing_support::RealFixture("lcu-ws-capture-champselect-draft-2025b.json");
  if (!text) GTEST_SKIP() << testing_support::NoRealFixture("lcu-ws-capture-champselect-draft-2025b.json");
  std::set<int64_t> named;
  const auto frames = framesOf(*text, named);
  ASSERT_GT(frames.size(), 40u) << "the capture does not read as its frames";
  ASSERT_TRUE(named.contains(516));
  // The service's list and the client's own, of those champions.
  std::string list, summary = R"([{"id":-1,"name":"None","alias":"None","roles":[]})";
  for (int64_t id : named) {
    const std::string name = nameOf(id), key = std::to_string(id);
    list += std::string(list.empty() ? "" : ",") + "\"" + name + R"(":{"version":"15.15.1","id":")" + name +
            R"(","key":")" + key + R"(","name":")" + name + R"(","title":"","tags":[],"partype":""})";
    summary += R"(,{"id":)" + key + R"(,"name":")" + name + R"(","alias":")" + name + R"(","roles":[]})";
    store(name, setWith("k" + key));
  }
  auto service = simulator::StaticDataServer::Start(
      std::nullopt, R"({"type":"champion","format":"standAloneComplex","version":"15.15.1","data":{)" + list + "}}");
  ASSERT_NE(service, nullptr);
  streaming_ = true;
  simulator::ClientSimulator::Options options;
  options.championSummary = summary + "]";
  auto client = startClient("Lobby", options);
  auto vexo = startProgram(service->BaseURL());
  ASSERT_TRUE(vexo->WaitForStdout(running, 20s)) << vexo->Stderr();
  ASSERT_TRUE(Child::WaitFor([&] { return client->Subscribed() == 1; }, 20s)) << vexo->Stderr();
  client->SetPhase("ReadyCheck");
  std::this_thread::sleep_for(2s);
  client->SetPhase("ChampSelect");
  // At the capture's pace, its longer silences (the timer running down a
  // turn) cut to two seconds: the looks every second between them go on.
  std::optional<std::chrono::system_clock::time_point> lockedAt;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::clamp(frames[i].at - frames[i - 1].at, 0ms, 2000ms));
    if (frames[i].lockIn) lockedAt = std::chrono::system_clock::now();
    client->SetChampSelectSession(frames[i].session);
  }
  ASSERT_TRUE(lockedAt) << "no frame of the capture completes the player's pick";
  std::this_thread::sleep_for(3s);
  const auto beforeLaunch = requests(*client, "PATCH", settingsPath);
  client->SetPhase("GameStart");
  std::this_thread::sleep_for(3s);
  const auto sent = requests(*client, "PATCH", settingsPath);
  ASSERT_EQ(beforeLaunch.size(), 1u) << vexo->Stdout() << vexo->Stderr();
  EXPECT_EQ(sent.size(), 1u) << vexo->Stdout() << vexo->Stderr();
  EXPECT_THAT(beforeLaunch[0].body, HasSubstr(R"("evtCastSpell1":"[k516]")"));
  EXPECT_GE(beforeLaunch[0].at, *lockedAt) << "sent before the lock-in, for the champion declared";
  EXPECT_LE(beforeLaunch[0].at - *lockedAt, 500ms);
  EXPECT_THAT(vexo->Stdout(), HasSubstr("Successfully set keybindings for Ornn\n"));
  client->SetChampSelectSession(std::nullopt);
}

}  // namespace
