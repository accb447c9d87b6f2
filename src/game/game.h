// The client's gameflow session document. The worker acts only on its phase,
// but every field below takes part in decoding: a field holding a JSON value
// of the wrong kind fails the whole document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/json.h"

namespace game {

// An unscoped enum, so code writes game::Phase_LOBBY with no further qualifier, and the prefix
// keeps the names from clashing in the namespace. With int as its fixed base, any int is a legal
// Phase, which is why String has a fallback text. The numbers are written out, so reordering the
// lines changes no value.
enum Phase : int {
  // Zero, so a value-initialized Phase is Unknown. It means text that GetPhase does not list;
  // empty text gives Phase_NO_GAME instead.
  Phase_UNKNOWN = 0,
  Phase_IN_PROGRESS = 1,
  Phase_NO_GAME = 2,
  Phase_CHAMP_SELECT = 3,
  Phase_LOBBY = 4,
  Phase_MATCHMAKING = 5,
};

// "Unknown", "In progress", "No game", "Champ select", "Lobby",
// "Matchmaking", or "Phase not found" for any other value.
std::string String(Phase phase);

// Decoded from "gameClient" in Game. Neither GetPhase nor ChampionOf reads these fields, yet they
// still matter: text where a port number belongs rejects the session.
struct GameClient {
  std::string ObserverServerIP;
  // The type is wider than a port, so it does not enforce the range 0 to 65535; check that before
  // using the number as one.
  int64_t ObserverServerPort = 0;
  bool Running = false;
  std::string ServerIP;
  int64_t ServerPort = 0;
  bool Visible = false;

  // Each entry pairs a JSON key with the member that receives it. The spellings differ, as in
  // "observerServerIp" for ObserverServerIP, so a member may be renamed if its pointer here
  // follows, but the key text must stay. A member added to the struct and not to this tuple takes
  // no part in decoding.
  static constexpr auto jsonFields() {
    return std::tuple{json::Field("observerServerIp", &GameClient::ObserverServerIP),
                      json::Field("observerServerPort", &GameClient::ObserverServerPort),
                      json::Field("running", &GameClient::Running),
                      json::Field("serverIp", &GameClient::ServerIP),
                      json::Field("serverPort", &GameClient::ServerPort),
                      json::Field("visible", &GameClient::Visible)};
  }
};

// One element of GameData::PlayerChampionSelections. ChampionOf does not consult it: the entry has
// no puuid, only SummonerInternalName to tell players apart.
struct PlayerChampionSelection {
  // Strictly a number, unlike ChampionID in the team entries: text under this key fails the
  // document.
  double ChampionID = 0;
  double SelectedSkinIndex = 0;
  double Spell1ID = 0;
  double Spell2ID = 0;
  std::string SummonerInternalName;

  // A crossed pair, such as "spell1Id" with Spell2ID, would compile, since both members are
  // double, and would silently exchange the values.
  static constexpr auto jsonFields() {
    return std::tuple{json::Field("championId", &PlayerChampionSelection::ChampionID),
                      json::Field("selectedSkinIndex", &PlayerChampionSelection::SelectedSkinIndex),
                      json::Field("spell1Id", &PlayerChampionSelection::Spell1ID),
                      json::Field("spell2Id", &PlayerChampionSelection::Spell2ID),
                      json::Field("summonerInternalName", &PlayerChampionSelection::SummonerInternalName)};
  }
};

// Held by value in Queue, so it has to be defined above it. Its fields are flags, whole numbers
// and text, and a default-built one reads as off, zero and empty.
struct GameTypeConfig {
  bool AdvancedLearningQuests = false;
  bool AllowTrades = false;
  std::string BanMode;
  int64_t BanTimerDuration = 0;
  bool BattleBoost = false;
  bool CrossTeamChampionPool = false;
  bool DeathMatch = false;
  bool DoNotRemove = false;
  bool DuplicatePick = false;
  bool ExclusivePick = false;
  // Queue and Map use the key "id" too; the enclosing object is what tells the numbers apart.
  int64_t ID = 0;
  bool LearningQuests = false;
  int64_t MainPickTimerDuration = 0;
  int64_t MaxAllowableBans = 0;
  std::string Name;
  bool OnboardCoopBeginner = false;
  // Text here, while both team member types hold a double under the same key "pickMode". Making
  // the types agree would reject documents that send the other kind.
  std::string PickMode;
  int64_t PostPickTimerDuration = 0;
  bool Reroll = false;
  bool TeamChampionPool = false;

