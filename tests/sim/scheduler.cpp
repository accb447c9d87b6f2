#include "sim/scheduler.h"

#include <dlfcn.h>
#include <pthread.h>
#include <ucontext.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VEXO_SIM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXO_SIM_ASAN 1
#endif
#endif
#ifdef VEXO_SIM_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

// A switch of stacks: on x86-64 a few instructions that keep what the
// calling convention says a callee keeps; elsewhere ucontext, which also
// saves the signal mask at the cost of a system call per switch.
#if defined(__x86_64__) && defined(__linux__)
extern "C" void vexo_sim_switch(void** from, void* to);
asm(R"(
  .text
  .globl vexo_sim_switch
  .type vexo_sim_switch,@function
vexo_sim_switch:
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  subq $8, %rsp
  stmxcsr (%rsp)
  fnstcw 4(%rsp)
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  ldmxcsr (%rsp)
  fldcw 4(%rsp)
  addq $8, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
  .size vexo_sim_switch,.-vexo_sim_switch
  .section .note.GNU-stack,"",@progbits
  .text
)");
#define VEXO_SIM_OWN_SWITCH 1
#endif

namespace sim {

namespace {

// Where a fiber stands while another runs.
struct Context {
#ifdef VEXO_SIM_OWN_SWITCH
  void* sp = nullptr;
#else
  ucontext_t uc{};
#endif
};

// Makes `c` start `entry`, which must never return, on the given stack.
void prepare(Context& c, char* stack, size_t size, void (*entry)()) {
#ifdef VEXO_SIM_OWN_SWITCH
  auto* sp = reinterpret_cast<uint64_t*>(reinterpret_cast<uintptr_t>(stack + size) & ~uintptr_t{15});
  *--sp = 0;                                  // entry's own return address: none
  *--sp = reinterpret_cast<uint64_t>(entry);  // where the first switch returns to
  for (int i = 0; i < 6; ++i) *--sp = 0;      // the callee-saved registers
  uint32_t mxcsr = 0;
  uint16_t controlWord = 0;
  asm volatile("stmxcsr %0" : "=m"(mxcsr));
  asm volatile("fnstcw %0" : "=m"(controlWord));
  --sp;
  std::memcpy(sp, &mxcsr, sizeof mxcsr);
  std::memcpy(reinterpret_cast<char*>(sp) + 4, &controlWord, sizeof controlWord);
  c.sp = sp;
#else
  getcontext(&c.uc);
  c.uc.uc_stack.ss_sp = stack;
  c.uc.uc_stack.ss_size = size;
  c.uc.uc_link = nullptr;
  makecontext(&c.uc, entry, 0);
#endif
}

void jump(Context& from, Context& to) {
#ifdef VEXO_SIM_OWN_SWITCH
  vexo_sim_switch(&from.sp, to.sp);
#else
  swapcontext(&from.uc, &to.uc);
#endif
}

constexpr Clock::time_point parked = Clock::time_point::max();
// Room for the program's deepest call (a JSON document decoded under the
// sanitizers' larger frames); untouched pages cost nothing.
constexpr size_t stackSize = size_t{2} << 20;
}  // namespace

// Every task is a fiber, and all of a scheduler's fibers run on the
// driver's thread: a turn is a switch of stacks in user space, not a
// wake-up of another thread, which is what makes long days cheap. A
// watchdog thread looks once a second whether the turns still move.
struct Scheduler::Task {
  uint64_t id;
  std::string name;
  Clock::time_point due;
  int group = 0;
  bool ended = false;     // runs no more: finished, or killed
  bool wakeable = false;  // in a sleep that Wake cuts short
  bool woken = false;     // that sleep was cut short
  bool finished = false;  // its body returned
  std::function<void()> body;
  Context context;
  // The fiber's stack; on the heap, so that what a task parked for good
  // still points to is not taken for a leak.
  std::unique_ptr<char[]> stack;
  void* fakeStack = nullptr;  // the sanitizer's, while switched away
};

struct Scheduler::State {
  explicit State(uint64_t seed) : rng(seed) {}
  std::mt19937_64 rng;
  Clock::time_point now = Clock::time_point{} + std::chrono::hours(24 * 365);
  Clock::time_point until;  // the run's limit
  uint64_t nextId = 0;
  // Tasks that may run again, in the order they were spawned; a day spawns
  // hundreds that end while a dozen live, and every turn looks at these.
  std::vector<std::shared_ptr<Task>> tasks;
  // Ended ones, kept: the watchdog may still read a name.
  std::vector<std::shared_ptr<Task>> retired;
  std::vector<Task*> due = std::vector<Task*>(16);
  Context driverContext;
  void* driverFakeStack = nullptr;
  const void* driverStack = nullptr;
  size_t driverStackSize = 0;
  Task* current = nullptr;  // the fiber that has the turn, if any

