/*
 * Holds the canned JSON the simulator works with: scenario scripts that step through the client's
 * phases, key-binding settings, champion catalogues and the gameflow session. The fixed texts
 * without parameters are function-local statics handed out by reference, while those that depend
 * on a locale or on the player's state are returned by value. The documents lean on one another:
 * the scripts name a champion by an id from the catalogues and rebind keys that the default
 * settings define. A change to an id or an event name in one of them therefore has to be carried
 * through the rest.
 */
#include "simulator.h"

namespace simulator {

// An uninterrupted game from lobby to lobby, written as a JSON array of steps. Each step names a
// phase and, except for the last, how many seconds belong to it; here they add up to 50. Champion
// 103 is Ahri in the catalogues below and is named at the ChampSelect step only. InProgress is
// split into two steps of 4 and 8 seconds so that the new binding belongs to a game already
// running: evtCastSpell1 goes from the default "[q]" to "[z]".
const std::string& RealGameScenario() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference. The language makes this first initialisation thread-safe.
  static const std::string text = R"([
  {"phase": "Lobby", "seconds": 3},
  {"phase": "Matchmaking", "seconds": 3},
  {"phase": "ReadyCheck", "seconds": 2},
  {"phase": "ChampSelect", "champion": 103, "seconds": 12},
  {"phase": "GameStart", "seconds": 4},
  {"phase": "InProgress", "seconds": 4},
  {"phase": "InProgress", "seconds": 8, "bindings": {"evtCastSpell1": "[z]"}},
  {"phase": "WaitingForStats", "seconds": 3},
  {"phase": "PreEndOfGame", "seconds": 3},
  {"phase": "EndOfGame", "seconds": 8},
  {"phase": "Lobby"}
])";
  return text;
}

// A game with a dropped connection in the middle, 60 seconds in all. It goes from Lobby straight
// to ChampSelect, without Matchmaking and ReadyCheck. evtCastSpell1 is "[z]" before the 12 seconds
// of Reconnect; the first InProgress step after it names no bindings, and the next one sets "[r]".
// That makes a change on each side of the break, with a stretch of 4 seconds between the return
// and the second change.
const std::string& ReconnectScenario() {
  // "[r]" is also the default of evtCastSpell4, so from that step on two spells share a key,
  // unlike with "[z]", which no other spell has by default.
  static const std::string text = R"([
  {"phase": "Lobby", "seconds": 2},
  {"phase": "ChampSelect", "champion": 103, "seconds": 12},
  {"phase": "GameStart", "seconds": 4},
  {"phase": "InProgress", "seconds": 4, "bindings": {"evtCastSpell1": "[z]"}},
  {"phase": "Reconnect", "seconds": 12},
  {"phase": "InProgress", "seconds": 4},
  {"phase": "InProgress", "seconds": 8, "bindings": {"evtCastSpell1": "[r]"}},
  {"phase": "WaitingForStats", "seconds": 3},
  {"phase": "PreEndOfGame", "seconds": 3},
  {"phase": "EndOfGame", "seconds": 8},
  {"phase": "Lobby"}
])";
  return text;
}