  // Many neighbours share a type, so the compiler cannot catch a key set against the wrong flag.
  // Check key and pointer together when editing.
  static constexpr auto jsonFields() {
    return std::tuple{json::Field("advancedLearningQuests", &GameTypeConfig::AdvancedLearningQuests),
                      json::Field("allowTrades", &GameTypeConfig::AllowTrades),
                      json::Field("banMode", &GameTypeConfig::BanMode),
                      json::Field("banTimerDuration", &GameTypeConfig::BanTimerDuration),
                      json::Field("battleBoost", &GameTypeConfig::BattleBoost),
                      json::Field("crossTeamChampionPool", &GameTypeConfig::CrossTeamChampionPool),
                      json::Field("deathMatch", &GameTypeConfig::DeathMatch),
                      json::Field("doNotRemove", &GameTypeConfig::DoNotRemove),
                      json::Field("duplicatePick", &GameTypeConfig::DuplicatePick),
                      json::Field("exclusivePick", &GameTypeConfig::ExclusivePick),
                      json::Field("id", &GameTypeConfig::ID),
                      json::Field("learningQuests", &GameTypeConfig::LearningQuests),
                      json::Field("mainPickTimerDuration", &GameTypeConfig::MainPickTimerDuration),
                      json::Field("maxAllowableBans", &GameTypeConfig::MaxAllowableBans),
                      json::Field("name", &GameTypeConfig::Name),
                      json::Field("onboardCoopBeginner", &GameTypeConfig::OnboardCoopBeginner),
                      json::Field("pickMode", &GameTypeConfig::PickMode),
                      json::Field("postPickTimerDuration", &GameTypeConfig::PostPickTimerDuration),
                      json::Field("reroll", &GameTypeConfig::Reroll),
                      json::Field("teamChampionPool", &GameTypeConfig::TeamChampionPool)};
  }
};

// Held by value in Queue under "queueRewards", so it too comes first.
struct QueueRewards {
  bool IsChampionPointsEnabled = false;
  bool IsIPEnabled = false;
  bool IsXpEnabled = false;
  // The elements are loose, so this struct does not fix their kind; the value as a whole must
  // still be a list.
  std::vector<json::Value> PartySizeIPRewards;

  // The keys write "Ip" where the members write IP: "isIpEnabled" for IsIPEnabled,
  // "partySizeIpRewards" for PartySizeIPRewards.
  static constexpr auto jsonFields() {
    return std::tuple{json::Field("isChampionPointsEnabled", &QueueRewards::IsChampionPointsEnabled),
                      json::Field("isIpEnabled", &QueueRewards::IsIPEnabled),
                      json::Field("isXpEnabled", &QueueRewards::IsXpEnabled),
                      json::Field("partySizeIpRewards", &QueueRewards::PartySizeIPRewards)};
  }
};

// Decoded from "queue" inside "gameData". The two nested structs are plain members, so they are
// there with their defaults even when nothing was decoded into them, and need no null check.
struct Queue {
  // Look at an element's kind before using its number, as wholeNumber in game.cpp does for
  // champions.
  std::vector<json::Value> AllowablePremadeSizes;
  bool AreFreeChampionsAllowed = false;
  std::string AssetMutator;
  std::string Category;
  int64_t ChampionsRequiredToPlay = 0;
  std::string Description;
  std::string DetailedDescription;
  std::string GameMode;
  // The member takes its type's own name, so the type is written with game::. Inside the class the
  // plain name means the member, and GCC rejects a declaration that changes a name's meaning that
  // way.
  game::GameTypeConfig GameTypeConfig;
  int64_t ID = 0;
  bool IsRanked = false;
  bool IsTeamBuilderManaged = false;
  bool IsTeamOnly = false;
  int64_t LastToggledOffTime = 0;
  int64_t LastToggledOnTime = 0;
  int64_t MapID = 0;
  int64_t MaxLevel = 0;
  int64_t MaxSummonerLevelForFirstWinOfTheDay = 0;
  int64_t MaximumParticipantListSize = 0;
  int64_t MinLevel = 0;
  int64_t MinimumParticipantListSize = 0;
  std::string Name;
  int64_t NumPlayersPerTeam = 0;
  std::string QueueAvailability;
  // Qualified for the same reason as GameTypeConfig above.
  game::QueueRewards QueueRewards;
  bool RemovalFromGameAllowed = false;
  int64_t RemovalFromGameDelayMinutes = 0;
  std::string ShortName;
  bool ShowPositionSelector = false;
  bool SpectatorEnabled = false;
  std::string Type;

