#include "plog/plog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

namespace plog {
namespace {

std::chrono::system_clock::time_point localTime(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TEST(Plog, RecordFormatAndLineFeedRule) {
  const auto when = localTime(2026, 3, 7, 9, 5, 2);
  EXPECT_EQ(FormatRecord(when, "Background loop started"), "2026/03/07 09:05:02 Background loop started\n");
  // A message that already ends with a line feed does not get a second one.
  EXPECT_EQ(FormatRecord(when, "Current phase: Lobby\n"), "2026/03/07 09:05:02 Current phase: Lobby\n");
  EXPECT_EQ(FormatRecord(localTime(2026, 12, 31, 23, 59, 59), "a\n\n"), "2026/12/31 23:59:59 a\n\n");
}

TEST(Plog, HelpersFormatOutsideTextSafely) {
  std::vector<std::string> records;
  ScopedSink sink([&](std::string_view r) { records.emplace_back(r); });
  ErrorfWithBackup("unable to set keybindings to champion %s", "Nunu & 100%s");
  Infof("Current phase: %s\n", "Lobby");
  ASSERT_EQ(records.size(), 2u);
  const std::regex record(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*)\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(records[0], m, record)) << records[0];
  EXPECT_EQ(m[1].str(), "unable to set keybindings to champion Nunu & 100%s");
  ASSERT_TRUE(std::regex_match(records[1], m, record)) << records[1];
  EXPECT_EQ(m[1].str(), "Current phase: Lobby");
}

// What a poll would repeat every second is written when it changes; a
// failure when it starts, once a minute while it lasts, and when it ends.
TEST(Plog, RepeatedRecordsAreWrittenWhenTheyTellSomethingNew) {
  std::vector<std::string> records;
  ScopedSink sink([&](std::string_view r) { records.emplace_back(r.substr(r.find(' ', 11) + 1)); });
  WhenChanged phase;
  for (const char* p : {"Lobby", "Lobby", "ChampSelect", "ChampSelect", "Lobby"}) phase.Write(p);
  EXPECT_EQ(records, (std::vector<std::string>{"Lobby\n", "ChampSelect\n", "Lobby\n"}));

  records.clear();
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  Failing sending("sending works again", [&] { return now; });
  sending.Succeeded();  // nothing was failing
  for (int second = 0; second <= 150; ++second) {
    sending.Failed(second < 100 ? "refused: 503\n" : "refused: 500\n");
    now += std::chrono::seconds(1);
  }
  now -= std::chrono::hours(1);  // the clock set back
  sending.Failed("refused: 500");
  sending.Succeeded();
  sending.Succeeded();
  EXPECT_EQ(records, (std::vector<std::string>{"refused: 503\n", "refused: 503 (still failing)\n",
                                               "refused: 500 (still failing)\n", "refused: 500 (still failing)\n",
                                               "sending works again\n"}));
  EXPECT_FALSE(sending.IsFailing());

  // A save tried every 5 s while the disk refuses: once a minute for each
  // champion, saying how many were left out.
  records.clear();
  AtMostEveryMinute retries([&] { return now; });
  for (int second = 0; second < 125; second += 5) {
    retries.Write("ahri", "refused for ahri\n");
    if (second == 10) retries.Write("annie", "refused for annie");
    now += std::chrono::seconds(5);
  }
  EXPECT_EQ(records, (std::vector<std::string>{"refused for ahri\n", "refused for annie\n",
                                               "refused for ahri (and 11 more like it in the last minute)\n",
                                               "refused for ahri (and 11 more like it in the last minute)\n"}));
}

TEST(Plog, ConcurrentWritersProduceWholeRecords) {
  std::mutex mu;
  std::string all;
  // The sink appends piecewise, as a stream would, so interleaving would show.
  ScopedSink sink([&](std::string_view r) {
    for (char c : r) {
      std::lock_guard<std::mutex> lock(mu);
      all += c;
    }
  });
  constexpr int threads = 8, perThread = 200;
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < perThread; ++i) Infof("writer %s record %s padding-padding-padding", t, i);
    });
  }
  for (auto& w : writers) w.join();

  const std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} writer \d+ record \d+ padding-padding-padding)");
  int count = 0;
  size_t start = 0;
  for (size_t nl; (nl = all.find('\n', start)) != std::string::npos; start = nl + 1, ++count) {
    ASSERT_TRUE(std::regex_match(all.substr(start, nl - start), line)) << all.substr(start, nl - start);
  }
  EXPECT_EQ(start, all.size());
  EXPECT_EQ(count, threads * perThread);
}

// A log file keeps several runs: each begins and ends with a record that
// names it, and the first way out alone says why it ended.
TEST(Plog, ARunIsNamedAtItsStartAndItsEnd) {
  std::vector<std::string> records;
  ScopedSink sink([&](std::string_view r) { records.emplace_back(r.substr(r.find(' ', 11) + 1)); });
  StartRun("vexo 1.2.3, process 41", "sets folder /s");
  Infof("between");
  EndRun("Ctrl+C");
  EndRun("its window was closed");
  StartRun("vexo 1.2.3, process 42", "sets folder /s");
  EndRun("quit typed");
  EXPECT_EQ(records,
            (std::vector<std::string>{
                "vexo 1.2.3, process 41 starts: sets folder /s\n", "between\n", "vexo 1.2.3, process 41 ends: Ctrl+C\n",
                "vexo 1.2.3, process 42 starts: sets folder /s\n", "vexo 1.2.3, process 42 ends: quit typed\n"}));
}

// Whatever text an error carries, the client's password never reaches the
// log.
TEST(Plog, ASecretNeverReachesTheLog) {
  std::vector<std::string> records;
  ScopedSink sink([&](std::string_view r) { records.emplace_back(r.substr(r.find(' ', 11) + 1)); });
  NeverLog("s3cr3t-Token_xyz");
  NeverLog("short");  // no password is this short: words like it must stay
  ErrorfWithBackup("refused: --remoting-auth-token=%s and again %s", "s3cr3t-Token_xyz", "s3cr3t-Token_xyz\n");
  Infof("a short word");
  EXPECT_EQ(records, (std::vector<std::string>{"refused: --remoting-auth-token=<hidden> and again <hidden>\n",
                                               "a short word\n"}));
}

TEST(PlogDeathTest, FatalEndsWithStatusOne) {
  EXPECT_EXIT(FatalfWithCode("unable to get champion map by key: %s\n", "boom"), testing::ExitedWithCode(1),
              testing::HasSubstr(" unable to get champion map by key: boom\n"));
  EXPECT_EXIT(
      {
        StartRun("vexo 1.2.3, process 7", "");
        FatalfWithCode("unable to get champion map by key: %s\n", "boom");
      },
      testing::ExitedWithCode(1),
      testing::AllOf(testing::HasSubstr(" boom\n"),
                     testing::HasSubstr(" vexo 1.2.3, process 7 ends: a fatal error (the record before)\n")));
}

}  // namespace
}  // namespace plog