// A game during which some requests are answered with errors, 55 seconds in all. In the last 4
// seconds of champion select both the current-champion and the session request have a 404, the
// answer a real client gives when no champion select is active. Later one gameflow session request
// has a 503 in mid-game. A rebinding to "[y]" follows in a step of its own, after the error.
// PreEndOfGame is left out, so WaitingForStats leads directly to EndOfGame.
const std::string& ErrorsScenario() {
  // Each `body` is a JSON text inside a JSON string. The raw literal leaves the backslashes alone,
  // so \" reaches the JSON parser, which removes that one level and yields the plain body. The two
  // 404 faults have no `times`, and the next step gives an explicit empty `faults` list; the 503
  // has `times` 1 and no such list after it. Keep a fault in one of these two forms when adding
  // steps.
  static const std::string text = R"([
  {"phase": "Lobby", "seconds": 2},
  {"phase": "ChampSelect", "champion": 103, "seconds": 12},
  {"phase": "ChampSelect", "seconds": 4, "faults": [{"method": "GET", "path": "lol-champ-select/v1/current-champion",
    "status": 404, "body": "{\"errorCode\":\"RPC_ERROR\",\"httpStatus\":404,\"implementationDetails\":{},\"message\":\"No active delegate\"}"},
    {"method": "GET", "path": "lol-champ-select/v1/session",
    "status": 404, "body": "{\"errorCode\":\"RPC_ERROR\",\"httpStatus\":404,\"implementationDetails\":{},\"message\":\"No active delegate\"}"}]},
  {"phase": "GameStart", "seconds": 4, "faults": []},
  {"phase": "InProgress", "seconds": 6},
  {"phase": "InProgress", "seconds": 8, "faults": [{"method": "GET", "path": "lol-gameflow/v1/session", "times": 1,
    "status": 503, "body": "{\"errorCode\":\"RPC_ERROR\",\"httpStatus\":503,\"implementationDetails\":{},\"message\":\"Service Unavailable\"}"}]},
  {"phase": "InProgress", "seconds": 8, "bindings": {"evtCastSpell1": "[y]"}},
  {"phase": "WaitingForStats", "seconds": 3},
  {"phase": "EndOfGame", "seconds": 8},
  {"phase": "Lobby"}
])";
  return text;
}

// The key bindings before a scenario changes any, grouped by section. The spell entries cover the
// shapes a reader has to cope with: a single key "[q]", modifiers before the key as in
// "[Ctrl][Shift][e]", two bindings joined by a comma as in "[Shift][q],[<Unbound>]", the explicit
// "[<Unbound>]", an empty string and null. Key names may contain a space, as in "[Button 2]".
const std::string& DefaultInputSettings() {
  // Quickbinds holds booleans where the other sections hold strings or null, so a reader can't
  // take every value in the document for a string. The two entries differ, false for spell 1 and
  // true for spell 2, which lets a mix-up of the spells show. The scenarios rebind evtCastSpell1,
  // so its "[q]" has to stay different from their "[z]", "[r]" and "[y]" for the change to be
  // visible.
  static const std::string document = R"json({
  "GameEvents": {
    "evtCastSpell1": "[q]",
    "evtNormalCastSpell1": "[<Unbound>]",
    "evtSelfCastSpell1": "[Alt][q]",
    "evtSmartCastSpell1": "[Shift][q],[<Unbound>]",
    "evtSmartCastWithIndicatorSpell1": "[<Unbound>]",
    "evtSmartPlusSelfCastSpell1": "[<Unbound>]",
    "evtSmartPlusSelfCastWithIndicatorSpell1": null,
    "evtCastSpell2": "[w]",
    "evtNormalCastSpell2": null,
    "evtSelfCastSpell2": "[Alt][w]",
    "evtSmartCastSpell2": "[Shift][w],[<Unbound>]",
    "evtSmartCastWithIndicatorSpell2": "[<Unbound>]",
    "evtSmartPlusSelfCastSpell2": "[<Unbound>]",
    "evtSmartPlusSelfCastWithIndicatorSpell2": null,
    "evtCastSpell3": "[e]",
    "evtNormalCastSpell3": null,
    "evtSelfCastSpell3": "[Alt][e]",
    "evtSmartCastSpell3": "[Shift][e]",
    "evtSmartCastWithIndicatorSpell3": "[<Unbound>]",
    "evtSmartPlusSelfCastSpell3": "[Ctrl][Shift][e]",
    "evtSmartPlusSelfCastWithIndicatorSpell3": null,
    "evtCastSpell4": "[r]",
    "evtNormalCastSpell4": "[Ctrl][Alt][r]",
    "evtSelfCastSpell4": "[Alt][r]",
    "evtSmartCastSpell4": "[Shift][r]",
    "evtSmartCastWithIndicatorSpell4": "",
    "evtSmartPlusSelfCastSpell4": "[<Unbound>]",
    "evtSmartPlusSelfCastWithIndicatorSpell4": null,
    "evtCastAvatarSpell1": "[d]",
    "evtCastAvatarSpell2": "[f]",
    "evtSelfCastAvatarSpell1": "[Alt][d]",
    "evtSelfCastAvatarSpell2": "[Alt][f]",
    "evtSmartCastAvatarSpell1": "[<Unbound>]",
    "evtSmartCastAvatarSpell2": "[<Unbound>]",
    "evtLevelSpell1": "[Ctrl][q]",
    "evtLevelSpell2": "[Ctrl][w]",
    "evtLevelSpell3": "[Ctrl][e]",
    "evtLevelSpell4": "[Ctrl][r]",
    "evtPlayerAttackMove": "[x],[<Unbound>]",
    "evtPlayerAttackMoveClick": "[Shift][Button 2]",
    "evtPlayerMoveClick": "[Button 2]",
    "evtPlayerHoldPosition": "[h]",
    "evtPlayerStopPosition": "[s]",
    "evtPetMoveClick": "[Alt][Button 2]",
    "evtCameraLockToggle": "[y]",
    "evtCameraSnap": "[Space]",
    "evtChampMasteryDisplay": "[Ctrl][6]",
    "evtChatHistory": "[z]",
    "evtDragScrollLock": "[Button 3]",
    "evtOpenShop": "[p]",
    "evtToggleMinionHealthBars": "[<Unbound>]",
    "evtUseVisionItem": "[4]",
    "evtSelectAlly1": "[F2]",
    "evtSelectAlly2": "[F3]",
    "evtSelectAlly3": "[F4]",
    "evtSelectAlly4": "[F5]",
    "evtEmoteDance": "[Ctrl][3]",
    "evtEmoteLaugh": "[Ctrl][4]",
    "evtEmoteTaunt": "[Ctrl][2]",
    "evtEmoteJoke": "[Ctrl][1]"
  },
  "HUDEvents": {
    "evtHoldShowScoreBoard": "[Tab]",
    "evtToggleFPSAndLatency": "[Ctrl][f]"
  },
  "ItemEvents": {
    "evtUseItem1": "[1]",
    "evtUseItem2": "[2]"
  },
  "Quickbinds": {
    "evtCastSpell1smart": false,
    "evtCastSpell2smart": true
  },
  "ShopEvents": {
    "evtShopFocusSearch": "[Ctrl][l]"
  }
})json";
  return document;
}