  // What the watchdog reads.
  std::atomic<uint64_t> turns{0};
  std::atomic<bool> inRun{false};
  std::mutex watchMu;
  std::condition_variable watchStop;
  bool stopping = false;
  std::atomic<const Task*> turnOf{nullptr};  // tasks are never freed
  std::function<void(const std::string&)> onStall;
  std::thread watchdog;

  // The task to run next: of those due first, the seed picks one, in the
  // order they were spawned, so that a run depends on the seed alone. Null
  // when none is due by the limit.
  Task* pick() {
    retire();
    Clock::time_point first = parked;
    size_t ties = 0;
    for (auto& t : tasks) {
      if (t->due > first) continue;
      if (t->due < first) {
        first = t->due;
        ties = 0;
      }
      due[ties++] = t.get();
      if (ties == due.size()) due.resize(2 * ties);
    }
    if (ties == 0 || first == parked || first > until) return nullptr;
    now = std::max(now, first);
    return due[std::uniform_int_distribution<size_t>(0, ties - 1)(rng)];
  }

  // Moves ended tasks out of `tasks`, keeping the others' order (which the
  // seed's picks depend on). From the driver only, between turns.
  void retire() {
    size_t kept = 0;
    for (size_t i = 0; i < tasks.size(); ++i) {
      if (tasks[i]->ended) {
        retired.push_back(std::move(tasks[i]));
      } else if (kept++ != i) {
        tasks[kept - 1] = std::move(tasks[i]);
      }
    }
    tasks.resize(kept);
  }

  static void enter();

  // From the driver: gives `task` its turn, and comes back when it sleeps
  // or ends.
  void switchTo(Task& task) {
    current = &task;
#ifdef VEXO_SIM_ASAN
    __sanitizer_start_switch_fiber(&driverFakeStack, task.stack.get(), stackSize);
#endif
    jump(driverContext, task.context);
#ifdef VEXO_SIM_ASAN
    __sanitizer_finish_switch_fiber(driverFakeStack, nullptr, nullptr);
#endif
    current = nullptr;
  }

  // From a task: back to the driver, until the task's next turn.
  void yield(Task& task) {
#ifdef VEXO_SIM_ASAN
    __sanitizer_start_switch_fiber(task.finished ? nullptr : &task.fakeStack, driverStack, driverStackSize);
#endif
    jump(task.context, driverContext);
#ifdef VEXO_SIM_ASAN
    __sanitizer_finish_switch_fiber(task.fakeStack, &driverStack, &driverStackSize);
#endif
  }

