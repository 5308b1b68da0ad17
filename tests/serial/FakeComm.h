#pragma once
// A comm system for tests: ports, events and threads that record every call, fail on demand
// and let a test bring bytes in. Everything is guarded by one mutex with one condition variable,
// so a test can wait for any state of the fake with a deadline. The mutex is recursive so that
// a wait's condition can use the fake's own observers.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial/CommApi.h"

namespace serial_test {

inline constexpr std::chrono::seconds kDeadline{10};

// The shared lock, wake-up and ordered record of calls.
class World {
 public:
  std::recursive_mutex mutex;
  std::condition_variable_any changed;

  void log(std::string entry);  // takes the lock
  void logLocked(std::string entry);
  std::vector<std::string> entries();
  // Index of the first entry equal to text at or after from, or -1.
  int find(const std::string& text, int from = 0);
  int count(const std::string& text);
  // Waits until pred (evaluated under the lock) holds; false after the deadline.
  bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds deadline = kDeadline);

  // The fake system's clock: it moves only when a fake call lets time pass.
  std::chrono::steady_clock::time_point now();
  std::chrono::steady_clock::time_point clock{};

  // Threads started through the fake; calls from any other thread count as window-thread calls.
  std::set<std::thread::id> readerThreads;
  bool onReaderThreadLocked() const { return readerThreads.count(std::this_thread::get_id()) != 0; }

 private:
  std::vector<std::string> entries_;
};

enum class Op {
  SetTimeouts,
  SetQueueSizes,
  GetLineSettings,
  SetLineSettings,
  SetEventMask,
  WaitEvent,
  QueuedInput,
  Read,
  Write,
  AwaitWrite,
  Purge,
  RaiseDtr,
  kCount
};

// How many of the next calls of each kind fail, or are left pending (read, write, awaitWrite).
// -1: every call.
struct Script {
  std::array<int, static_cast<std::size_t>(Op::kCount)> fail{};
  std::array<int, static_cast<std::size_t>(Op::kCount)> pend{};
  Script& failing(Op op, int times = 1) {
    fail[static_cast<std::size_t>(op)] = times;
    return *this;
  }
  Script& pending(Op op, int times = 1) {
    pend[static_cast<std::size_t>(op)] = times;
    return *this;
  }
};

class FakeEvent : public platform::Event {
 public:
  FakeEvent(World& world, bool signalled) : world_(world), signalled_(signalled) {}
  void set() override;
  void reset() override;
  bool wait() override;
  void close() override;
  bool isClosed() const override;

  // Observers; take the lock.
  int closeCount();
  bool signalled();
  int waiters();
  int windowUsesAfterClose();

 private:
  void useLocked();
  World& world_;
  bool signalled_;
  bool closed_ = false;
  int closeCount_ = 0;
  int waiters_ = 0;
  int windowUsesAfterClose_ = 0;
};

// One wait for a pending write: the time it lets pass on the world's clock (at most the wait it
// is given; kWholeWait for all of it) and the bytes the line takes meanwhile.
struct WriteStep {
  std::chrono::milliseconds elapse{0};
  std::uint32_t taken = 0;
};
inline constexpr std::chrono::milliseconds kWholeWait = std::chrono::milliseconds::max();

class FakePort : public platform::SerialPort {
 public:
  FakePort(World& world, std::string name, Script script) : world_(world), name_(std::move(name)), script_(script) {}

  bool setTimeouts() override;
  bool setQueueSizes(std::uint32_t inBytes, std::uint32_t outBytes) override;
  bool getLineSettings(platform::LineSettings& settings) override;
  bool setLineSettings(const platform::LineSettings& settings) override;
  bool setEventMask(std::uint32_t mask) override;
  bool waitEvent(std::uint32_t& mask) override;
  bool queuedInput(std::uint32_t& count) override;
  platform::IoStatus read(std::uint8_t* buffer, std::uint32_t n, std::uint32_t& got) override;
  void completeRead(std::uint32_t& got) override;
  platform::IoStatus write(const std::uint8_t* bytes, std::uint32_t n) override;
  platform::IoStatus awaitWrite(std::chrono::milliseconds maxWait, std::uint32_t& taken) override;
  bool purge(std::uint32_t what) override;
  bool raiseDtr() override;
  void close() override;
  bool isClosed() const override;

