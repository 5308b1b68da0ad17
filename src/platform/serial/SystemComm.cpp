/*
 * Supplies the real events, ports and threads behind CommSystem. An event is a flag under a mutex
 * with a condition variable; once it is closed, set and reset do nothing and every wait returns
 * false. Ports come from OpenTermiosPort with the lock folder given at construction. Creating an
 * event or a thread turns a thrown std::exception into nullptr.
 */
#include "platform/serial/SystemComm.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/serial/TermiosPort.h"

namespace platform {

namespace {

class CondEvent final : public Event {
 public:
  explicit CondEvent(bool initiallySignalled) : signalled_(initiallySignalled) {}

  void set() override {
    std::lock_guard lock(mutex_);
    // After close nothing changes, and wait reports false whatever the flag holds.
    if (closed_) return;
    signalled_ = true;
    changed_.notify_all();
  }

  void reset() override {
    std::lock_guard lock(mutex_);
    if (!closed_) signalled_ = false;
  }

  bool wait() override {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wake-ups; a set flag stays set until reset, so every waiter
    // passes.
    changed_.wait(lock, [this] { return signalled_ || closed_; });
    return !closed_;
  }

  void close() override {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  bool isClosed() const override {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_;
  bool closed_ = false;
};

class StdThread final : public Thread {
 public:
  ~StdThread() override { join(); }

  // Called by startThread right after construction; std::thread throws std::system_error when no
  // thread can start, and startThread catches it.
  void start(std::function<void()> body) { thread_ = std::thread(std::move(body)); }

  void join() override {
    // The mutex lets the destructor and an explicit join meet, so that the thread is joined only
    // once.
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return;
    // A thread cannot wait for its own end; it lets itself go instead.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }

 private:
  std::mutex mutex_;
  std::thread thread_;
};

}  // namespace

SystemComm::SystemComm(std::string lockFolder) : lockFolder_(std::move(lockFolder)) {}

std::shared_ptr<Event> SystemComm::createEvent(bool initiallySignalled) {
  try {
    return std::make_shared<CondEvent>(initiallySignalled);
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::shared_ptr<SerialPort> SystemComm::openPort(const std::string& deviceName) {
  return OpenTermiosPort(deviceName, lockFolder_);
}

std::unique_ptr<Thread> SystemComm::startThread(std::function<void()> body) {
  try {
    auto thread = std::make_unique<StdThread>();
    thread->start(std::move(body));
    return thread;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace platform
