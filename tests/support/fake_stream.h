// A connection of the client's event stream that a test feeds: it stays
// open until closed, delivers what the test pushes, and counts the reads,
// so that the test knows when the stream has dealt with a message.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "lolclient/stream.h"

namespace testing_support {

class FakeStreamConnection final : public lolclient::StreamConnection {
 public:
  base::Status Send(std::string_view message) override {
    std::lock_guard<std::mutex> lock(mu_);
    sent_.emplace_back(message);
    return {};
  }
  base::Result<std::string> Receive() override {
    std::unique_lock<std::mutex> lock(mu_);
    ++receives_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    if (closed_) return base::Fail("closed");
    std::string message = std::move(queue_.front());
    queue_.pop_front();
    return message;
  }
  void Close() override {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }

  void Push(std::string message) {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.push_back(std::move(message));
    cv_.notify_all();
  }
  // Waits until the stream has asked for its `receives`-th message.
  void AwaitTaken(int receives) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return receives_ >= receives || closed_; });
  }
  // Pushes the message and waits until the stream has dealt with it.
  void Deliver(std::string message) {
    int next = 0;
    {
      std::lock_guard<std::mutex> lock(mu_);
      next = receives_ + 1;
    }
    Push(std::move(message));
    AwaitTaken(next);
  }
  bool Closed() {
    std::lock_guard<std::mutex> lock(mu_);
    return closed_;
  }
  std::vector<std::string> Sent() {
    std::lock_guard<std::mutex> lock(mu_);
    return sent_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  std::vector<std::string> sent_;
  int receives_ = 0;
  bool closed_ = false;
};

// What a dialer hands the stream: it owns its connection, and the test
// keeps a handle to the same one.
inline std::unique_ptr<lolclient::StreamConnection> SharedConnection(std::shared_ptr<FakeStreamConnection> c) {
  struct Shared final : lolclient::StreamConnection {
    std::shared_ptr<FakeStreamConnection> c;
    base::Status Send(std::string_view m) override { return c->Send(m); }
    base::Result<std::string> Receive() override { return c->Receive(); }
    void Close() override { c->Close(); }
  };
  auto shared = std::make_unique<Shared>();
  shared->c = std::move(c);
  return shared;
}

}  // namespace testing_support
