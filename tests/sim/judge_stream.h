// Promises of the judge about the pace of what the client's event stream
// tells: read from the world's own record of the events it delivered and
// of the requests vexo sent it, never from vexo's state.
#pragma once

#include <optional>
#include <string>

#include "sim/judge.h"

namespace sim {

struct StreamJudge {
  Checker& c;

  // P20: a game's end the stream tells is acted on at once, as a pick is
  // (P9): its save asks the client for the game's keys within 5.3 s of
  // the event (the save's own wait of 5 s after a game, and what a pick
  // is allowed). Owed for a game vexo was told began, of a champion it can
  // name, when nothing stood in the way: no poll told the end first, the
  // client answered without fail and vexo's process lived throughout.
  static constexpr Duration endMargin{5300};
  struct EndTold {
    Clock::time_point at;
    std::string name;
    int generation, process;
    uint64_t failures;
  };
  std::optional<Clock::time_point> lastEndJudged{};  // of the game judged last: its end
  void phaseStreamed(const std::string& phase) {
    const bool end =
        phase == "WaitingForStats" || phase == "PreEndOfGame" || phase == "EndOfGame" || phase == "TerminatedInError";
    // An event that lagged behind the next phase tells what is no more.
    if (!end || c.games.empty() || c.down || c.w.Phase() != phase) return;
    const Checker::Game& g = c.games.back();
    // The game that ended just now: one the judge owes nothing (a champion
    // the list lacks) is not in its list, and the one before it is older.
    if (c.s.Now() - g.ended > seconds(10) || !g.toldPlayed || g.saved || g.generation != c.w.ClientGeneration() ||
        lastEndJudged == g.ended) {
      return;
    }
    // The first end vexo hears of: one a poll told already started the save.
    for (size_t i = g.phasesAtEnd; i < c.w.PhasesTold().size(); ++i) {
      const std::string& p = c.w.PhasesTold()[i];
      if (p == "WaitingForStats" || p == "PreEndOfGame" || p == "EndOfGame" || p == "TerminatedInError") return;
    }
    if (c.w.FailingAnswers() || c.w.FailingUntil() > g.ended) return;
    lastEndJudged = g.ended;
    const EndTold told{c.s.Now(), g.name, c.w.ClientGeneration(), c.w.VexoStarts(), c.w.FailuresGiven()};
    c.s.Spawn("end pace", [this, told, phase] {
      // A phase gone again before vexo could ask (a crash and reconnect
      // at once) is not the one vexo finds.
      c.s.Sleep(Checker::pickMargin);
      if (c.w.Phase() != phase || c.w.LastPhaseChange().at > told.at) return;
      c.s.Sleep(endMargin - Checker::pickMargin);
      const bool excused = c.down || c.w.VexoStarts() != told.process || c.w.ClientGeneration() != told.generation ||
                           !c.w.ClientRunning() || c.w.FailuresGiven() != told.failures || c.w.FailingAnswers() ||
                           (c.w.SelectLeftInSilence() && !c.w.TeamsTold());
      if (excused || c.w.LastBindingsAsk() >= told.at) return;
      c.fail(
          base::Sprintf("P20: the stream told the end of %s's game %s ms ago, and vexo has not asked the client "
                        "for its keys",
                        told.name, std::chrono::duration_cast<Duration>(c.s.Now() - told.at).count()));
    });
  }

  // P25: a connection that fell silent is given up once polls show it: two
  // phases told by polls alone while vexo held only one silent connection
  // of the client's stream, and two minutes after the later of them (the
  // client serving its stream again), vexo holds a connection that tells.
  struct Silent {
    uint64_t dials;  // the connection's
    int generation, process;
    size_t told;  // the phases told when vexo was first seen on silent ones only
    std::optional<Clock::time_point> shown{};
  };
  std::optional<Silent> silent{};
  void tick() {
    const World& w = c.w;
    if (c.down || !w.ClientRunning() || !w.StreamOpen() || w.StreamLive()) {
      silent.reset();
      return;
    }
    // Counted on one connection: one opened since may have told nothing
    // of a phase yet.
    if (!silent || silent->dials != w.StreamDials() || silent->generation != w.ClientGeneration() ||
        silent->process != w.VexoStarts()) {
      silent = Silent{w.StreamDials(), w.ClientGeneration(), w.VexoStarts(), w.PhasesTold().size()};
      return;
    }
    if (!silent->shown && w.PhasesTold().size() >= silent->told + 2) silent->shown = c.s.Now();
    if (!silent->shown || w.StreamFaultNow() != World::StreamFault::none) return;
    if (c.s.Now() - std::max(*silent->shown, w.StreamServedSince()) > minutes(2)) {
      c.fail(
          base::Sprintf("P25: vexo holds only a silent connection of the client's stream, %s s after polls "
                        "told it a second phase the stream never did",
                        std::chrono::duration_cast<seconds>(c.s.Now() - *silent->shown).count()));
      silent.reset();
    }
  }
};

}  // namespace sim