  // Turns are short in real time: one that takes longer than `stall`
  // never ends.
  void watch(std::chrono::seconds stall) {
    std::unique_lock<std::mutex> lock(watchMu);
    uint64_t seen = turns;
    auto since = std::chrono::steady_clock::now();
    while (!watchStop.wait_for(lock, std::chrono::seconds(1), [&] { return stopping; })) {
      const auto real = std::chrono::steady_clock::now();
      if (!inRun || turns != seen) {
        seen = turns;
        since = real;
        continue;
      }
      if (real - since < stall) continue;
      const std::string name = turnOf.load()->name;
      lock.unlock();
      if (onStall) onStall(name);
      std::fprintf(stderr, "the task \"%s\" blocked outside virtual time\n", name.c_str());
      std::abort();
    }
  }
};

namespace {
thread_local void* fiberState = nullptr;  // the scheduler whose fiber starts
// The scheduler whose fiber runs on this thread now, if one does.
thread_local Scheduler* running = nullptr;
}  // namespace

bool Scheduler::WaitForLock() {
  if (running == nullptr || running->state_->current == nullptr) return false;
  running->Sleep(Duration(1));
  return true;
}

void Scheduler::State::enter() {
  State& s = *static_cast<State*>(fiberState);
  Task& task = *s.current;
#ifdef VEXO_SIM_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &s.driverStack, &s.driverStackSize);
#endif
  task.body();
  task.body = nullptr;
  task.ended = task.finished = true;
  s.yield(task);
  std::abort();  // an ended fiber never gets another turn
}

Scheduler::Scheduler(uint64_t seed, std::function<void(const std::string&)> onStall, std::chrono::seconds stall)
    : state_(std::make_shared<State>(seed)) {
  state_->onStall = std::move(onStall);
  state_->watchdog = std::thread([state = state_.get(), stall] { state->watch(stall); });
}

Scheduler::~Scheduler() {
  {
    std::lock_guard<std::mutex> lock(state_->watchMu);
    state_->stopping = true;
  }
  state_->watchStop.notify_all();
  state_->watchdog.join();
  // Tasks parked for good keep what they hold, as threads would.
  if (Live() > 0) {
    static auto* abandoned = new std::vector<std::shared_ptr<State>>;
    abandoned->push_back(state_);
  }
}

Clock::time_point Scheduler::Now() const { return state_->now; }

size_t Scheduler::Live() const {
  return static_cast<size_t>(
      std::count_if(state_->tasks.begin(), state_->tasks.end(), [](auto& t) { return !t->ended; }));
}

void Scheduler::Spawn(std::string name, std::function<void()> body) {
  SpawnIn(state_->current != nullptr ? state_->current->group : 0, std::move(name), std::move(body));
}

void Scheduler::Kill(int group) {
  for (auto& t : state_->tasks) {
    if (t->group == group) t->ended = true;
  }
  if (Task* self = state_->current; self != nullptr && self->group == group) {
    state_->yield(*self);
    std::abort();  // a killed task never gets another turn
  }
}

void Scheduler::SpawnIn(int group, std::string name, std::function<void()> body) {
  auto task = std::make_shared<Task>();
  task->group = group;
  task->id = state_->nextId++;
  task->name = std::move(name);
  task->due = state_->now;
  task->body = std::move(body);
  task->stack.reset(new char[stackSize]);
  prepare(task->context, task->stack.get(), stackSize, &State::enter);
  state_->tasks.push_back(std::move(task));
}

void Scheduler::Sleep(Duration d) {
  State& s = *state_;
  Task* task = s.current;
  task->due = s.now + std::max(d, Duration(0));
  s.yield(*task);
}

bool Scheduler::SleepUnlessWoken(Duration d) {
  State& s = *state_;
  Task* task = s.current;
  task->due = s.now + std::max(d, Duration(0));
  task->wakeable = true;
  task->woken = false;
  s.yield(*task);
  task->wakeable = false;
  return task->woken;
}

void Scheduler::WaitUntil(const std::function<bool()>& ready, Duration poll) {
  while (!ready()) Sleep(poll);
}

void Scheduler::Park() {
  State& s = *state_;
  Task* task = s.current;
  task->due = parked;
  s.yield(*task);
}

uint64_t Scheduler::Self() const { return state_->current->id; }

void Scheduler::Wake(uint64_t id) {
  for (auto& t : state_->tasks) {
    if (t->id != id || t->ended) continue;
    if (t->due == parked) t->due = state_->now;
    if (t->wakeable && !t->woken) {
      t->woken = true;
      t->due = std::min(t->due, state_->now);
    }
  }
}

uint64_t Scheduler::RunUntil(Clock::time_point until) {
  State& s = *state_;
  s.until = until;
  uint64_t turns = 0;
  s.inRun = true;
  fiberState = &s;
  Scheduler* outer = running;
  running = this;
  while (Task* next = s.pick()) {
    ++turns;
    s.turnOf = next;
    ++s.turns;
    s.switchTo(*next);
    // A killed task's stack stays: what it held is never released.
    if (next->finished) next->stack.reset();
  }
  running = outer;
  s.inRun = false;
  s.now = std::max(s.now, until);
  return turns;
}

}  // namespace sim

// A mutex that one fiber holds while it sleeps in virtual time would block
// the one thread all fibers share for good: a fiber that finds a mutex
// taken waits in virtual time instead, as a thread would wait for the
// holder. (The program's code takes std::mutex, which locks through here.)
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
  using Lock = int (*)(pthread_mutex_t*);
  static const Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  for (;;) {
    const int taken = pthread_mutex_trylock(mutex);
    if (taken != EBUSY) return taken;
    if (!sim::Scheduler::WaitForLock()) return real(mutex);
  }
}
