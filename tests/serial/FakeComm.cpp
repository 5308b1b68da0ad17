/*
 * Implements the test fakes declared in FakeComm.h: a shared World holding a recursive mutex, a
 * condition variable and an ordered log, plus events, ports and threads that record each call
 * against it. Each fake's public calls lock World::mutex. Every state change reaches
 * World::changed, either directly or through logLocked's notify_all, so a blocked wait() or
 * waitEvent() and any test in World::waitUntil re-check their conditions. Scripted budgets decide
 * per call whether a port operation fails or stays pending. Threads started through FakeComm
 * register in readerThreads, and calls from any other thread after a close are counted as
 * window-thread uses.
 */
#include "FakeComm.h"

#include <algorithm>

namespace serial_test {

using Lock = std::unique_lock<std::recursive_mutex>;

// ---- World

void World::log(std::string entry) {
  Lock lock(mutex);
  // Locks and delegates; code already holding the mutex calls logLocked directly.
  logLocked(std::move(entry));
}

void World::logLocked(std::string entry) {
  entries_.push_back(std::move(entry));
  // Waking every waiter here is what lets set, close and the other logged calls release blocked
  // waits without their own notify.
  changed.notify_all();
}

std::vector<std::string> World::entries() {
  Lock lock(mutex);
  return entries_;
}

int World::find(const std::string& text, int from) {
  Lock lock(mutex);
  // A negative from is treated as 0.
  for (std::size_t i = static_cast<std::size_t>(std::max(from, 0)); i < entries_.size(); ++i) {
    if (entries_[i] == text) return static_cast<int>(i);
  }
  return -1;
}

int World::count(const std::string& text) {
  Lock lock(mutex);
  return static_cast<int>(std::count(entries_.begin(), entries_.end(), text));
}

std::chrono::steady_clock::time_point World::now() {
  Lock lock(mutex);
  return clock;
}

bool World::waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds deadline) {
  Lock lock(mutex);
  // Returns pred's final value, so true even if it became true just at the deadline; the recursive
  // mutex lets pred call the locked observers.
  return changed.wait_for(lock, deadline, pred);
}

// ---- FakeEvent

void FakeEvent::useLocked() {
  // Only calls from threads not started through FakeComm count, i.e. window-thread uses after
  // close.
  if (closed_ && !world_.onReaderThreadLocked()) ++windowUsesAfterClose_;
}

void FakeEvent::set() {
  Lock lock(world_.mutex);
  useLocked();
  // After close, set and reset change nothing but are still logged.
  if (!closed_) signalled_ = true;
  world_.logLocked("event.set");
}

void FakeEvent::reset() {
  Lock lock(world_.mutex);
  useLocked();
  if (!closed_) signalled_ = false;
  world_.logLocked("event.reset");
}

bool FakeEvent::wait() {
  Lock lock(world_.mutex);
  useLocked();
  // The waiter count is published and announced so a test can wait until a thread is really
  // blocked here.
  ++waiters_;
  world_.changed.notify_all();
  // signalled_ is not cleared on wake, so later waits return at once until reset.
  world_.changed.wait(lock, [this] { return signalled_ || closed_; });
  --waiters_;
  world_.changed.notify_all();
  // Woken by close gives false, even if the event was also signalled.
  return !closed_;
}

void FakeEvent::close() {
  Lock lock(world_.mutex);
  ++closeCount_;
  // Repeated closes are counted, not rejected; signalled_ is left as is, but signalled() reports
  // false.
  closed_ = true;
  world_.logLocked("event.close");
}

bool FakeEvent::isClosed() const {
  Lock lock(world_.mutex);
  return closed_;
}

int FakeEvent::closeCount() {
  Lock lock(world_.mutex);
  return closeCount_;
}

bool FakeEvent::signalled() {
  Lock lock(world_.mutex);
  return signalled_ && !closed_;
}

int FakeEvent::waiters() {
  Lock lock(world_.mutex);
  return waiters_;
}

int FakeEvent::windowUsesAfterClose() {
  Lock lock(world_.mutex);
  return windowUsesAfterClose_;
}

// ---- FakePort

namespace {
std::size_t at(Op op) { return static_cast<std::size_t>(op); }
bool spend(int& budget) {
  // Budget 0 means no; a negative budget, -1 in scripts, means yes forever without being spent; a
  // positive one is spent: 2 gives yes, yes, then no.
  if (budget == 0) return false;
  if (budget > 0) --budget;
  return true;
}
}  // namespace