// An English catalogue of eight champions in the layout of Data Dragon's champion.json. `data` is
// keyed by the textual id, while the number used elsewhere is in `key`, and as a string: "103" for
// Ahri. To find a champion by number, a reader has to go through the entries and convert.
const std::string& DefaultChampionList() {
  // The selection includes champions whose id and display name differ: MonkeyKing is Wukong, Kaisa
  // is Kai'Sa, DrMundo is Dr. Mundo and Nunu is Nunu & Willump. Apostrophes, a full stop and an
  // ampersand thus occur in names but not in ids. `partype` is "None" for two champions and empty
  // for Belveth. The entries are not sorted by number, so nothing may rely on their order.
  static const std::string document =
      R"json({"type":"champion","format":"standAloneComplex","version":"15.15.1","data":{"Ahri":{"version":"15.15.1","id":"Ahri","key":"103","name":"Ahri","title":"the Nine-Tailed Fox","blurb":"Ahri, the Nine-Tailed Fox, stands in for the real catalogue in tests.","info":{"attack":3,"defense":4,"magic":8,"difficulty":5},"image":{"full":"Ahri.png","sprite":"champion0.png","group":"champion","x":0,"y":0,"w":48,"h":48},"tags":["Mage","Assassin"],"partype":"Mana","stats":{"hp":590,"hpperlevel":104,"mp":418,"mpperlevel":25,"movespeed":330,"armor":21,"armorperlevel":4.2,"spellblock":30,"spellblockperlevel":1.3,"attackrange":550,"hpregen":6,"hpregenperlevel":0.6,"mpregen":8,"mpregenperlevel":0.8,"crit":0,"critperlevel":0,"attackdamage":53,"attackdamageperlevel":3,"attackspeedperlevel":2.2,"attackspeed":0.668}},"Annie":{"version":"15.15.1","id":"Annie","key":"1","name":"Annie","title":"the Dark Child","blurb":"Annie, the Dark Child, stands in for the real catalogue in tests.","info":{"attack":4,"defense":4,"magic":7,"difficulty":5},"image":{"full":"Annie.png","sprite":"champion0.png","group":"champion","x":48,"y":0,"w":48,"h":48},"tags":["Mage"],"partype":"Mana","stats":{"hp":590,"hpperlevel":104,"mp":418,"mpperlevel":25,"movespeed":330,"armor":21,"armorperlevel":4.2,"spellblock":30,"spellblockperlevel":1.3,"attackrange":550,"hpregen":2.5,"hpregenperlevel":0.6,"mpregen":8,"mpregenperlevel":0.8,"crit":0,"critperlevel":0,"attackdamage":53,"attackdamageperlevel":3,"attackspeedperlevel":2.2,"attackspeed":0.668}},"Kaisa":{"version":"15.15.1","id":"Kaisa","key":"145","name":"Kai'Sa","title":"Daughter of the Void","blurb":"Kai'Sa, Daughter of the Void, stands in for the real catalogue in tests.","info":{"attack":5,"defense":4,"magic":6,"difficulty":5},"image":{"full":"Kaisa.png","sprite":"champion0.png","group":"champion","x":96,"y":0,"w":48,"h":48},"tags":["Marksman"],"partype":"Mana","stats":{"hp":590,"hpperlevel":104,"mp":418,"mpperlevel":25,"movespeed":330,"armor":21,"armorperlevel":4.2,"spellblock":30,"spellblockperlevel":1.3,"attackrange":175,"hpregen":6,"hpregenperlevel":0.6,"mpregen":8,"mpregenperlevel":0.8,"crit":0,"critperlevel":0,"attackdamage":53,"attackdamageperlevel":3,"attackspeedperlevel":2.2,"attackspeed":0.668}},"Nunu":{"version":"15.15.1","id":"Nunu","key":"20","name":"Nunu & Willump","title":"the Boy and His Yeti","blurb":"Nunu & Willump, the Boy and His Yeti, stands in for the real catalogue in tests.","info":{"attack":6,"defense":4,"magic":5,"difficulty":5},"image":{"full":"Nunu.png","sprite":"champion0.png","group":"champion","x":144,"y":0,"w":48,"h":48},"tags":["Tank","Mage"],"partype":"Mana","stats":{"hp":590,"hpperlevel":104,"mp":418,"mpperlevel":25,"movespeed":330,"armor":21,"armorperlevel":4.2,"spellblock":30,"spellblockperlevel":1.3,"attackrange":550,"hpregen":2.5,"hpregenperlevel":0.6,"mpregen":8,"mpregenperlevel":0.8,"crit":0,"critperlevel":0,"attackdamage":53,"attackdamageperlevel":3,"attackspeedperlevel":2.2,"attackspeed":0.668}},"DrMundo":{"version":"15.15.1","id":"DrMundo","key":"36","name":"Dr. Mundo","title":"the Madman of Zaun","blurb":"Dr. Mundo, the Madman of Zaun, stands in for the real catalogue in tests.","info":{"attack":7,"defense":4,"magic":4,"difficulty":5},"image":{"full":"DrMundo.png","sprite":"champion1.png","group":"champion","x":192,"y":0,"w":48,"h":48},"tags":["Tank","Fighter"],"partype":"None","stats":{"hp":590,"hpperlevel":104,"mp":418,"mpperlevel":25,"movespeed":330,"armor":21,"armorperlevel":4.2,"spellblock":30,"spellblockperlevel":1.3,"attackrange":175,"hpregen":6,"hpregenperlevel":0.6,"mpregen":8,"mpregenperlevel":0.8,"crit":0,"critperlevel":0,"attackdamage":53,"attackdamageperlevel":3,"attackspeedperlevel":2.2,"attackspeed":0.668}},"MonkeyKing":{"version":"15.15.1","id":"MonkeyKing","key":"62","name":"Wukong","title":"the Monkey King","blurb":"Wukong, the Monkey King, stands in for the real catalogue in tests.","info":{"attack":3,"defense":4,"magic":8,"difficulty":5},"image":{"full":"MonkeyKing.png","sprite":"champion1.png","group":"champion","x":240,"y":0,"w":48,"h":48},"tags":["Fighter","Tank"],"partype":"Mana","stats":{"hp":590,"hpperlevel":104,"mp":418,"mpperlevel":25,"movespeed":330,"armor":21,"armorperlevel":4.2,"spellblock":30,"spellblockperlevel":1.3,"attackrange":175,"hpregen":2.5,"hpregenperlevel":0.6,"mpregen":8,"mpregenperlevel":0.8,"crit":0,"critperlevel":0,"attackdamage":53,"attackdamageperlevel":3,"attackspeedperlevel":2.2,"attackspeed":0.668}},"Garen":{"version":"15.15.1","id":"Garen","key":"86","name":"Garen","title":"The Might of Demacia","blurb":"Garen, The Might of Demacia, stands in for the real catalogue in tests.","info":{"attack":4,"defense":4,"magic":7,"difficulty":5},"image":{"full":"Garen.png","sprite":"champion1.png","group":"champion","x":288,"y":0,"w":48,"h":48},"tags":["Fighter","Tank"],"partype":"None","stats":{"hp":590,"hpperlevel":104,"mp":418,"mpperlevel":25,"movespeed":330,"armor":21,"armorperlevel":4.2,"spellblock":30,"spellblockperlevel":1.3,"attackrange":175,"hpregen":6,"hpregenperlevel":0.6,"mpregen":8,"mpregenperlevel":0.8,"crit":0,"critperlevel":0,"attackdamage":53,"attackdamageperlevel":3,"attackspeedperlevel":2.2,"attackspeed":0.668}},"Belveth":{"version":"15.15.1","id":"Belveth","key":"200","name":"Bel'Veth","title":"the Empress of the Void","blurb":"Bel'Veth, the Empress of the Void, stands in for the real catalogue in tests.","info":{"attack":5,"defense":4,"magic":6,"difficulty":5},"image":{"full":"Belveth.png","sprite":"champion1.png","group":"champion","x":336,"y":0,"w":48,"h":48},"tags":["Fighter"],"partype":"","stats":{"hp":590,"hpperlevel":104,"mp":418,"mpperlevel":25,"movespeed":330,"armor":21,"armorperlevel":4.2,"spellblock":30,"spellblockperlevel":1.3,"attackrange":175,"hpregen":2.5,"hpregenperlevel":0.6,"mpregen":8,"mpregenperlevel":0.8,"crit":0,"critperlevel":0,"attackdamage":53,"attackdamageperlevel":3,"attackspeedperlevel":2.2,"attackspeed":0.668}}}})json";
  return document;
}

