#include "sim/run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace sim {
namespace {

// How far a test of minutes is, for scripts/test to show while it runs: it
// names a folder in VEXO_TEST_PROGRESS and reads the file of the test's
// name there.
void sayProgress(const std::string& where) {
  const char* folder = std::getenv("VEXO_TEST_PROGRESS");
  if (folder == nullptr) return;
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  std::ofstream(std::string(folder) + "/" + test->test_suite_name() + "." + test->name()) << where << "\n";
}

// Seeds played in every test run, a simulated day of 6 hours each, checked
// against the player's promises. Each seed is here because it broke a
// promise when a fault was planted (or, for 22, when the fault was real):
//   1    a game launched and then over not saved; offline, a failed setup
//        ending vexo; a set binding some events sent as it is; the default
//        compared as text; an escape pair not copied as written; the
//        history keeping 19; the console ending at a failed request; a
//        save the disk refused not tried again
//   2    the set sent on every poll; any 404 read as "no session"; a failed
//        listing after the client was found ending vexo; a line of quotes;
//        an end of input typed at the console ending it
//   4    a game saved as the last pick read, though its teams named the
//        champion played (a swap in the last seconds)
//   5    a binding text tested by its opening quote alone; a sets folder
//        vexo cannot use at start ending vexo
//   7    the console waiting for the client before it answers
//   22   a listing that fails at a first start ending vexo (a real fault)
//   84   the after-game save reading through the client of the game's end
//   105  the console not looking afresh for a client started again
//   12   a set of some events laid over a read of the client's bindings,
//        undoing a key the player changed as vexo read them
//   13   a copy in the history for a save the disk refused (with its
//        removal taken back)
//   92   a file that does not read replaced by a copy of the default
//   124  a failed launch that the player reconnects forgotten
//   131  a failed send forgetting the champion
//   2351 a name answered "not running" when the fresh look for a client
//        just started again met a failed listing (a real fault)
//   1460 a copy of the default saved for a champion played on it, when the
//        folder refused every access at the game's end (a real fault)
//   117741  a set of some events laid over a read of the client's bindings,
//        undoing a rebind made in that moment (found in an earlier world)
//   101114  a save the judge never saw, the player removing the file in the
//        second after it (a fault of the judge's, in an earlier world)
// Seeds that break a promise when a fault is planted again
// (tests/sim/planted_faults.txt), and the judge's own faults:
//   3    "Key bindings saved" said when the write failed
//   16   the set taken never forgotten between champion selects
//   37   a new client no reason to send the set again
//   42   the judge owing a save of a champion told to a process that died
//   109  the same, for a process started again in a game
//   167  the judge owing a new client the set it had already taken
//   487  the judge owing a set after a lock-in while vexo's process was down
//   6012, 13257, 13991, 22348, 26411  the judge owing an answer to an end
//        of input typed while vexo's process was down
//   10117  the judge counting a lock-in's 10 s before vexo was told of
//        champion select (a lobby is polled every 10 s)
//   24829, 26297  the judge refusing the default sent while the disk
//        refused to read the champion's own set
//   4743  the judge owing a history copy the disk refused (the save goes on
//        without it)
//   11148  the judge owing a history copy of the player's edit made between
//        vexo's copy and its replace
//   16067  the judge owing an exact history when the disk refused to
//        remove a failed save's copy
//   28   a folder the disk did not flush after a set was moved into place
//        taken for a failed save: its history copy removed
//   28976  an after-game save that read the default as missing while the
//        folder refused, and saved a copy of it once the folder took writes
//   14908  the judge owing a set for a champion whose set the client took
//        a moment before a swap that came back to it
//   16252  the judge calling an after-game save a copy of the default when
//        the player removed the champion's set as vexo saved it
//   37934  the judge taking the answer to an end of input typed while a
//        line's answer was awaited for that line's
//   83277  the judge owing an exact history when vexo's process died at a
//        request while the console's save was between its steps
//   107236  the judge owing a history copy when the disk refused to make
//        the history folder itself
//   101909, 130814  the judge owing an exact history when the disk
//        refused to list it for the save's trim
// The client's event stream, the judge learning what vexo may know from it:
//   3, 88  a set sent for a pick the stream told (once a moment after a
//        take, read stale) taken for a set sent again
//   516, 975  a game saved as a pick the stream told, or not yet acted on
//        as a request hung, taken for another champion's
//   5870  a set of the pick told by request, sent by a worker set up again
//        whose new stream had not told the newest
//   1772, 3404, 3820, 1528  a set owed before the game started though
//        vexo needs a moment, the disk refused, the client did not take sets
//        yet, or the set was written after vexo read the pick
//   3688  a game saved as the pick the stream told after the one read
//   4247, 5096  the pick of a champion select before kept into a new one
//        whose pick could not be read, a silent stream hiding the lobby
//        between (a real fault)
//   3410  a worker that lost its client keeping its stream open while it
//        waited to be set up again (a real fault)
//   118082  the judge owing a set before the game for a pick the stream
//        told in the champion select before, of the same champion
//   109163  an older pick the stream told brought back, when both requests
//        failed, after a request had read the newer one (a real fault)
//   214603  the judge owing a line's save though the client's bindings
//        were reset, no key bound, when vexo read them
//   230554  a game's end, a whole champion select and the next game's
//        start unseen by a stream gone silent: the next game saved as the
//        champion of the one before (a real fault)
//   276151, 286092  a set sent again for the pick a request read after
//        the client started again, the stream that told it first gone
//        with the client it came from
//   275999  a set for the pick the stream told a moment before a swap it
//        also told, taken for a set of no champion's
//   309579  the judge taking vexo to have forgotten a pick it had read
//        from a stream it then closed (vexo closed it for a pick the stream
//        itself told as a heartbeat poll ran; it no longer does)
//   300872  the judge owing a history copy the disk refused, because an
//        earlier save had kept the same text
// Each champion's own set: empty, null and missing keys, games vexo did not
// set up, no set replaced unkept:
//   2    a null binding failing the client's whole bindings
//   1    an event a set names without a key not sent, the champion
//        before's key left there
//   5    a set of some events saved whole after its game; a game its
//        champion's own set did not set up saved over that set
//   19   a set of some events saved without what the game changed beside
//        it; the default kept though the game changed keys beyond it
//   68   a set the history could not keep replaced all the same
//   4    the client's empty answer after a game kept as its bindings
//   7427  a game's save written over the console's save of a moment
//        before (a real fault)
//   8639  a launch whose rest a silent stream hid saved as a game, though
//        the launch had failed and the player left
//   3885, 19012, 3812  the judge owing a save that vexo could not know it
//        owed: the set's answer lost, a read answered with an error, a
//        read vexo could not decode
//   10567  a game launching after one seen running, its champion select
//        unseen: its teams made the game before a save of the new champion's
//        (a real fault)
//   16295  the same game kept in mind as the one before, saved as its
//        champion's
//   4213, 5172, 58300, 142665  the judge owing a save of a set of some
//        events or of a default: a console save of the same text, a read of
//        the console's taken for vexo's, an answer lost
//   11666, 28359, 107230, 211857, 239897  the judge refusing a save vexo
//        could not tell from the right one: a client closed in the next game
//        and back after it, the same champion twice, an edit of the
//        player's within the second
//   136825  the judge dropping a line typed while vexo was down, which the
//        next process answered
//   17   a game whose end the polls missed dropped when the next champion
//        select begins
//   26   a game launching after one seen running taken for that one
//   456638  the judge refusing a save over the own set of a champion whose
//        set the client took, though it took it for another's of the same
//        keys
//   1626, 4402  a game's save vexo said it kept for its next start, lost
//        with its process
//   248, 490  a kept save written at the next start over a set the player
//        edited while vexo was closed
//   9345  the judge owing a kept save over a set edited during its game,
//        which a folder refused when it was kept leaves vexo no way to see
//   7086  the judge refusing a save as the pick vexo took the game before
//        for, two games in a row never told
//   1969  the judge counting a line typed as vexo's process died from its
//        typing, not from the next process's start
//   45751  the judge taking a later game's end for that of a game whose
//        client closed as it launched
//   73188  a kept save dropped as written since when nothing told what the
//        set file held (no set of its own went out, reads refused)
//   98   a temporary file of a write cut short by vexo's death left in the
//        sets folder for ever
//   430, 1004  the judge taking an event sent before a lock-in (or a lock-in
//        of the champion already locked) for news of that lock-in
//   98304  a champion-select event lost, the pick read by request, then a
//        swap back to the champion the stream last told: no news to the
//        stream, so the swap never counted once both pick requests failed
//        (a real fault)
//   51387, 651  a lock-in of the last second that a lagging stream told only
//        once the game launched, or ran: the game saved as the champion
//        read before (a real fault)
//   52   an undo at a full history: the copy put back left it only after the
//        trim, which had pushed out a set it owed (a real fault)
//   758, 2600, 23008, 37144, 85892  the judge owing an undone history the
//        sets trimmed from it before, or the set it put back (judged before
//        the answer came, or with a game's save of the set landing with it)
//   200868  the judge missing a refusal of the disk that began and ended
//        between two of its looks, and owing the save it delayed in 10 s
//   3, 14  the judge closing a game's window while the client answered
//        errors, though vexo could learn of the game's end only after them
//   272  a relaunch poll's teams (the next game's launch, its session naming
//        the game before) renaming the game in mind (a real fault)
//   944, 1486  a reconnect after a game's end starting its save again (a
//        real fault)
//   1417  the judge owing a save's own set rules from a process that died,
//        when the next one saved the game at a reconnect after it
//   19, 371  a game's save counting the player's writes from its first try,
//        not from the game's end: it lands over an undo (19) or a name
//        typed (371) in the seconds between
//   8    the history ordered by the copies' times, the clock jumping back
//        between saves: undo put back an older copy (P5 first; P18 alone)
//   15   the trim counting a file of the player's in the history as one of
//        vexo's copies, and removing it
//   1911  a newer kept save not told of an older one's write: the next start
//        drops it as written since
//   21   a hand edit made as a game's save waits, written over (a real
//        fault: the save now compares the file with its text at the end)
//   61   the judge owing an undo's answer only for vexo's copies: a file of
//        the player's put back is named by its file
//   781, 8281  the judge owing a save in line behind an older game's save of
//        the same set within 6 s of the disk taking writes, not of that
//        one's write
// A game's end the stream tells, the kept saves' folder, the give-up's word
// and the log's file:
//   713  the judge taking the game before (its champion one the list
//        lacks, so no game of the judge's) for the one whose end the
//        stream told
//   753, 1449  the judge owing the keys' read for an end the stream told
//        late, once the client had crashed and reconnected after it
//   5    kept saves written beside unsaved/, what a keep cut short left
//        there never removed, a kept save left once its game was saved,
//        and the log opened cut at a new process's start
//   6    a save that gave up reading the client saying nothing
//   1040, 4013  a relaunch, the client answering errors for minutes, then
//        the next game running: the game in mind saved with the keys held
//        at its relaunch, older than its end (a real fault)
//   5375  the judge taking a champion's own game's save for that of an older
//        game vexo was never told the champion of, whose picks named it
//   13517  the judge owing a process started after a game's save the
//        knowledge of it: a set the player emptied since is no set
//   2668  a pick, the client answering errors for minutes, a dodge and a
//        whole champion select unseen, then the next game running: saved
//        over the set of the pick seen before (a real fault)
//   305  a name typed while a first start asked the client for its keys,
//        then the first default written all the same (a real fault)
//   3331  the same, the name typed between the folder's last look and the
//        default's write
//   2060, 3516  a relaunch, a minute of errors across the game's end, a quick
//        requeue and the next game's launch: the silence forgotten at the
//        launch, or too short to count, and the keys held saved (faults of
//        the mend of 1040 on its way)
//   9407  the judge taking a game's save for that of an older game of the
//        same set, whose set did not go out and which was told not saved
//   1596  a Swiftplay queue started seconds after a game's end: the first
//        pick's set sent before that game's save read its keys (a real fault)
//   658  the judge owing a Swiftplay game its set at launch though the disk
//        refused the set's read until that very second
//   677  a game's end the stream told while an undo wrote: the worker
//        waited for the undo's write to count the set's writes (a real fault)
// Queues whose lobby picks (Swiftplay):
//   49, 57  the ready check looked at every 10 s, not every second: a
//        champion select of a second passes unseen, and the game launches
//        on the other pick's set (P22)
//   117, 168  the first pick's set sent again in champion select after the
//        one given was told (P23)
//   1    a set sent as the game launches, for the champion its teams name:
//        the world's client telling that champion then
//   10   a game that did not take the set sent as it launched saved over
//        the champion's set, or the player not told (P27)
//   1    a game that took the set sent as it launched not saved (P2)
// Champion select in the real shapes:
//   25   a champion hovered in the player's turn read as locked in: its set
//        goes out before any lock-in (P26, planted)
//   1721 the judge taking a set sent before a game of a champion the list
//        lacks for the set of the next Swiftplay game (P2)
//   22834 the judge counting the player's own files in the history among
//        the copies it owes, after a save landed with an undo (P6)
//   31645 the judge wanting a kept save gone while the sets folder, refusing
//        every access, hid from a new process that its game was saved (P15)
//   31717 the judge taking the last game's set for the one vexo sent last,
//        though a champion select left since had sent a newer one (P3)
//   40369 the judge owing a lock-in's set within 1.5 s of it, to a client
//        started again in champion select a few seconds before (P1)
//   41200 the judge forgetting, for a champion the list lacks, that vexo
//        never saw its champion select: it keeps the game before's pick (P3)
//   42560 the judge taking a Swiftplay queue's first pick for old news once
//        the set of a champion select just left went out meanwhile (P4)
//   5096 (above) the judge owing a game's save after a Swiftplay queue
//        started, whose set ends that save as a champion select does (P2)
TEST(Simulation, FixedSeedsKeepEveryPromise) {
  for (uint64_t seed :
       {1,      2,      4,      5,      7,      12,     13,     22,     84,     92,    105,    124,    131,    1460,
        2351,   101114, 117741, 3,      16,     37,     42,     109,    167,    487,   6012,   10117,  13257,  13991,
        22348,  24829,  26297,  26411,  4743,   11148,  16067,  28,     28976,  14908, 16252,  37934,  83277,  88,
        516,    975,    5870,   1772,   3404,   3820,   1528,   3688,   4247,   5096,  3410,   107236, 101909, 130814,
        118082, 109163, 214603, 230554, 276151, 286092, 275999, 309579, 300872, 19,    68,     7427,   8639,   3885,
        19012,  3812,   10567,  16295,  4213,   5172,   58300,  142665, 11666,  28359, 107230, 211857, 239897, 136825,
        17,     26,     456638, 1626,   4402,   248,    490,    9345,   7086,   1969,  45751,  73188,  98,     430,
        1004,   98304,  51387,  651,    52,     758,    2600,   23008,  37144,  85892, 200868, 14,     272,    944,
        1486,   1417,   371,    8,      15,     1911,   21,     61,     781,    8281,  49,     57,     117,    168,
        25,     1721,   22834,  31645,  31717,  40369,  41200,  42560}) {
    sayProgress("seed " + std::to_string(seed));
    const Outcome o = RunSeed(seed, std::chrono::hours(6));
    EXPECT_TRUE(o.kept) << "seed " << seed << ": " << o.broken << "\n" << o.trace;
    EXPECT_GT(o.games, 0) << "seed " << seed;
    if (std::getenv("VEXO_SIM_TRACE") != nullptr)
      std::printf("seed %llu: %d games\n%s", static_cast<unsigned long long>(seed), o.games, o.trace.c_str());
  }
}

// The last group of the comments (5 is in the list above), apart so that
// the list above stays as it is for other work to join.
TEST(Simulation, FixedSeedsOfTheStreamsEndsKeptSavesAndLogKeepEveryPromise) {
  for (uint64_t seed :
       {713, 753, 1449, 6, 1040, 4013, 5375, 13517, 2668, 305, 3331, 2060, 3516, 9407, 1596, 658, 677, 10}) {
    const Outcome o = RunSeed(seed, std::chrono::hours(6));
    EXPECT_TRUE(o.kept) << "seed " << seed << ": " << o.broken << "\n" << o.trace;
    EXPECT_GT(o.games, 0) << "seed " << seed;
  }
}

// Seeds that found a real fault of a game's save against the player's own
// word, kept apart so that the lists above stay as they are for other work:
//   5806  a game first seen over by a vexo started after its end, saved at
//         the end of a reconnect to it, over the player's edit since
//   6406  the judge refusing a game's save over the champion's own set that
//         went out in a champion select left (a dodge vexo never saw), with
//         nothing sent since
//   8780  a game whose save was kept across a close saved a second time at
//         the end of the client's reconnect to it, as a game nobody set up,
//         and that second save, kept in the first one's place, then dropped
//   1608  a save in line behind an older one of the same set written a whole
//         retry after that one ended, the disk taking writes again
//   14588 the judge taking the player's removal of a set file that was not
//         there for their word on that set
//   15930, 18403  as 8780: the second save over a set the player wrote since
//         the kept one; and in 18403 the judge taking the save of a newer
//         game of the set for that kept one's, which had given way
//   15301 a relaunch, the client closed, then the next launch answered
//         first: the gap behind it forgotten, and the keys held at the
//         relaunch saved while the next game ran
TEST(Simulation, FixedSeedsOfThePlayersLastWordKeepEveryPromise) {
  for (uint64_t seed : {5806, 6406, 8780, 1608, 14588, 15930, 18403, 15301}) {
    const Outcome o = RunSeed(seed, std::chrono::hours(6));
    EXPECT_TRUE(o.kept) << "seed " << seed << ": " << o.broken << "\n" << o.trace;
    EXPECT_GT(o.games, 0) << "seed " << seed;
  }
}

// Seeds of a set sent as a game launches, the stream's short connections,
// the first default and the undo, kept apart for the same reason:
//   11823, 28978  a quick requeue whose champion select no poll saw, the
//         game before's save still reading: the set sent as the next game
//         launched saved as that game's keys (a real fault)
//   11798, 21364, 24099  the judge missing a connection of the stream vexo
//         opened and closed again within its two-second look
//   12876 the judge refusing the first default for a set the player made
//         in the moment between vexo's look at the folder and its write
//   13772, 29609  the judge counting the history between an undo's write
//         and its answer: the copy put back gone, the set owed still counted
//   312   the judge refusing the save of a game played on the champion's
//         own set, the last the client took, because vexo had not seen the
//         way to it (queues left, minutes of errors, the client restarted)
//   159   the judge taking the next process's answer to an end of input
//         typed while vexo was closed for the answer to the line after it
//   2000  a save kept while the folder could not be read, comparing with
//         the file champion select read, not with vexo's own write of it
//         during the game: the next process dropped it as written over
//   413   the judge owing a game the verdict on a set sent as it launched
//         when vexo's read just before bound no key (a client still
//         starting answers so: it tells vexo nothing)
TEST(Simulation, FixedSeedsOfTheLaunchAndTheJudgesLooksKeepEveryPromise) {
  for (uint64_t seed : {11823, 28978, 11798, 21364, 24099, 12876, 13772, 29609, 312, 159, 2000, 413}) {
    const Outcome o = RunSeed(seed, std::chrono::hours(6));
    EXPECT_TRUE(o.kept) << "seed " << seed << ": " << o.broken << "\n" << o.trace;
    EXPECT_GT(o.games, 0) << "seed " << seed;
  }
}

// Saves the window said wait, and streams gone silent, apart so that the
// lists above stay as they are for other work:
//   954   the judge taking a kept save's write for one over a set written
//         since, when the player's hand edit came under a second before it
//         (no file system reads and replaces a file as one step)
//   44    a resumed save that finds the default set saying nothing of its
//         end (P24)
// (4 and 6, above, find a connection of the stream fallen silent never
// given up, a poll having shown a phase it did not tell: P25.)
TEST(Simulation, FixedSeedsOfToldSavesAndSilentStreamsKeepEveryPromise) {
  for (uint64_t seed : {954, 44}) {
    const Outcome o = RunSeed(seed, std::chrono::hours(6));
    EXPECT_TRUE(o.kept) << "seed " << seed << ": " << o.broken << "\n" << o.trace;
    EXPECT_GT(o.games, 0) << "seed " << seed;
  }
}

// Seeds of days with a queue whose lobby picks, or a client that answered
// nothing for minutes, kept apart so that the lists above stay as they are:
//   6059, 7279, 18780  the first pick's set sent as the queue started while
//         the game before was still being read (a client started again,
//         refusing its keys for a while): that game's save given up
//   629, 4051  that first pick's set held back, its game launching with its
//         champion select unseen: its set then sent, and the save still
//         reading took it for the game before's
//   3663  after minutes of errors, a hover in a champion select of another
//         queue taken for the pick the old lobby gave
//   4986, 10576  the judge taking a set a champion select left since took
//         (a dodge, a game of another champion) for one sent as the queue
//         started, and owing its champion a save over its own set
//   3843  the judge refusing a game's save over the set a failed launch's
//         champion select sent, vexo having seen no way back since
TEST(Simulation, FixedSeedsOfLobbyPicksAndSilencesKeepEveryPromise) {
  for (uint64_t seed : {6059, 7279, 18780, 629, 4051, 3663, 4986, 10576, 3843}) {
    const Outcome o = RunSeed(seed, std::chrono::hours(6));
    EXPECT_TRUE(o.kept) << "seed " << seed << ": " << o.broken << "\n" << o.trace;
    EXPECT_GT(o.games, 0) << "seed " << seed;
  }
}

// A search in the test binary, under the sanitizers, run by hand:
// VEXO_SIM_SEEDS="<count> <first seed>" plays that many seeds of 6 virtual
// hours each and stops at the first broken promise (vexo_simulate is the
// faster way, a process per seed).
TEST(Simulation, SeedsNamedByTheEnvironment) {
  const char* seeds = std::getenv("VEXO_SIM_SEEDS");
  if (seeds == nullptr) GTEST_SKIP() << "a search run by hand: set VEXO_SIM_SEEDS=\"<count> <first seed>\"";
  unsigned long long count = 0, first = 0;
  ASSERT_EQ(std::sscanf(seeds, "%llu %llu", &count, &first), 2) << seeds;
  int games = 0;
  for (uint64_t seed = first; seed < first + count; ++seed) {
    const Outcome o = RunSeed(seed, std::chrono::hours(6));
    games += o.games;
    ASSERT_TRUE(o.kept) << "seed " << seed << ": " << o.broken << "\n" << o.trace;
  }
  std::printf("%llu seeds from %llu, %d games: every promise kept\n", count, first, games);
}

}  // namespace
}  // namespace sim