  // Removing an entry does more than lose its data: the key's kind is then no longer checked, so
  // documents that failed before could be accepted.
  static constexpr auto jsonFields() {
    return std::tuple{json::Field("allowablePremadeSizes", &Queue::AllowablePremadeSizes),
                      json::Field("areFreeChampionsAllowed", &Queue::AreFreeChampionsAllowed),
                      json::Field("assetMutator", &Queue::AssetMutator),
                      json::Field("category", &Queue::Category),
                      json::Field("championsRequiredToPlay", &Queue::ChampionsRequiredToPlay),
                      json::Field("description", &Queue::Description),
                      json::Field("detailedDescription", &Queue::DetailedDescription),
                      json::Field("gameMode", &Queue::GameMode),
                      json::Field("gameTypeConfig", &Queue::GameTypeConfig),
                      json::Field("id", &Queue::ID),
                      json::Field("isRanked", &Queue::IsRanked),
                      json::Field("isTeamBuilderManaged", &Queue::IsTeamBuilderManaged),
                      json::Field("isTeamOnly", &Queue::IsTeamOnly),
                      json::Field("lastToggledOffTime", &Queue::LastToggledOffTime),
                      json::Field("lastToggledOnTime", &Queue::LastToggledOnTime),
                      json::Field("mapId", &Queue::MapID),
                      json::Field("maxLevel", &Queue::MaxLevel),
                      json::Field("maxSummonerLevelForFirstWinOfTheDay", &Queue::MaxSummonerLevelForFirstWinOfTheDay),
                      json::Field("maximumParticipantListSize", &Queue::MaximumParticipantListSize),
                      json::Field("minLevel", &Queue::MinLevel),
                      json::Field("minimumParticipantListSize", &Queue::MinimumParticipantListSize),
                      json::Field("name", &Queue::Name),
                      json::Field("numPlayersPerTeam", &Queue::NumPlayersPerTeam),
                      json::Field("queueAvailability", &Queue::QueueAvailability),
                      json::Field("queueRewards", &Queue::QueueRewards),
                      json::Field("removalFromGameAllowed", &Queue::RemovalFromGameAllowed),
                      json::Field("removalFromGameDelayMinutes", &Queue::RemovalFromGameDelayMinutes),
                      json::Field("shortName", &Queue::ShortName),
                      json::Field("showPositionSelector", &Queue::ShowPositionSelector),
                      json::Field("spectatorEnabled", &Queue::SpectatorEnabled),
                      json::Field("type", &Queue::Type)};
  }
};

// Used for team one only; TeamTwoMember takes the same key as json::IgnoredObject. All the fields
// are text, so an object under "perks" would fail the session.
struct GameCustomization {
  std::string Regalia;
  std::string Perks;
  std::string SummonerEmotes;
  std::string WardSkin;