  // Test side; take the lock.
  void receive(const std::vector<std::uint8_t>& bytes);  // queued, with a character event
  void script(Op op, int failTimes, int pendTimes = 0);
  // The comm-event thread's next wait holds at its start until the mask has been cleared.
  void holdNextWaitUntilMaskCleared();
  // The next read finds nothing although the queue reported bytes.
  void nextReadYieldsNothing();
  // Each awaitWrite that stays pending takes the next step; the last one repeats. Without steps a
  // wait lets no time pass and takes no byte.
  void paceWrites(std::vector<WriteStep> steps);
  // The longest wait each awaitWrite was given, in order.
  std::vector<std::chrono::milliseconds> writeWaits();
  int closeCount();
  int calls(Op op);
  int windowUsesAfterClose();
  int waitingForEvent();
  std::size_t queued();
  std::uint32_t mask();
  bool dtrRaised();
  std::vector<std::uint8_t> written();
  platform::LineSettings applied();
  std::uint32_t inQueueSize();
  const std::string& name() const { return name_; }

  // The native settings that getLineSettings reports, to see that they are kept.
  static constexpr tcflag_t kNativeCflag = CRTSCTS | CLOCAL;

 private:
  friend class FakeComm;
  friend class FakeHost;
  bool failsLocked(Op op);
  bool pendsLocked(Op op);
  void useLocked(Op op);

  World& world_;
  std::string name_;
  Script script_;
  std::array<int, static_cast<std::size_t>(Op::kCount)> calls_{};
  bool closed_ = false;
  int closeCount_ = 0;
  int windowUsesAfterClose_ = 0;
  std::uint32_t mask_ = 0;
  std::uint64_t maskChanges_ = 0;
  bool charEvent_ = false;
  bool holdWait_ = false;
  bool readNothing_ = false;
  int waiting_ = 0;
  std::deque<std::uint8_t> input_;
  std::vector<std::uint8_t> pendingRead_;
  std::uint8_t* pendingBuffer_ = nullptr;
  std::vector<std::uint8_t> written_;
  std::vector<WriteStep> writeSteps_;
  std::size_t nextWriteStep_ = 0;
  std::vector<std::chrono::milliseconds> writeWaits_;
  platform::LineSettings applied_{};
  std::uint32_t inQueueSize_ = 0;
  bool dtr_ = false;
};

class FakeComm : public platform::CommSystem {
 public:
  FakeComm() = default;
  ~FakeComm() override;

  std::shared_ptr<platform::Event> createEvent(bool initiallySignalled) override;
  std::shared_ptr<platform::SerialPort> openPort(const std::string& deviceName) override;
  std::unique_ptr<platform::Thread> startThread(std::function<void()> body) override;

  World world;

  // Failures of the next calls; -1 for every call.
  int failCreateEvent = 0;
  int failOpenPort = 0;
  int failStartThread = 0;
  // The script given to every port opened from now on.
  Script portScript;
  // Every port opened from now on holds the comm-event thread's first wait at its start until
  // the event mask has been cleared: the thread enters its wait only after the close began.
  bool holdFirstWait = false;

  // Test side; take the lock.
  std::shared_ptr<FakePort> port(std::size_t index);
  std::shared_ptr<FakePort> lastPort();
  std::shared_ptr<FakeEvent> event(std::size_t index);
  std::shared_ptr<FakeEvent> lastEvent();
  std::size_t portCount();
  std::size_t eventCount();
  int threadsStarted();
  int threadsEnded();
  // Waits until every started thread's routine has returned.
  bool allThreadsEnded();

 private:
  static bool take(int& budget);
  std::vector<std::shared_ptr<FakePort>> ports_;
  std::vector<std::shared_ptr<FakeEvent>> events_;
  int started_ = 0;
  int ended_ = 0;
};

}  // namespace serial_test
