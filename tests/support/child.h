// A program run as a child process with its standard streams on pipes, for
// the end-to-end tests.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class Child {
 public:
  // Starts argv[0] with exactly the environment `env` ("NAME=value").
  static std::unique_ptr<Child> Start(const std::vector<std::string>& argv, const std::vector<std::string>& env);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void Write(const std::string& text);
  void CloseStdin();

  std::string Stdout() const;
  std::string Stderr() const;

  // Polls `done` every 50 ms until it holds or `limit` passes.
  static bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);
  bool WaitForStdout(const std::string& needle, std::chrono::milliseconds limit) const;
  bool WaitForStderr(const std::string& needle, std::chrono::milliseconds limit) const;

  int Pid() const { return pid_; }
  bool Running();
  // Waits for the child to end by itself; its exit status, or -1.
  int Wait(std::chrono::milliseconds limit);

 private:
  Child() = default;
  void reap(int status);

  int pid_ = -1;
  int stdin_ = -1;
  bool ended_ = false;
  int exitStatus_ = -1;
  mutable std::mutex mu_;
  std::string out_, err_;  // guarded by mu_
  std::thread outReader_, errReader_;
};

// How many times `needle` occurs in `text`.
int Count(const std::string& text, const std::string& needle);

}  // namespace testing_support
