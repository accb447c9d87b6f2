// Champion-select sessions: what vexo reads of the player in the real
// captures, and the stand-in's sessions held to the same shapes.
#include "champselect.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <set>

#include "lolclient/records.h"
#include "support/files_and_env.h"

namespace simulator {
namespace {

using Player = lolclient::ChampSelectSession::Player;

std::optional<Player> mine(const std::string& text) {
  lolclient::ChampSelectSession session;
  if (auto st = json::Decode(text, session, json::Trailing::ignore); !st) {
    ADD_FAILURE() << st.error().Text() << " in " << text.substr(0, 200);
    return std::nullopt;
  }
  return session.Mine();
}

// The session inside a stream frame ([8, topic, {data}]) or its payload.
std::string sessionOf(const std::string& text) {
  rapidjson::Document doc;
  doc.Parse(text.c_str(), text.size());
  const rapidjson::Value* v = &doc;
  if (v->IsArray() && v->Size() == 3) v = &(*v)[2];
  if (v->IsObject() && v->HasMember("data")) v = &(*v)["data"];
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> w(out);
  v->Accept(w);
  return out.GetString();
}

// Whatever a real client shows before the lock-in (a ban hovered, a pick
// declared before the turn, a hover in it, a cell showing the hover) is no
// champion locked in; a spectator has no cell at all.
TEST(ChampSelectShapes, RealSessionsReadAsTheyMean) {
  struct Case {
    const char* fixture;
    std::optional<Player> want;  // nullopt: no cell of the player
  };
  const Case cases[] = {
      {"lcu-champselect-session-ban-hover-2022.json", Player{0, 0, 0, "BAN_PICK", ""}},
      {"lcu-champselect-session-pick-inprogress-2022.json", Player{0, 0, 0, "BAN_PICK", ""}},
      {"lcu-champselect-session-pick-hover-2022.json", Player{0, 16, 16, "BAN_PICK", ""}},
      {"lcu-champselect-session-finalization-locked-2022.json", Player{16, 0, 16, "FINALIZATION", ""}},
      {"lcu-champselect-session-aram-finalization-2021.json", Player{201, 0, 201, "FINALIZATION", ""}},
      {"lcu-champselect-session-planning-cn-2024.json", Player{0, 0, 0, "PLANNING", ""}},
      {"lcu-champselect-session-custom-blind-banpick-2025.json", Player{0, 0, 0, "BAN_PICK", ""}},
      {"lcu-champselect-session-spectator-finalization-2019.json", std::nullopt},
      {"lcu-ws-event-champselect-draft-banpick-2026.json", Player{0, 32, 0, "BAN_PICK", "top"}},
      {"lcu-ws-event-champselect-pick-locked-intent-lingers-2025b.json", Player{516, 0, 516, "BAN_PICK", "middle"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const auto text = testing_support::RealFixture(c.fixture);
    if (!text) GTEST_SKIP() << testing_support::NoRealFixture(c.fixture);
    const auto got = mine(sessionOf(*text));
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_EQ(got->locked, c.want->locked);
    EXPECT_EQ(got->hover, c.want->hover);
    EXPECT_EQ(got->cell, c.want->cell);
    EXPECT_EQ(got->phase, c.want->phase);
    EXPECT_EQ(got->position, c.want->position);
  }
}

// Each state of the stand-in's sessions reads as what it stands for: only
// a lock-in (or the ARAM cell's champion, or the one given) is locked in.
TEST(ChampSelectShapes, GeneratedSessionsReadAsTheyMean) {
  struct Case {
    const char* what;
    SelectState state;
    std::optional<Player> want;
  };
  using enum SelectKind;
  const auto older = SelectEra::older;
  const Case cases[] = {
      {"planning, ban in progress", {.phase = "PLANNING", .position = "middle"}, Player{0, 0, 0, "PLANNING", "middle"}},
      {"ban hovered", {.phase = "BAN_PICK", .ban = 103, .position = "middle"}, Player{0, 0, 0, "BAN_PICK", "middle"}},
      {"declared before the turn",
       {.phase = "BAN_PICK", .ban = 1, .banDone = true, .intent = 145, .position = "top"},
       Player{0, 145, 0, "BAN_PICK", "top"}},
      {"hovered in the turn", {.phase = "BAN_PICK", .intent = 145, .turn = true}, Player{0, 145, 0, "BAN_PICK", ""}},
      {"hovered in the turn, 2022",
       {.era = older, .phase = "BAN_PICK", .intent = 145, .turn = true},
       Player{0, 145, 145, "BAN_PICK", ""}},
      {"locked in, intent lingering",
       {.phase = "BAN_PICK", .locked = 86, .intentLingers = true},
       Player{86, 0, 86, "BAN_PICK", ""}},
      {"locked in, 2022", {.era = older, .phase = "FINALIZATION", .locked = 86}, Player{86, 0, 86, "FINALIZATION", ""}},
      {"blind pick hovered",
       {.kind = blind, .phase = "BAN_PICK", .gameId = 0, .cell = 0, .intent = 20, .turn = true},
       Player{0, 20, 0, "BAN_PICK", ""}},
      {"blind pick locked",
       {.kind = blind, .phase = "BAN_PICK", .cell = 0, .locked = 20},
       Player{20, 0, 20, "BAN_PICK", ""}},
      {"ARAM after a swap",
       {.kind = aram, .phase = "FINALIZATION", .cell = 7, .locked = 36, .bench = {1, 62}},
       Player{36, 0, 36, "FINALIZATION", ""}},
      {"ARAM 2021",
       {.kind = aram, .era = older, .phase = "FINALIZATION", .cell = 5, .locked = 201, .bench = {117}},
       Player{201, 0, 201, "FINALIZATION", ""}},
      {"given",
       {.kind = given, .phase = "GAME_STARTING", .cell = 0, .locked = 62, .position = "bottom"},
       Player{62, 0, 62, "GAME_STARTING", "bottom"}},
      {"watching", {.kind = spectator, .phase = "FINALIZATION", .locked = 86}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = mine(ChampSelectSession(c.state));
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.want);
    }
  }
}

std::set<std::string> keysOf(const rapidjson::Value& v) {
  std::set<std::string> keys;
  if (!v.IsObject()) return keys;
  for (const auto& m : v.GetObject()) keys.insert(m.name.GetString());
  return keys;
}

// The keys of the session, of its player's cell and of their actions.
struct Keys {
  std::set<std::string> top, cell, action;
};
Keys keysOfSession(const std::string& text) {
  rapidjson::Document doc;
  doc.Parse(text.c_str(), text.size());
  Keys keys;
  keys.top = keysOf(doc);
  if (doc.HasMember("myTeam") && doc["myTeam"].IsArray() && !doc["myTeam"].Empty()) {
    keys.cell = keysOf(doc["myTeam"][0]);
  }
  if (doc.HasMember("actions") && doc["actions"].IsArray()) {
    for (const auto& turn : doc["actions"].GetArray()) {
      for (const auto& a : turn.GetArray()) keys.action = keysOf(a);
    }
  }
  return keys;
}

// The stand-in writes every key the real session of its kind and year
// writes, and no other: a reader that trips on one of them trips on ours.
TEST(ChampSelectShapes, GeneratedSessionsHaveTheRealKeys) {
  struct Case {
    const char* fixture;
    SelectState state;
  };
  using enum SelectKind;
  const Case cases[] = {
      {"lcu-ws-capture-champselect-draft-2025b.json", {.phase = "PLANNING"}},
      {"lcu-champselect-session-aram-finalization-2021.json",
       {.kind = aram, .era = SelectEra::older, .phase = "FINALIZATION", .cell = 5, .locked = 201}},
      {"lcu-champselect-session-finalization-locked-2022.json",
       {.era = SelectEra::older, .phase = "FINALIZATION", .locked = 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const auto text = testing_support::RealFixture(c.fixture);
    if (!text) GTEST_SKIP() << testing_support::NoRealFixture(c.fixture);
    std::string session = *text;
    if (session.find("\"events\"") != std::string::npos) {
      // The whole capture: its first frame, the session as created.
      rapidjson::Document doc;
      doc.Parse(text->c_str(), text->size());
      rapidjson::StringBuffer out;
      rapidjson::Writer<rapidjson::StringBuffer> w(out);
      doc["events"][0]["rawData"].Accept(w);
      session = sessionOf(out.GetString());
    }
    const Keys real = keysOfSession(session);
    const Keys ours = keysOfSession(ChampSelectSession(c.state));
    EXPECT_EQ(ours.top, real.top);
    EXPECT_EQ(ours.cell, real.cell);
    EXPECT_EQ(ours.action, real.action);
  }
}

}  // namespace
}  // namespace simulator