bool FakePort::failsLocked(Op op) { return spend(script_.fail[at(op)]); }
bool FakePort::pendsLocked(Op op) { return spend(script_.pend[at(op)]); }

void FakePort::useLocked(Op op) {
  // Counted before the script is consulted, so failed calls count too.
  ++calls_[at(op)];
  if (closed_ && !world_.onReaderThreadLocked()) ++windowUsesAfterClose_;
}

bool FakePort::setTimeouts() {
  Lock lock(world_.mutex);
  useLocked(Op::SetTimeouts);
  return !failsLocked(Op::SetTimeouts);
}

bool FakePort::setQueueSizes(std::uint32_t inBytes, std::uint32_t) {
  Lock lock(world_.mutex);
  useLocked(Op::SetQueueSizes);
  if (failsLocked(Op::SetQueueSizes)) return false;
  inQueueSize_ = inBytes;
  return true;
}

bool FakePort::getLineSettings(platform::LineSettings& settings) {
  Lock lock(world_.mutex);
  useLocked(Op::GetLineSettings);
  if (failsLocked(Op::GetLineSettings)) return false;
  // Fixed values, including kNativeCflag, so a test can see which ones the caller carries into
  // setLineSettings.
  settings.baudRate = 1200;
  settings.byteSize = 7;
  settings.parity = 2;
  settings.stopBits = 2;
  settings.native.c_cflag = kNativeCflag;
  return true;
}

bool FakePort::setLineSettings(const platform::LineSettings& settings) {
  Lock lock(world_.mutex);
  useLocked(Op::SetLineSettings);
  if (failsLocked(Op::SetLineSettings)) return false;
  applied_ = settings;
  return true;
}

bool FakePort::setEventMask(std::uint32_t mask) {
  Lock lock(world_.mutex);
  useLocked(Op::SetEventMask);
  // Logged before the failure check, so failed calls appear in the log.
  world_.logLocked("port.mask " + std::to_string(mask));
  if (failsLocked(Op::SetEventMask)) return false;
  mask_ = mask;
  // Any successful call, even with the same mask, wakes a waitEvent in progress, which then
  // returns with mask 0.
  ++maskChanges_;
  world_.changed.notify_all();
  return true;
}

bool FakePort::waitEvent(std::uint32_t& mask) {
  Lock lock(world_.mutex);
  useLocked(Op::WaitEvent);
  mask = 0;
  if (failsLocked(Op::WaitEvent)) return false;
  if (holdWait_) {
    // One-shot hold: the wait starts only once the mask is zero or the port is closed.
    world_.changed.wait(lock, [this] { return mask_ == 0 || closed_; });
    holdWait_ = false;
  }
  const auto changes = maskChanges_;
  const auto woken = [&] {
    // Woken by close, by a mask change since the snapshot, or by a pending character event while
    // kEvRxChar is in the mask.
    return closed_ || maskChanges_ != changes || (charEvent_ && (mask_ & platform::kEvRxChar));
  };
  ++waiting_;
  world_.changed.notify_all();
  world_.changed.wait(lock, woken);
  --waiting_;
  world_.changed.notify_all();
  // Close or a mask change returns true with mask 0. Two receive calls before the wake yield a
  // single kEvRxChar report.
  if (!closed_ && maskChanges_ == changes) {
    // Every character event since the last report is folded into this one.
    charEvent_ = false;
    mask = platform::kEvRxChar;
  }
  return true;
}

bool FakePort::queuedInput(std::uint32_t& count) {
  Lock lock(world_.mutex);
  useLocked(Op::QueuedInput);
  if (failsLocked(Op::QueuedInput)) return false;
  count = static_cast<std::uint32_t>(input_.size());
  return true;
}

platform::IoStatus FakePort::read(std::uint8_t* buffer, std::uint32_t n, std::uint32_t& got) {
  Lock lock(world_.mutex);
  useLocked(Op::Read);
  got = 0;
  world_.logLocked("port.read " + std::to_string(n));
  if (failsLocked(Op::Read)) return platform::IoStatus::Failed;
  // One-shot: returns Done with got 0 and leaves the queue untouched.
  if (readNothing_) {
    readNothing_ = false;
    return platform::IoStatus::Done;
  }
  // Takes min(n, queued); charEvent_ is not cleared here, only by waitEvent and purge.
  const auto k = std::min<std::size_t>(n, input_.size());
  std::vector<std::uint8_t> bytes(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(k));
  input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(k));
  // Pending reads still remove the bytes from the queue now, so queuedInput drops before
  // completion.
  if (pendsLocked(Op::Read)) {
    // The bytes land in the caller's buffer only when the read completes.
    pendingRead_ = std::move(bytes);
    pendingBuffer_ = buffer;
    return platform::IoStatus::Pending;
  }
  std::copy(bytes.begin(), bytes.end(), buffer);
  got = static_cast<std::uint32_t>(k);
  return platform::IoStatus::Done;
}