// The same eight champions as in the lists, but as an array with numeric ids, headed by a None
// entry with id -1 that a reader has to leave out of the real champions. `alias` equals the
// textual id of the lists in both languages and is what ties the two together. The locale must
// match exactly: anything but "zh_CN" gets the English text, so "de_DE" does too, whereas
// LocalChampionList has no answer for it.
std::string ChampionSummary(std::string_view locale) {
  if (locale == "zh_CN") {
    // In Chinese `name` holds the champion's epithet and `description` the actual name: for id 1
    // they are 黑暗之女 and 安妮 (Annie). The English entries have the actual name in `name` and carry
    // neither `description` nor `contentId`, so those two keys are optional to a reader. The
    // literal is of plain char, so its bytes follow the compiler's execution character set, which
    // has to be UTF-8 for this to be valid JSON text.
    return R"([{"id":-1,"name":"无","description":"","alias":"None","contentId":"","squarePortraitPath":"/lol-game-data/assets/v1/champion-icons/-1.png","roles":[]},{"id":1,"name":"黑暗之女","description":"安妮","alias":"Annie","contentId":"","squarePortraitPath":"/lol-game-data/assets/v1/champion-icons/1.png","roles":[]},{"id":20,"name":"雪原双子","description":"努努和威朗普","alias":"Nunu","contentId":"","squarePortraitPath":"/lol-game-data/assets/v1/champion-icons/20.png","roles":[]},{"id":36,"name":"祖安狂人","description":"蒙多医生","alias":"DrMundo","contentId":"","squarePortraitPath":"/lol-game-data/assets/v1/champion-icons/36.png","roles":[]},{"id":62,"name":"齐天大圣","description":"孙悟空","alias":"MonkeyKing","contentId":"","squarePortraitPath":"/lol-game-data/assets/v1/champion-icons/62.png","roles":[]},{"id":86,"name":"德玛西亚之力","description":"盖伦","alias":"Garen","contentId":"","squarePortraitPath":"/lol-game-data/assets/v1/champion-icons/86.png","roles":[]},{"id":103,"name":"九尾妖狐","description":"阿狸","alias":"Ahri","contentId":"","squarePortraitPath":"/lol-game-data/assets/v1/champion-icons/103.png","roles":[]},{"id":145,"name":"虚空之女","description":"卡莎","alias":"Kaisa","contentId":"","squarePortraitPath":"/lol-game-data/assets/v1/champion-icons/145.png","roles":[]},{"id":200,"name":"虚空女皇","description":"卑尔维斯","alias":"Belveth","contentId":"","squarePortraitPath":"/lol-game-data/assets/v1/champion-icons/200.png","roles":[]}])";
  }
  // The entries are in ascending order of id, as in the Chinese text. A champion added here
  // belongs in that text and in both champion lists as well, or the languages no longer cover the
  // same set.
  return R"([{"id":-1,"name":"None","alias":"None","squarePortraitPath":"/lol-game-data/assets/v1/champion-icons/-1.png","roles":[]},{"id":1,"name":"Annie","alias":"Annie","squarePortraitPath":"/lol-game-data/assets/v1/champion-icons/1.png","roles":[]},{"id":20,"name":"Nunu & Willump","alias":"Nunu","squarePortraitPath":"/lol-game-data/assets/v1/champion-icons/20.png","roles":[]},{"id":36,"name":"Dr. Mundo","alias":"DrMundo","squarePortraitPath":"/lol-game-data/assets/v1/champion-icons/36.png","roles":[]},{"id":62,"name":"Wukong","alias":"MonkeyKing","squarePortraitPath":"/lol-game-data/assets/v1/champion-icons/62.png","roles":[]},{"id":86,"name":"Garen","alias":"Garen","squarePortraitPath":"/lol-game-data/assets/v1/champion-icons/86.png","roles":[]},{"id":103,"name":"Ahri","alias":"Ahri","squarePortraitPath":"/lol-game-data/assets/v1/champion-icons/103.png","roles":[]},{"id":145,"name":"Kai'Sa","alias":"Kaisa","squarePortraitPath":"/lol-game-data/assets/v1/champion-icons/145.png","roles":[]},{"id":200,"name":"Bel'Veth","alias":"Belveth","squarePortraitPath":"/lol-game-data/assets/v1/champion-icons/200.png","roles":[]}])";
}

