#include "sim/scheduler.h"

#include <algorithm>
#include <thread>

namespace sim {

struct Scheduler::Task {
  uint64_t id;
  std::string name;
  Clock::time_point due;
  bool ended = false;
  std::thread thread;
};

// Shared with the tasks' threads, which may outlive the scheduler.
struct Scheduler::State {
  explicit State(uint64_t seed) : rng(seed) {}
  std::mutex mu;
  std::condition_variable changed;
  std::mt19937_64 rng;  // guarded by mu
  Clock::time_point now = Clock::time_point{} + std::chrono::hours(24 * 365);
  uint64_t nextId = 0;                       // guarded by mu
  std::vector<std::shared_ptr<Task>> tasks;  // guarded by mu
  Task* turn = nullptr;                      // whose turn it is; null: the driver's
  bool stopped = false;                      // guarded by mu

  // From a task's thread: hands the turn back and waits for the next one.
  // Once stopped, never returns.
  void park(Task& task, std::unique_lock<std::mutex>& lock) {
    turn = nullptr;
    changed.notify_all();
    changed.wait(lock, [&] { return turn == &task || stopped; });
    while (stopped) changed.wait(lock);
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
  state_->changed.notify_all();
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
      state->changed.wait(inner, [&] { return state->turn == task.get() || state->stopped; });
      while (state->stopped) state->changed.wait(inner);
    }
    body();
    std::lock_guard<std::mutex> inner(state->mu);
    task->ended = true;
    state->turn = nullptr;
    state->changed.notify_all();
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

uint64_t Scheduler::RunUntil(Clock::time_point until) {
  State& s = *state_;
  uint64_t turns = 0;
  std::unique_lock<std::mutex> lock(s.mu);
  for (;;) {
    // The tasks due first; the seed picks among them, in the order they
    // were spawned, so that a run depends on the seed alone.
    std::vector<Task*> due;
    Clock::time_point first = Clock::time_point::max();
    for (auto& t : s.tasks) {
      if (t->ended) continue;
      if (t->due < first) {
        first = t->due;
        due.clear();
      }
      if (t->due == first) due.push_back(t.get());
    }
    if (due.empty() || first > until) {
      s.now = std::max(s.now, until);
      return turns;
    }
    Task* next = due[std::uniform_int_distribution<size_t>(0, due.size() - 1)(s.rng)];
    s.now = std::max(s.now, first);
    s.turn = next;
    running_ = next->name;
    ++turns;
    s.changed.notify_all();
    s.changed.wait(lock, [&] { return s.turn == nullptr; });
    running_.clear();
  }
}

}  // namespace sim