void FakePort::completeRead(std::uint32_t& got) {
  Lock lock(world_.mutex);
  // Counted as a Read call directly, without the after-close check.
  ++calls_[at(Op::Read)];
  std::copy(pendingRead_.begin(), pendingRead_.end(), pendingBuffer_);
  got = static_cast<std::uint32_t>(pendingRead_.size());
  pendingRead_.clear();
  pendingBuffer_ = nullptr;
}

platform::IoStatus FakePort::write(const std::uint8_t* bytes, std::uint32_t n) {
  Lock lock(world_.mutex);
  useLocked(Op::Write);
  world_.logLocked("port.write " + std::to_string(n));
  if (failsLocked(Op::Write)) return platform::IoStatus::Failed;
  // Bytes are kept even when the write stays pending; a failed write keeps nothing.
  written_.insert(written_.end(), bytes, bytes + n);
  return pendsLocked(Op::Write) ? platform::IoStatus::Pending : platform::IoStatus::Done;
}

platform::IoStatus FakePort::awaitWrite(std::chrono::milliseconds maxWait, std::uint32_t& taken) {
  Lock lock(world_.mutex);
  useLocked(Op::AwaitWrite);
  taken = 0;
  // Recorded before the failure check, so failed waits appear in writeWaits.
  writeWaits_.push_back(maxWait);
  if (failsLocked(Op::AwaitWrite)) return platform::IoStatus::Failed;
  if (!pendsLocked(Op::AwaitWrite)) return platform::IoStatus::Done;
  if (!writeSteps_.empty()) {
    // Index clamped to the last step so it repeats. Steps {50ms,3},{kWholeWait,0} with maxWait
    // 20ms: the first wait adds 20ms and takes 3, every later wait adds 20ms and takes 0.
    const WriteStep& step = writeSteps_[std::min(nextWriteStep_, writeSteps_.size() - 1)];
    ++nextWriteStep_;
    world_.clock += std::min(step.elapse, maxWait);
    taken = step.taken;
  }
  return platform::IoStatus::Pending;
}

bool FakePort::purge(std::uint32_t what) {
  Lock lock(world_.mutex);
  useLocked(Op::Purge);
  world_.logLocked("port.purge " + std::to_string(what));
  if (failsLocked(Op::Purge)) return false;
  // Only the receive-clear bit changes state; clearing input also drops a pending character event.
  // Other bits are only logged.
  if (what & platform::kPurgeRxClear) {
    input_.clear();
    charEvent_ = false;
  }
  return true;
}

bool FakePort::raiseDtr() {
  Lock lock(world_.mutex);
  useLocked(Op::RaiseDtr);
  world_.logLocked("port.dtr");
  if (failsLocked(Op::RaiseDtr)) return false;
  dtr_ = true;
  return true;
}

void FakePort::close() {
  Lock lock(world_.mutex);
  ++closeCount_;
  // Input is kept; the notify inside logLocked wakes blocked waitEvent calls.
  closed_ = true;
  world_.logLocked("port.close");
}

bool FakePort::isClosed() const {
  Lock lock(world_.mutex);
  return closed_;
}

void FakePort::receive(const std::vector<std::uint8_t>& bytes) {
  Lock lock(world_.mutex);
  input_.insert(input_.end(), bytes.begin(), bytes.end());
  // An empty delivery raises no character event.
  if (!bytes.empty()) charEvent_ = true;
  world_.changed.notify_all();
}

void FakePort::script(Op op, int failTimes, int pendTimes) {
  Lock lock(world_.mutex);
  // Replaces both budgets for op.
  script_.fail[at(op)] = failTimes;
  script_.pend[at(op)] = pendTimes;
}

void FakePort::holdNextWaitUntilMaskCleared() {
  Lock lock(world_.mutex);
  holdWait_ = true;
}

void FakePort::nextReadYieldsNothing() {
  Lock lock(world_.mutex);
  readNothing_ = true;
}

void FakePort::paceWrites(std::vector<WriteStep> steps) {
  Lock lock(world_.mutex);
  // Restarts the step sequence from the first step.
  writeSteps_ = std::move(steps);
  nextWriteStep_ = 0;
}