  // "Regalia" starts with a capital and the other keys do not. Keep that when tidying the list,
  // since "regalia" is a different name in JSON.
  static constexpr auto jsonFields() {
    return std::tuple{json::Field("Regalia", &GameCustomization::Regalia),
                      json::Field("perks", &GameCustomization::Perks),
                      json::Field("summonerEmotes", &GameCustomization::SummonerEmotes),
                      json::Field("wardSkin", &GameCustomization::WardSkin)};
  }
};

// One entry of GameData::TeamOne. It shares keys such as "puuid" and "championId" with
// TeamTwoMember, but account, rating and time fields are found only here, and spell and bot skill
// fields only there. Code that serves both teams therefore walks two lists of different types, as
// ChampionOf does.
struct TeamOneMember {
  // A double holds each whole number exactly only up to 2^53, 9007199254740992; one more than that
  // is rounded back to it. Do not compare larger ids by this field.
  double AccountID = 0;
  double AdjustmentFlags = 0;
  std::string BotDifficulty;
  // Any value: a real client has sent numbers here; kept loose so that an
  // odd entry never fails the whole session.
  json::Value ChampionID;
  bool ClientInSynch = false;
  // Qualified because the member hides the type's name, as in Queue.
  game::GameCustomization GameCustomization;
  double Index = 0;
  double LastSelectedSkinIndex = 0;
  // Loose like ChampionID, so its kind has to be checked before its content is used.
  json::Value Locale;
  bool Minor = false;
  double OriginalAccountNumber = 0;
  std::string OriginalPlatformID;
  std::string PartnerID;
  double PickMode = 0;
  double PickTurn = 0;
  double ProfileIconID = 0;
  // What ChampionOf compares with, character by character. It stays empty in an entry that was
  // given none, and ChampionOf refuses an empty argument so that such entries never match.
  std::string Puuid;
  double QueueRating = 0;
  bool RankedTeamGuest = false;
  // Team two has a single field, Role under "role", where this type has a position and a role. No
  // one name reads it for both teams.
  json::Value SelectedPosition;
  json::Value SelectedRole;
  // Subject to the same 2^53 limit as AccountID; Puuid is text and loses nothing.
  double SummonerID = 0;
  std::string SummonerInternalName;
  std::string SummonerName;
  bool TeamOwner = false;
  json::Value TeamParticipantID;
  double TeamRating = 0;
  // Accepts any kind, while the three time fields below must be numbers. Code that reads all four
  // cannot treat them alike.
  json::Value TimeAddedToQueue;
  double TimeChampionSelectStart = 0;
  double TimeGameCreated = 0;
  double TimeMatchmakingStart = 0;
  double VoterRating = 0;

  // How strict a key is comes from its member's type: "championId" leads to a json::Value and
  // takes any kind, "summonerId" to a double and takes a number only. Changing a type above
  // therefore changes which documents decode, with no edit here.
  static constexpr auto jsonFields() {
    return std::tuple{json::Field("accountId", &TeamOneMember::AccountID),
                      json::Field("adjustmentFlags", &TeamOneMember::AdjustmentFlags),
                      json::Field("botDifficulty", &TeamOneMember::BotDifficulty),
                      json::Field("championId", &TeamOneMember::ChampionID),
                      json::Field("clientInSynch", &TeamOneMember::ClientInSynch),
                      json::Field("gameCustomization", &TeamOneMember::GameCustomization),
                      json::Field("index", &TeamOneMember::Index),
                      json::Field("lastSelectedSkinIndex", &TeamOneMember::LastSelectedSkinIndex),
                      json::Field("locale", &TeamOneMember::Locale),
                      json::Field("minor", &TeamOneMember::Minor),
                      json::Field("originalAccountNumber", &TeamOneMember::OriginalAccountNumber),
                      json::Field("originalPlatformId", &TeamOneMember::OriginalPlatformID),
                      json::Field("partnerId", &TeamOneMember::PartnerID),
                      json::Field("pickMode", &TeamOneMember::PickMode),
                      json::Field("pickTurn", &TeamOneMember::PickTurn),
                      json::Field("profileIconId", &TeamOneMember::ProfileIconID),
                      json::Field("puuid", &TeamOneMember::Puuid),
                      json::Field("queueRating", &TeamOneMember::QueueRating),
                      json::Field("rankedTeamGuest", &TeamOneMember::RankedTeamGuest),
                      json::Field("selectedPosition", &TeamOneMember::SelectedPosition),
                      json::Field("selectedRole", &TeamOneMember::SelectedRole),
                      json::Field("summonerId", &TeamOneMember::SummonerID),
                      json::Field("summonerInternalName", &TeamOneMember::SummonerInternalName),
                      json::Field("summonerName", &TeamOneMember::SummonerName),
                      json::Field("teamOwner", &TeamOneMember::TeamOwner),
                      json::Field("teamParticipantId", &TeamOneMember::TeamParticipantID),
                      json::Field("teamRating", &TeamOneMember::TeamRating),
                      json::Field("timeAddedToQueue", &TeamOneMember::TimeAddedToQueue),
                      json::Field("timeChampionSelectStart", &TeamOneMember::TimeChampionSelectStart),
                      json::Field("timeGameCreated", &TeamOneMember::TimeGameCreated),
                      json::Field("timeMatchmakingStart", &TeamOneMember::TimeMatchmakingStart),
                      json::Field("voterRating", &TeamOneMember::VoterRating)};
  }
};

// One entry of GameData::TeamTwo. ChampionOf gets to these only when no TeamOne entry has the
// puuid.
struct TeamTwoMember {
  std::string BotDifficulty;
  double BotSkillLevel = 0;
  // The same loose type as in TeamOneMember, so that wholeNumber serves both teams. A number like
  // 103 is a champion; 0 or the text "103" gives nullopt, and the rest of the session stays
  // usable.
  json::Value ChampionID;
  // Team one decodes this key into named texts; here there is no member from which to read them.
  json::IgnoredObject GameCustomization;
  double LastSelectedSkinIndex = 0;
  json::Value Locale;
  double PickMode = 0;
  double PickTurn = 0;
  std::string Puuid;
  json::Value Role;
  // This and Spell2ID are loose, while PlayerChampionSelection has doubles under the same two keys
  // and so fails on other kinds.
  json::Value Spell1ID;
  json::Value Spell2ID;
  std::string SummonerInternalName;
  std::string SummonerName;
  std::string TeamID;

