// Virtual time for a whole program run in one process: every task is a
// fiber of the driver's thread, exactly one runs at a time, and only the
// scheduler decides which. A task runs until it sleeps (or waits, which is a sleep until
// something happens) or ends; then the task due first runs next, and of
// several due at the same virtual moment the seed picks one. The same seed
// and the same tasks give the same run.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sim {

using Clock = std::chrono::steady_clock;
using Duration = std::chrono::milliseconds;

class Scheduler {
 public:
  // A turn that does not end within `stall` of real time (a task blocked
  // on something other than virtual time, or spinning) can never give the
  // turn back: the scheduler's watchdog then calls `onStall` with the
  // task's name from a thread of its own, and ends the process.
  explicit Scheduler(uint64_t seed, std::function<void(const std::string&)> onStall = nullptr,
                     std::chrono::seconds stall = std::chrono::seconds(60));
  // A task still asleep stays parked for good, with the little it holds:
  // run a world whose tasks never end in a process of its own, which ends
  // with it.
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // The virtual time; starts at an arbitrary fixed point.
  Clock::time_point Now() const;

  // Adds a task, due now, in the group of the task that spawns it (group 0
  // from the driver). Callable from the driver or from a task.
  void Spawn(std::string name, std::function<void()> task);
  void SpawnIn(int group, std::string name, std::function<void()> task);
  // Every task of `group` runs no more, as the threads of a process that
  // was killed: what they hold stays held. Called from a task of the group,
  // never returns.
  void Kill(int group);

  // From a task: gives the turn away until `d` of virtual time has passed.
  void Sleep(Duration d);

  // From a task: gives the turn away until `d` of virtual time has passed
  // or another task wakes this one, whichever comes first. True when woken.
  bool SleepUnlessWoken(Duration d);

  // From a task: gives the turn away until `ready()` holds, looking again
  // every `poll` of virtual time.
  void WaitUntil(const std::function<bool()>& ready, Duration poll);

  // From a task: gives the turn away until another task wakes this one
  // (Self() names it). Costs no turns while it waits.
  void Park();
  uint64_t Self() const;
  // Makes a parked task, or one in SleepUnlessWoken, due now; any other
  // task is left as it is.
  void Wake(uint64_t task);

  // From the driver: runs tasks, one at a time, until virtual time would
  // pass `until` or no task is left. Returns the number of turns taken.
  uint64_t RunUntil(Clock::time_point until);

  // Tasks not ended yet.
  size_t Live() const;

  // From a task that finds a mutex taken: gives the turn away for a moment
  // of virtual time, and returns true. False outside a task.
  static bool WaitForLock();

 private:
  struct Task;
  struct State;
  const std::shared_ptr<State> state_;
};

}  // namespace sim