// The champion list for a locale, or nullopt for a locale without one, which a caller must tell
// apart from an empty document. "en_US" gives a copy of DefaultChampionList, so the two never
// differ; "zh_CN" has a text of its own.
std::optional<std::string> LocalChampionList(std::string_view locale) {
  if (locale == "en_US") return DefaultChampionList();
  if (locale == "zh_CN") {
    // A slimmer document than the English one: entries have no blurb, info, image or stats, and
    // `tags` is empty, so a reader may depend only on fields such as id, key, name and title. The
    // epithet is in `name` and the actual name in `title`, the reverse of the English list, where
    // Annie is the name and "the Dark Child" the title. The version differs too, 16.13.1 against
    // 15.15.1, which shows which of the two lists was read.
    return R"({"type":"champion","format":"standAloneComplex","version":"16.13.1","data":{"Annie":{"version":"16.13.1","id":"Annie","key":"1","name":"黑暗之女","title":"安妮","tags":[],"partype":"法力"},"Nunu":{"version":"16.13.1","id":"Nunu","key":"20","name":"雪原双子","title":"努努和威朗普","tags":[],"partype":"法力"},"DrMundo":{"version":"16.13.1","id":"DrMundo","key":"36","name":"祖安狂人","title":"蒙多医生","tags":[],"partype":"法力"},"MonkeyKing":{"version":"16.13.1","id":"MonkeyKing","key":"62","name":"齐天大圣","title":"孙悟空","tags":[],"partype":"法力"},"Garen":{"version":"16.13.1","id":"Garen","key":"86","name":"德玛西亚之力","title":"盖伦","tags":[],"partype":"法力"},"Ahri":{"version":"16.13.1","id":"Ahri","key":"103","name":"九尾妖狐","title":"阿狸","tags":[],"partype":"法力"},"Kaisa":{"version":"16.13.1","id":"Kaisa","key":"145","name":"虚空之女","title":"卡莎","tags":[],"partype":"法力"},"Belveth":{"version":"16.13.1","id":"Belveth","key":"200","name":"虚空女皇","title":"卑尔维斯","tags":[],"partype":"法力"}}})";
  }
  return std::nullopt;
}