  // The pointers must name this class: an entry copied from TeamOneMember's list unchanged would
  // point into a different type, even where the key is the same.
  static constexpr auto jsonFields() {
    return std::tuple{json::Field("botDifficulty", &TeamTwoMember::BotDifficulty),
                      json::Field("botSkillLevel", &TeamTwoMember::BotSkillLevel),
                      json::Field("championId", &TeamTwoMember::ChampionID),
                      json::Field("gameCustomization", &TeamTwoMember::GameCustomization),
                      json::Field("lastSelectedSkinIndex", &TeamTwoMember::LastSelectedSkinIndex),
                      json::Field("locale", &TeamTwoMember::Locale),
                      json::Field("pickMode", &TeamTwoMember::PickMode),
                      json::Field("pickTurn", &TeamTwoMember::PickTurn),
                      json::Field("puuid", &TeamTwoMember::Puuid),
                      json::Field("role", &TeamTwoMember::Role),
                      json::Field("spell1Id", &TeamTwoMember::Spell1ID),
                      json::Field("spell2Id", &TeamTwoMember::Spell2ID),
                      json::Field("summonerInternalName", &TeamTwoMember::SummonerInternalName),
                      json::Field("summonerName", &TeamTwoMember::SummonerName),
                      json::Field("teamId", &TeamTwoMember::TeamID)};
  }
};

// Decoded from "gameData", and the part that ChampionOf searches. A default-built one has two
// empty teams, so a lookup before any game ends in nullopt and needs no special case.
struct GameData {
  int64_t GameID = 0;
  std::string GameName;
  bool IsCustomGame = false;
  std::string Password;
  // Nothing ties its order or length to the team lists, so do not use an index from one in the
  // other.
  std::vector<game::PlayerChampionSelection> PlayerChampionSelections;
  game::Queue Queue;
  bool SpectatorsAllowed = false;
  // Searched first, in order. The first entry with the wanted puuid decides the answer: if its
  // ChampionID is not usable, ChampionOf returns nullopt and does not go on to TeamTwo.
  std::vector<game::TeamOneMember> TeamOne;
  std::vector<game::TeamTwoMember> TeamTwo;

  // Swapping the pointers of "teamOne" and "teamTwo" would still compile, but each team's entries
  // would then be decoded by the other team's fields and kinds.
  static constexpr auto jsonFields() {
    return std::tuple{json::Field("gameId", &GameData::GameID),
                      json::Field("gameName", &GameData::GameName),
                      json::Field("isCustomGame", &GameData::IsCustomGame),
                      json::Field("password", &GameData::Password),
                      json::Field("playerChampionSelections", &GameData::PlayerChampionSelections),
                      json::Field("queue", &GameData::Queue),
                      json::Field("spectatorsAllowed", &GameData::SpectatorsAllowed),
                      json::Field("teamOne", &GameData::TeamOne),
                      json::Field("teamTwo", &GameData::TeamTwo)};
  }
};

// Decoded from "gameDodge" in Game; neither GetPhase nor ChampionOf looks at it.
struct GameDodge {
  std::vector<json::Value> DodgeIds;
  // Not the session's phase: GetPhase reads Game::Phase, and this text is never turned into the
  // enum.
  std::string Phase;
  std::string State;