std::vector<std::chrono::milliseconds> FakePort::writeWaits() {
  Lock lock(world_.mutex);
  return writeWaits_;
}

int FakePort::closeCount() {
  Lock lock(world_.mutex);
  return closeCount_;
}

int FakePort::calls(Op op) {
  Lock lock(world_.mutex);
  return calls_[at(op)];
}

int FakePort::windowUsesAfterClose() {
  Lock lock(world_.mutex);
  return windowUsesAfterClose_;
}

int FakePort::waitingForEvent() {
  Lock lock(world_.mutex);
  return waiting_;
}

std::size_t FakePort::queued() {
  Lock lock(world_.mutex);
  return input_.size();
}

std::uint32_t FakePort::mask() {
  Lock lock(world_.mutex);
  return mask_;
}

bool FakePort::dtrRaised() {
  Lock lock(world_.mutex);
  return dtr_;
}

std::vector<std::uint8_t> FakePort::written() {
  Lock lock(world_.mutex);
  return written_;
}

platform::LineSettings FakePort::applied() {
  Lock lock(world_.mutex);
  return applied_;
}

std::uint32_t FakePort::inQueueSize() {
  Lock lock(world_.mutex);
  return inQueueSize_;
}

// ---- FakeComm

namespace {

class FakeThread : public platform::Thread {
 public:
  explicit FakeThread(std::thread thread) : thread_(std::move(thread)) {}
  // Joins on destruction, so the thread never outlives this object; join does nothing once joined.
  ~FakeThread() override { join(); }
  void join() override {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace

FakeComm::~FakeComm() = default;

bool FakeComm::take(int& budget) { return spend(budget); }

std::shared_ptr<platform::Event> FakeComm::createEvent(bool initiallySignalled) {
  Lock lock(world.mutex);
  // A failed create is not logged and returns null.
  if (take(failCreateEvent)) return nullptr;
  auto event = std::make_shared<FakeEvent>(world, initiallySignalled);
  events_.push_back(event);
  world.logLocked("event.create");
  return event;
}

std::shared_ptr<platform::SerialPort> FakeComm::openPort(const std::string& deviceName) {
  Lock lock(world.mutex);
  // Logged before the failure check, so failed opens appear in the log.
  world.logLocked("port.open " + deviceName);
  if (take(failOpenPort)) return nullptr;
  // The port gets a copy of portScript as it is now; later changes affect only later opens.
  auto port = std::make_shared<FakePort>(world, deviceName, portScript);
  if (holdFirstWait) port->holdWait_ = true;
  ports_.push_back(port);
  return port;
}

std::unique_ptr<platform::Thread> FakeComm::startThread(std::function<void()> body) {
  Lock lock(world.mutex);
  if (take(failStartThread)) return nullptr;
  ++started_;
  world.logLocked("thread.start");
  return std::make_unique<FakeThread>(std::thread([this, body = std::move(body)] {
    {
      Lock inner(world.mutex);
      // Registered inside the new thread before body runs, so every call body makes is counted as
      // a reader-thread call.
      world.readerThreads.insert(std::this_thread::get_id());
    }
    body();
    Lock inner(world.mutex);
    ++ended_;
    // Logging notifies, which wakes allThreadsEnded.
    world.logLocked("thread.end");
  }));
}

std::shared_ptr<FakePort> FakeComm::port(std::size_t index) {
  Lock lock(world.mutex);
  // Out-of-range indexes give null.
  return index < ports_.size() ? ports_[index] : nullptr;
}

std::shared_ptr<FakePort> FakeComm::lastPort() {
  Lock lock(world.mutex);
  return ports_.empty() ? nullptr : ports_.back();
}

std::shared_ptr<FakeEvent> FakeComm::event(std::size_t index) {
  Lock lock(world.mutex);
  return index < events_.size() ? events_[index] : nullptr;
}

std::shared_ptr<FakeEvent> FakeComm::lastEvent() {
  Lock lock(world.mutex);
  return events_.empty() ? nullptr : events_.back();
}

std::size_t FakeComm::portCount() {
  Lock lock(world.mutex);
  return ports_.size();
}

std::size_t FakeComm::eventCount() {
  Lock lock(world.mutex);
  return events_.size();
}

int FakeComm::threadsStarted() {
  Lock lock(world.mutex);
  return started_;
}

int FakeComm::threadsEnded() {
  Lock lock(world.mutex);
  return ended_;
}

bool FakeComm::allThreadsEnded() {
  // Uses the default deadline; true once ended_ catches up with started_.
  return world.waitUntil([this] { return ended_ == started_; });
}

}  // namespace serial_test
