#include "ui/names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <vector>

#include "support/files_and_env.h"

namespace ui {
namespace {

using Kind = Resolution::Kind;

// Names as players type them, against the real champion list.
TEST(ChampionNames, TypedFormsResolveAsThePlayerMeant) {
  const std::filesystem::path real = VEXO_SHARED_FIXTURES "/real/datadragon-champion-15.15.1-en_US.json";
  if (!std::filesystem::exists(real)) GTEST_SKIP() << testing_support::NoRealFixture(real.filename().string());
  std::map<std::string, models::Champion> champions;
  ASSERT_TRUE(models::DecodeChampionMap(testing_support::ReadFile(real), champions));

  struct Case {
    const char* typed;
    Kind kind;
    const char* name;  // defaultSet, exact, loose: the name; ambiguous: candidates joined by ","; unknown: suggestion
  } cases[] = {
      {"default", Kind::defaultSet, "default"},
      {"DeFaUlT", Kind::defaultSet, "default"},
      {"ahri", Kind::exact, "Ahri"},
      {"AHRI", Kind::exact, "Ahri"},
      {"Kai'Sa", Kind::exact, "Kai'Sa"},
      {"wukong", Kind::exact, "Wukong"},
      {"nunu & willump", Kind::exact, "Nunu & Willump"},
      {"kaisa", Kind::loose, "Kai'Sa"},
      {"Kai\u2019Sa", Kind::loose, "Kai'Sa"},  // a curly apostrophe
      {"K\u00e1i'sa", Kind::loose, "Kai'Sa"},  // an accent
      {"MonkeyKing", Kind::loose, "Wukong"},
      {"nunu", Kind::loose, "Nunu & Willump"},
      {"jarvan", Kind::loose, "Jarvan IV"},
      {"chogath", Kind::loose, "Cho'Gath"},
      {"mundo", Kind::loose, "Dr. Mundo"},
      {"drmundo", Kind::loose, "Dr. Mundo"},
      {"belveth", Kind::loose, "Bel'Veth"},
      {"ksante", Kind::loose, "K'Sante"},
      {"renata", Kind::loose, "Renata Glasc"},
      {"Nunu and Willump", Kind::loose, "Nunu & Willump"},
      {"nunu&willump", Kind::loose, "Nunu & Willump"},
      // Initials, whole words however short, and nicknames.
      {"MF", Kind::loose, "Miss Fortune"},
      {"tf", Kind::loose, "Twisted Fate"},
      {"tk", Kind::loose, "Tahm Kench"},
      {"xz", Kind::loose, "Xin Zhao"},
      {"ls", Kind::loose, "Lee Sin"},
      {"yi", Kind::loose, "Master Yi"},
      {"sol", Kind::loose, "Aurelion Sol"},
      {"j4", Kind::loose, "Jarvan IV"},
      {"asol", Kind::loose, "Aurelion Sol"},
      {"gp", Kind::loose, "Gangplank"},
      {"ez", Kind::loose, "Ezreal"},
      {"lb", Kind::loose, "LeBlanc"},
      {"ww", Kind::loose, "Warwick"},
      {"cass", Kind::loose, "Cassiopeia"},
      {"heimer", Kind::loose, "Heimerdinger"},
      {"noc", Kind::loose, "Nocturne"},
      {"morde", Kind::loose, "Mordekaiser"},
      {"voli", Kind::loose, "Volibear"},
      {"mor", Kind::ambiguous, "Mordekaiser,Morgana"},
      // Suggestions only where likely right.
      {"ahrii", Kind::unknown, "Ahri"},
      {"ahir", Kind::unknown, "Ahri"},  // letters swapped; Azir is as close but starts otherwise
      {"defualt", Kind::unknown, "default"},
      {"qqqqq", Kind::unknown, ""},
      {"asdf", Kind::unknown, ""},
      // Too short, or a word that starts another name: ask for more.
      {"ah", Kind::ambiguous, "Ahri"},
      {"j", Kind::ambiguous, "Janna,Jarvan IV,Jax,Jayce,Jhin,Jinx"},
      {"sin", Kind::ambiguous, "Lee Sin,Singed"},
      {"zq", Kind::unknown, ""},   // 3 characters or fewer: too many names are that close
      {"jxa", Kind::unknown, ""},  // one swap from Jax, but too short to be likely right
      {"mel2", Kind::unknown, "Mel"},
      {"blitzcrnk", Kind::unknown, "Blitzcrank"},
      {"'", Kind::unknown, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const Resolution r = ResolveChampionName(c.typed, champions);
    EXPECT_EQ(r.kind, c.kind);
    std::string got = r.name;
    if (c.kind == Kind::ambiguous) {
      got.clear();
      for (const auto& n : r.candidates) got += (got.empty() ? "" : ",") + n;
    }
    if (c.kind == Kind::unknown) got = r.suggestion;
    EXPECT_EQ(got, c.name);
  }
  // A line pasted by mistake is no name, and close to none.
  const Resolution pasted = ResolveChampionName("Blitzcrank" + std::string(200000, 'x'), champions);
  EXPECT_EQ(pasted.kind, Kind::unknown);
  EXPECT_EQ(pasted.suggestion, "");
}

// A whole word of one name that starts another is ambiguous. Today's list
// has one such word; a new champion adding another shows here, so that its
// answers are looked at before players meet them.
TEST(ChampionNames, WordsThatStartAnotherName) {
  const std::filesystem::path real = VEXO_SHARED_FIXTURES "/real/datadragon-champion-15.15.1-en_US.json";
  if (!std::filesystem::exists(real)) GTEST_SKIP() << testing_support::NoRealFixture(real.filename().string());
  std::map<std::string, models::Champion> champions;
  ASSERT_TRUE(models::DecodeChampionMap(testing_support::ReadFile(real), champions));
  std::set<std::string> colliding;
  for (const auto& [key, champ] : champions) {
    std::string name = champ.Name;
    for (size_t at = 0; at <= name.size();) {
      const size_t end = std::min(name.find(' ', at), name.size());
      const std::string word = name.substr(at, end - at);
      at = end + 1;
      if (FoldName(word).size() < 3 || FoldName(word) == FoldName(name)) continue;
      if (ResolveChampionName(word, champions).kind == Kind::ambiguous) colliding.insert(FoldName(word));
    }
  }
  EXPECT_EQ(colliding, std::set<std::string>{"sin"});
}

// A set file's name is read as a typed name: what it means, whatever kind
// of answer the console would give.
TEST(ChampionNames, NamesMeantGivesEveryChampionAnAnswerNames) {
  std::map<std::string, models::Champion> champions;
  for (auto [key, name] : {std::pair{"145", "Kai'Sa"}, {"21", "Miss Fortune"}, {"64", "Lee Sin"}, {"27", "Singed"}}) {
    champions[key].Key = key;
    champions[key].ID = name;
    champions[key].Name = name;
  }
  struct Case {
    const char* typed;
    std::vector<std::string> meant;
  } cases[] = {
      {"kai'sa", {"Kai'Sa"}},   {"kaisa", {"Kai'Sa"}}, {"mf", {"Miss Fortune"}},
      {"default", {"default"}}, {"notes", {}},         {"sin", {"Lee Sin", "Singed"}},
  };
  for (const Case& c : cases) EXPECT_EQ(NamesMeant(c.typed, champions), c.meant) << c.typed;
}

TEST(ChampionNames, FoldingKeepsOnlyLettersAndDigits) {
  EXPECT_EQ(FoldName("Kai\u2019Sa"), "kaisa");
  EXPECT_EQ(FoldName("Nunu & Willump"), "nunuwillump");
  EXPECT_EQ(FoldName("Dr. Mundo"), "drmundo");
  EXPECT_EQ(FoldName("\u00c9LISE"), "elise");
  EXPECT_EQ(FoldName("Stra\u00dfe \u0141\u00f3d\u017a"), "strasselodz");
  EXPECT_EQ(FoldName("e\u0301"), "e");  // a combining accent
}

}  // namespace
}  // namespace ui