// The gameflow session for one phase, put together from fixed text and a few inserted values.
// `phase` and `puuid` go in as they are, without JSON escaping, so neither may contain a quote, a
// backslash or a control character. `champion` and `puuid` appear only if the teams are written;
// `gameId` and `phase` appear always. The queue is fixed, ranked solo with id 420.
std::string SessionDocument(const std::string& phase, int64_t champion, std::string_view puuid, bool teams,
                            int64_t gameId) {
  // Feeds both `running` and `visible`, which are therefore true in InProgress alone: during
  // Reconnect the game counts as neither.
  const bool running = phase == "InProgress";
  // Asking for teams is not enough: up to and including ChampSelect they stay empty whatever the
  // caller passed. With `teams` true, "ChampSelect" gives [] for both sides, and "GameStart",
  // "Reconnect" or "EndOfGame" give filled ones. The list names the phases without teams, so a
  // phase name it doesn't know counts as having them.
  teams = teams && phase != "Lobby" && phase != "Matchmaking" && phase != "ReadyCheck" && phase != "ChampSelect" &&
          phase != "None";
  // The player is the second entry, after a teammate on 266, so a reader has to find them by puuid
  // and can't take the first. Summoner ids are written with a decimal point, 1000001.0, which a
  // reader accepting only JSON integers would refuse. The + operators bind tighter than ?:, so the
  // whole concatenation belongs to the second branch.
  const std::string teamOne =
      !teams ? "[]"
             : R"([{"championId":266,"puuid":"00000000-0000-4000-8000-000000000002","summonerId":1000002.0},)"
               R"({"championId":)" +
                   std::to_string(champion) + R"(,"lastSelectedSkinIndex":0,"profileIconId":29,"puuid":")" +
                   std::string(puuid) +
                   R"(",)"
                   R"("selectedPosition":"MIDDLE","selectedRole":"","summonerId":1000001.0,)"
                   R"("summonerInternalName":"Player1","summonerName":"Player1","teamOwner":false,)"
                   R"("teamParticipantId":1}])";
  // One opponent with fewer keys than the player's entry: no summonerId, for one, so a reader must
  // allow for its absence.
  const std::string teamTwo =
      !teams ? "[]" : R"([{"championId":238,"puuid":"00000000-0000-4000-8000-000000000003","summonerName":"Foe"}])";
  // The leading std::string is needed because two literals can't be added with +; literals
  // standing side by side are joined by the compiler before any + applies. The phase proper is the
  // last member of the outer object. Another `phase`, always "None", comes earlier inside
  // gameDodge, and several objects have an `id` of their own (18 for the game type, 420 for the
  // queue, 11 for the map), so a reader has to go by the nesting, not by the first match in the
  // text.
  return std::string(R"({"gameClient":{"observerServerIp":"","observerServerPort":0,"running":)") +
         (running ? "true" : "false") + R"(,"serverIp":"","serverPort":0,"visible":)" + (running ? "true" : "false") +
         R"(},"gameData":{"gameId":)" + std::to_string(gameId) +
         R"(,"gameName":"","isCustomGame":false,"password":"",)"
         R"("playerChampionSelections":[{"championId":103,"selectedSkinIndex":0,"spell1Id":4,"spell2Id":14,)"
         R"("summonerInternalName":"Player1"}],"queue":{"allowablePremadeSizes":[1,2],"areFreeChampionsAllowed":true,)"
         R"("assetMutator":"","category":"PvP","championsRequiredToPlay":20,"description":"Ranked Solo/Duo",)"
         R"("detailedDescription":"","gameMode":"CLASSIC","gameTypeConfig":{"advancedLearningQuests":false,)"
         R"("allowTrades":true,"banMode":"StandardBanStrategy","banTimerDuration":32,"battleBoost":false,)"
         R"("crossTeamChampionPool":false,"deathMatch":false,"doNotRemove":false,"duplicatePick":false,)"
         R"("exclusivePick":true,"id":18,"learningQuests":false,"mainPickTimerDuration":32,"maxAllowableBans":10,)"
         R"("name":"GAME_CFG_TEAM_BUILDER_DRAFT","onboardCoopBeginner":false,"pickMode":"TeamBuilderDraftPickStrategy",)"
         R"("postPickTimerDuration":32,"reroll":false,"teamChampionPool":false},"id":420,"isRanked":true,)"
         R"("isTeamBuilderManaged":true,"isTeamOnly":false,"lastToggledOffTime":0,"lastToggledOnTime":0,"mapId":11,)"
         R"("maxLevel":0,"maxSummonerLevelForFirstWinOfTheDay":0,"maximumParticipantListSize":2,"minLevel":0,)"
         R"("minimumParticipantListSize":1,"name":"Ranked Solo/Duo","numPlayersPerTeam":5,)"
         R"("queueAvailability":"Available","queueRewards":{"isChampionPointsEnabled":true,"isIpEnabled":true,)"
         R"("isXpEnabled":true,"partySizeIpRewards":[]},"removalFromGameAllowed":false,)"
         R"("removalFromGameDelayMinutes":0,"shortName":"","showPositionSelector":true,"spectatorEnabled":true,)"
         R"("type":"RANKED_SOLO_5x5"},"spectatorsAllowed":false,"teamOne":)" +
         teamOne + R"(,"teamTwo":)" + teamTwo +
         R"(},)"
         R"("gameDodge":{"dodgeIds":[],"phase":"None","state":"Invalid"},"map":{"assets":{)"
         R"("champ-select-background-sound":"lol-game-data/assets/content/src/sound/music-cs-draft.ogg",)"
         R"("game-select-icon-default":"lol-game-data/assets/content/src/img/game-select-icon-default.png",)"
         R"("map-north":"lol-game-data/assets/content/src/img/map-north.png"},)"
         R"("categorizedContentBundles":{},"description":"","gameMode":"CLASSIC","gameModeName":"Summoner's Rift",)"
         R"("gameModeShortName":"Summoner's Rift","gameMutator":"","id":11,"isRGM":false,"mapStringId":"SR",)"
         R"("name":"Summoner's Rift","perPositionDisallowedSummonerSpells":{},"perPositionRequiredSummonerSpells":{},)"
         R"("platformId":"","platformName":"","properties":{"suppressRunesMasteriesPerks":false}},"phase":")" +
         phase + R"("})";
}

}  // namespace simulator
