#include "sim/scheduler.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace sim {

namespace {
constexpr Clock::time_point parked = Clock::time_point::max();
}  // namespace

struct Scheduler::Task {
  uint64_t id;
  std::string name;
  Clock::time_point due;
  bool ended = false;
  std::condition_variable turn;  // signalled when this task gets the turn
  std::thread thread;
};

// Shared with the tasks' threads, which may outlive the scheduler. A task
// that gives the turn away picks the next one itself and wakes only that
// one: a turn costs one thread switch, which is what makes long days
// cheap.
struct Scheduler::State {
  explicit State(uint64_t seed) : rng(seed) {}
  std::mutex mu;
  std::condition_variable driver;  // signalled when the turn comes back
  std::mt19937_64 rng;
  Clock::time_point now = Clock::time_point{} + std::chrono::hours(24 * 365);
  Clock::time_point until;  // the driver's limit
  uint64_t nextId = 0;
  uint64_t turns = 0;
  std::vector<std::shared_ptr<Task>> tasks;
  Task* turn = nullptr;  // whose turn it is; null: the driver's
  bool stopped = false;

  // The task to run next: of those due first, the seed picks one, in the
  // order they were spawned, so that a run depends on the seed alone. Null
  // when none is due by the limit.
  Task* pick() {
    std::vector<Task*> due;
    Clock::time_point first = parked;
    for (auto& t : tasks) {
      if (t->ended) continue;
      if (t->due < first) {
        first = t->due;
        due.clear();
      }
      if (t->due == first) due.push_back(t.get());
    }
    if (due.empty() || first == parked || first > until) return nullptr;
    now = std::max(now, first);
    return due[std::uniform_int_distribution<size_t>(0, due.size() - 1)(rng)];
  }

  void handOff() {
    turn = pick();
    if (turn == nullptr) {
      driver.notify_one();
      return;
    }
    ++turns;
    turn->turn.notify_one();
  }

  // From a task's thread: hands the turn on and waits for its own. Once
  // stopped, never returns.
  void park(Task& task, std::unique_lock<std::mutex>& lock) {
    handOff();
    task.turn.wait(lock, [&] { return turn == &task || stopped; });
    while (stopped) task.turn.wait(lock);
  }
};

namespace {
// Which task a thread runs (a Scheduler::Task), so that Sleep finds its own.
thread_local void* current = nullptr;
}  // namespace

Scheduler::Scheduler(uint64_t seed) : state_(std::make_shared<State>(seed)) {}

Scheduler::~Scheduler() {
  std::unique_lock<std::mutex> lock(state_->mu);
  state_->stopped = true;
  for (auto& t : state_->tasks) t->turn.notify_all();
  for (auto& t : state_->tasks) {
    if (!t->thread.joinable()) continue;
    if (t->ended) {
      lock.unlock();
      t->thread.join();
      lock.lock();
    } else {
      t->thread.detach();
    }
  }
}

Clock::time_point Scheduler::Now() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->now;
}

size_t Scheduler::Live() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return static_cast<size_t>(
      std::count_if(state_->tasks.begin(), state_->tasks.end(), [](auto& t) { return !t->ended; }));
}

void Scheduler::Spawn(std::string name, std::function<void()> body) {
  std::lock_guard<std::mutex> lock(state_->mu);
  auto task = std::make_shared<Task>();
  task->id = state_->nextId++;
  task->name = std::move(name);
  task->due = state_->now;
  state_->tasks.push_back(task);
  task->thread = std::thread([state = state_, task, body = std::move(body)] {
    {
      std::unique_lock<std::mutex> inner(state->mu);
      current = task.get();
      // Runs only when given the turn.
      task->turn.wait(inner, [&] { return state->turn == task.get() || state->stopped; });
      while (state->stopped) task->turn.wait(inner);
    }
    body();
    std::lock_guard<std::mutex> inner(state->mu);
    task->ended = true;
    state->handOff();
  });
}

void Scheduler::Sleep(Duration d) {
  std::unique_lock<std::mutex> lock(state_->mu);
  Task* task = static_cast<Task*>(current);
  task->due = state_->now + std::max(d, Duration(0));
  state_->park(*task, lock);
}

void Scheduler::WaitUntil(const std::function<bool()>& ready, Duration poll) {
  while (!ready()) Sleep(poll);
}

void Scheduler::Park() {
  std::unique_lock<std::mutex> lock(state_->mu);
  Task* task = static_cast<Task*>(current);
  task->due = parked;
  state_->park(*task, lock);
}

uint64_t Scheduler::Self() const { return static_cast<Task*>(current)->id; }

void Scheduler::Wake(uint64_t id) {
  std::lock_guard<std::mutex> lock(state_->mu);
  for (auto& t : state_->tasks) {
    if (t->id == id && !t->ended && t->due == parked) t->due = state_->now;
  }
}

uint64_t Scheduler::RunUntil(Clock::time_point until, std::chrono::seconds stall) {
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mu);
  if (!stalled_.empty()) return 0;
  s.until = until;
  s.turns = 0;
  s.handOff();
  // Turns are short in real time: one that takes this long never ends.
  for (uint64_t seen = s.turns; !s.driver.wait_for(lock, stall, [&] { return s.turn == nullptr; });) {
    if (s.turns != seen) {
      seen = s.turns;
      continue;
    }
    stalled_ = s.turn->name;
    return s.turns;
  }
  s.now = std::max(s.now, until);
  return s.turns;
}

}  // namespace sim