  static constexpr auto jsonFields() {
    return std::tuple{json::Field("dodgeIds", &GameDodge::DodgeIds), json::Field("phase", &GameDodge::Phase),
                      json::Field("state", &GameDodge::State)};
  }
};

// Held by value in Map under "assets". Each field is plain text and nothing is opened or loaded
// here, but a number or an object under one of the keys still fails the session.
struct MapAssets {
  std::string ChampSelectBackgroundSound;
  std::string ChampSelectFlyoutBackground;
  std::string ChampSelectPlanningIntro;
  std::string GameSelectIconActive;
  std::string GameSelectIconActiveVideo;
  std::string GameSelectIconDefault;
  std::string GameSelectIconDisabled;
  std::string GameSelectIconHover;
  std::string GameSelectIconIntroVideo;
  std::string GameflowBackground;
  // One word, "Gameselect", as in its key "gameselect-button-hover-sound"; the icon fields above
  // go with keys that begin "game-select-".
  std::string GameselectButtonHoverSound;
  std::string IconDefeat;
  std::string IconDefeatVideo;
  std::string IconEmpty;
  std::string IconHover;
  std::string IconLeaver;
  std::string IconVictory;
  std::string IconVictoryVideo;
  std::string MapNorth;
  std::string MapSouth;
  std::string MusicInqueueLoopSound;
  std::string PartiesBackground;
  std::string PostgameAmbienceLoopSound;
  std::string ReadyCheckBackground;
  std::string ReadyCheckBackgroundSound;
  std::string SfxAmbiencePregameLoopSound;
  std::string SocialIconLeaver;
  std::string SocialIconVictory;

  // These keys are hyphenated, so lowering a member's first letter does not give its key:
  // IconVictoryVideo goes with "icon-victory-video". All the members are strings, so a mismatched
  // pair compiles without complaint.
  static constexpr auto jsonFields() {
    return std::tuple{json::Field("champ-select-background-sound", &MapAssets::ChampSelectBackgroundSound),
                      json::Field("champ-select-flyout-background", &MapAssets::ChampSelectFlyoutBackground),
                      json::Field("champ-select-planning-intro", &MapAssets::ChampSelectPlanningIntro),
                      json::Field("game-select-icon-active", &MapAssets::GameSelectIconActive),
                      json::Field("game-select-icon-active-video", &MapAssets::GameSelectIconActiveVideo),
                      json::Field("game-select-icon-default", &MapAssets::GameSelectIconDefault),
                      json::Field("game-select-icon-disabled", &MapAssets::GameSelectIconDisabled),
                      json::Field("game-select-icon-hover", &MapAssets::GameSelectIconHover),
                      json::Field("game-select-icon-intro-video", &MapAssets::GameSelectIconIntroVideo),
                      json::Field("gameflow-background", &MapAssets::GameflowBackground),
                      json::Field("gameselect-button-hover-sound", &MapAssets::GameselectButtonHoverSound),
                      json::Field("icon-defeat", &MapAssets::IconDefeat),
                      json::Field("icon-defeat-video", &MapAssets::IconDefeatVideo),
                      json::Field("icon-empty", &MapAssets::IconEmpty),
                      json::Field("icon-hover", &MapAssets::IconHover),
                      json::Field("icon-leaver", &MapAssets::IconLeaver),
                      json::Field("icon-victory", &MapAssets::IconVictory),
                      json::Field("icon-victory-video", &MapAssets::IconVictoryVideo),
                      json::Field("map-north", &MapAssets::MapNorth),
                      json::Field("map-south", &MapAssets::MapSouth),
                      json::Field("music-inqueue-loop-sound", &MapAssets::MusicInqueueLoopSound),
                      json::Field("parties-background", &MapAssets::PartiesBackground),
                      json::Field("postgame-ambience-loop-sound", &MapAssets::PostgameAmbienceLoopSound),
                      json::Field("ready-check-background", &MapAssets::ReadyCheckBackground),
                      json::Field("ready-check-background-sound", &MapAssets::ReadyCheckBackgroundSound),
                      json::Field("sfx-ambience-pregame-loop-sound", &MapAssets::SfxAmbiencePregameLoopSound),
                      json::Field("social-icon-leaver", &MapAssets::SocialIconLeaver),
                      json::Field("social-icon-victory", &MapAssets::SocialIconVictory)};
  }
};

// A struct for one flag because "properties" is an object in the document; a bool placed directly
// in Map would be the wrong kind for it.
struct MapProperties {
  bool SuppressRunesMasteriesPerks = false;

  // Still a tuple, with one element, so that code walking jsonFields meets the same shape as in
  // the other structs.
  static constexpr auto jsonFields() {
    return std::tuple{json::Field("suppressRunesMasteriesPerks", &MapProperties::SuppressRunesMasteriesPerks)};
  }
};

// Decoded from the top-level "map". MapAssets and MapProperties are held by value and so are
// defined before it.
struct Map {
  game::MapAssets Assets;
  // This key and the two per-position ones below are listed for decoding, but their contents are
  // not offered as fields.
  json::IgnoredObject CategorizedContentBundles;
  std::string Description;
  // Queue has the same field under the same key. The two are decoded separately and nothing here
  // makes them agree.
  std::string GameMode;
  std::string GameModeName;
  std::string GameModeShortName;
  std::string GameMutator;
  int64_t ID = 0;
  bool IsRGM = false;
  std::string MapStringID;
  std::string Name;
  json::IgnoredObject PerPositionDisallowedSummonerSpells;
  json::IgnoredObject PerPositionRequiredSummonerSpells;
  std::string PlatformID;
  std::string PlatformName;
  game::MapProperties Properties;

  // "isRGM" keeps its capitals, while "mapStringId" and "platformId" write "Id" for the members'
  // ID. No single rule converts the names, so copy the keys exactly.
  static constexpr auto jsonFields() {
    return std::tuple{json::Field("assets", &Map::Assets),
                      json::Field("categorizedContentBundles", &Map::CategorizedContentBundles),
                      json::Field("description", &Map::Description),
                      json::Field("gameMode", &Map::GameMode),
                      json::Field("gameModeName", &Map::GameModeName),
                      json::Field("gameModeShortName", &Map::GameModeShortName),
                      json::Field("gameMutator", &Map::GameMutator),
                      json::Field("id", &Map::ID),
                      json::Field("isRGM", &Map::IsRGM),
                      json::Field("mapStringId", &Map::MapStringID),
                      json::Field("name", &Map::Name),
                      json::Field("perPositionDisallowedSummonerSpells", &Map::PerPositionDisallowedSummonerSpells),
                      json::Field("perPositionRequiredSummonerSpells", &Map::PerPositionRequiredSummonerSpells),
                      json::Field("platformId", &Map::PlatformID),
                      json::Field("platformName", &Map::PlatformName),
                      json::Field("properties", &Map::Properties)};
  }
};

// The root of the document: each struct above is reached from here, which is why this one comes
// last. Its members repeat the type names, so the types are written with game::, and inside the
// struct plain Phase means the text, not the enum. A default-built Game has an empty Phase and so
// reports Phase_NO_GAME.
struct Game {
  game::GameClient GameClient;
  game::GameData GameData;
  game::GameDodge GameDodge;
  game::Map Map;
  // The text as decoded, such as "ChampSelect". Different texts that GetPhase folds into
  // Phase_UNKNOWN can still be told apart here.
  std::string Phase;

  // The phase of the session, from the Phase text.
  game::Phase GetPhase() const;

  // The champion number the game's teams give the player named by `puuid`;
  // nullopt when neither team names that player with a positive whole
  // number (no teams yet, a spectator's view, an empty `puuid`).
  std::optional<int64_t> ChampionOf(std::string_view puuid) const;

  // Only "phase" is text at this level. The others are objects with a jsonFields of their own, so
  // a wrong kind deep inside, say in a queue's settings, fails the decoding of the Game as a
  // whole.
  static constexpr auto jsonFields() {
    return std::tuple{json::Field("gameClient", &Game::GameClient), json::Field("gameData", &Game::GameData),
                      json::Field("gameDodge", &Game::GameDodge), json::Field("map", &Game::Map),
                      json::Field("phase", &Game::Phase)};
  }
};
}  // namespace game
