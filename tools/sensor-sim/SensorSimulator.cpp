#include "sensor-sim/SensorSimulator.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <numbers>

namespace sensorsim {

namespace {

constexpr std::uint8_t kCommandStart = 0xA5;
constexpr std::uint8_t kTypeDistance = 0x45;
constexpr std::uint8_t kTypeAddress = 0x15;
constexpr std::uint8_t kFactoryAddress = 0xE0;
constexpr std::int32_t kFactoryBaud = 9600;
// Output held back while the console does not read: beyond it, timed reports are skipped, as
// a module's bytes are lost on a line that nobody reads.
constexpr std::size_t kMaxBacklog = 4096;
constexpr std::size_t kFloodBatch = 8192;
// How far automatic reports may fall behind their schedule and still all go out.
constexpr std::chrono::milliseconds kMaxCatchUp{20};

bool GoodCommand(const std::uint8_t* c) { return static_cast<std::uint8_t>(c[0] + c[1] + c[2]) == c[3]; }

}  // namespace

// Its own copy on purpose: the simulator plays the module and shares no code with the console.
std::array<std::uint8_t, 7> ReportFrame(std::uint8_t type, std::uint16_t value) {
  std::array<std::uint8_t, 7> f{
      0x5A, 0x5A, type, 0x02, static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF), 0};
  unsigned sum = 0;
  for (int i = 0; i < 6; ++i) sum += f[static_cast<std::size_t>(i)];
  f[6] = static_cast<std::uint8_t>(sum);
  return f;
}

SensorSimulator::SensorSimulator() = default;

SensorSimulator::~SensorSimulator() { stop(); }

bool SensorSimulator::start(const SimulatorOptions& options) {
  if (thread_.joinable()) return false;
  if (!(options.rateHz > 0.0) && !options.flood) return false;

  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0) return false;
  char name[128];
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
    ::close(master);
    return false;
  }
  // The device side keeps the kernel's default settings (line editing, echo, software flow
  // control), as a freshly plugged adapter has them, until the console applies its own; set
  // through the far end, raw is the device side's setting.
  termios t{};
  if (options.rawDevice && ::tcgetattr(master, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(master, TCSANOW, &t);
  }
  const int held = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (held < 0 || wake < 0) {
    if (held >= 0) ::close(held);
    if (wake >= 0) ::close(wake);
    ::close(master);
    return false;
  }

  std::lock_guard lock(mutex_);
  options_ = options;
  master_ = master;
  heldDevice_ = held;
  wakeFd_ = wake;
  devicePath_ = name;
  startTime_ = std::chrono::steady_clock::now();
  parse_.clear();
  out_.clear();
  outStart_ = 0;
  frameEnds_.clear();
  bytesQueued_ = 0;
  framesQueued_ = 0;
  random_ = options.seed != 0 ? options.seed : 1;
  stopRequested_ = false;
  closeRequested_ = false;
  farEndClosed_ = false;
  received_.clear();
  commands_.clear();
  framesSent_ = 0;
  bytesSent_ = 0;
  state_ = ModuleState{};
  running_ = true;
  thread_ = std::thread(&SensorSimulator::run, this);
  return true;
}

void SensorSimulator::stop() {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    stopRequested_ = true;
    eventfd_write(wakeFd_, 1);
  }
  thread_.join();
  std::lock_guard lock(mutex_);
  closeFdsLocked();
  ::close(wakeFd_);
  wakeFd_ = -1;
  running_ = false;
  changed_.notify_all();
}

void SensorSimulator::closeFdsLocked() {
  if (master_ >= 0) ::close(master_);
  if (heldDevice_ >= 0) ::close(heldDevice_);
  master_ = -1;
  heldDevice_ = -1;
  farEndClosed_ = true;
  changed_.notify_all();
}

void SensorSimulator::closeFarEnd() {
  std::unique_lock lock(mutex_);
  if (!running_ || farEndClosed_) return;
  closeRequested_ = true;
  eventfd_write(wakeFd_, 1);
  changed_.wait(lock, [this] { return farEndClosed_; });
}

bool SensorSimulator::farEndClosed() const {
  std::lock_guard lock(mutex_);
  return farEndClosed_;
}

std::string SensorSimulator::devicePath() const {
  std::lock_guard lock(mutex_);
  return devicePath_;
}

std::vector<std::uint8_t> SensorSimulator::receivedBytes() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::vector<Command> SensorSimulator::commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

std::uint64_t SensorSimulator::framesSent() const {
  std::lock_guard lock(mutex_);
  return framesSent_;
}

std::uint64_t SensorSimulator::bytesSent() const {
  std::lock_guard lock(mutex_);
  return bytesSent_;
}

ModuleState SensorSimulator::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool SensorSimulator::waitForCommands(std::size_t n, std::chrono::milliseconds deadline) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, deadline, [&] { return commands_.size() >= n; });
}

bool SensorSimulator::waitForFramesSent(std::uint64_t n, std::chrono::milliseconds deadline) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, deadline, [&] { return framesSent_ >= n; });
}

bool SensorSimulator::waitForFarEndClosed(std::chrono::milliseconds deadline) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, deadline, [&] { return farEndClosed_; });
}

std::uint16_t SensorSimulator::currentDistance() const {
  if (options_.distance) return *options_.distance;
  // A slow swing between about 0.4 m and 2.6 m with a faster ripple, so that a chart shows both.
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime_).count();
  const double v =
      1500.0 + 1000.0 * std::sin(2.0 * std::numbers::pi * t / 20.0) + 80.0 * std::sin(2.0 * std::numbers::pi * t / 3.3);
  return static_cast<std::uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
}

void SensorSimulator::queueFrame(std::uint8_t type, std::uint16_t value) {
  if (options_.noise) {
    random_ ^= random_ << 13;
    random_ ^= random_ >> 17;
    random_ ^= random_ << 5;
    const unsigned count = 1 + random_ % 3;
    for (unsigned i = 0; i < count; ++i) {
      auto b = static_cast<std::uint8_t>(random_ >> (8 * (i + 1)));
      if (b == 0x5A) b = 0x00;  // a stray sync byte would swallow the next frame
      out_.push_back(b);
    }
    bytesQueued_ += count;
  }
  auto frame = ReportFrame(type, value);
  ++framesQueued_;
  if (options_.badChecksumEvery != 0 && framesQueued_ % options_.badChecksumEvery == 0) {
    frame[6] = static_cast<std::uint8_t>(frame[6] + 1);
  }
  out_.insert(out_.end(), frame.begin(), frame.end());
  bytesQueued_ += frame.size();
  frameEnds_.push_back(bytesQueued_);
}

bool SensorSimulator::writeOutput() {
  std::size_t written = 0;
  bool ok = true;
  while (outStart_ < out_.size()) {
    const ssize_t r = ::write(master_, out_.data() + outStart_, out_.size() - outStart_);
    if (r > 0) {
      outStart_ += static_cast<std::size_t>(r);
      written += static_cast<std::size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    // EAGAIN: the line is full; EIO: no device side open. Both wait for the next turn.
    if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EIO) ok = false;
    break;
  }
  if (outStart_ == out_.size()) {
    out_.clear();
    outStart_ = 0;
  }
  if (written > 0) {
    std::lock_guard lock(mutex_);
    bytesSent_ += written;
    std::size_t done = 0;
    while (done < frameEnds_.size() && frameEnds_[done] <= bytesSent_) ++done;
    framesSent_ += done;
    frameEnds_.erase(frameEnds_.begin(), frameEnds_.begin() + static_cast<std::ptrdiff_t>(done));
    changed_.notify_all();
  }
  return ok;
}

void SensorSimulator::handleInput(const std::uint8_t* bytes, std::size_t n) {
  {
    std::lock_guard lock(mutex_);
    received_.insert(received_.end(), bytes, bytes + n);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = bytes[i];
    if (parse_.empty() && b != kCommandStart) continue;  // garbage between frames
    parse_.push_back(b);
    if (parse_.size() < 4) continue;
    if (GoodCommand(parse_.data())) {
      handleCommand(Command{parse_[0], parse_[1], parse_[2], parse_[3]});
      parse_.clear();
      continue;
    }
    // Resynchronise on the next start byte inside the rejected frame.
    auto next = std::find(parse_.begin() + 1, parse_.end(), kCommandStart);
    parse_.erase(parse_.begin(), next);
  }
}

void SensorSimulator::handleCommand(const Command& c) {
  const std::uint8_t code = c[1];
  const std::uint8_t param = c[2];
  std::uint8_t address;
  {
    std::lock_guard lock(mutex_);
    commands_.push_back(c);
    switch (code) {
      case 0x56:
        if (param == 0x01) state_.automaticReports = false;
        if (param == 0x02) state_.automaticReports = true;
        break;
      case 0x57: state_.address = param; break;
      case 0x58:
        if (param == 0xAE) state_.baudRate = 9600;
        if (param == 0xAF) state_.baudRate = 115200;
        break;
      case 0x5A:
        if (param == 0x01) state_.saved = true;
        if (param == 0x02) state_ = ModuleState{kFactoryAddress, kFactoryBaud, 0, false, false};
        break;
      case 0xB6: state_.calibration = param; break;
      default: break;
    }
    address = state_.address;
    changed_.notify_all();
  }
  if (code == 0x55 && param == 0x15) queueFrame(kTypeAddress, address);
  if (code == 0x56 && param == 0x01) queueFrame(kTypeDistance, currentDistance());
  if (code == 0x56 && param == 0x02) nextReport_ = std::chrono::steady_clock::now();
  if (options_.onCommand) options_.onCommand(c);
}

void SensorSimulator::awaitDeviceDrained() {
  // Closing the far end hangs the device side up, which discards what the console has not
  // read yet. The console's unread bytes are the held device side's input; give it time to
  // read them. Nothing signals that the input has drained, so it is checked every few ms. A
  // poll (unlike FIONREAD) also counts bytes the kernel has not yet moved into the queue.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < end) {
    pollfd input{heldDevice_, POLLIN, 0};
    if (::poll(&input, 1, 0) <= 0 || (input.revents & POLLIN) == 0) return;
    {
      std::lock_guard lock(mutex_);
      if (stopRequested_ || closeRequested_) return;
    }
    pollfd wake{wakeFd_, POLLIN, 0};
    ::poll(&wake, 1, 2);
  }
}

void SensorSimulator::run() {
  using Clock = std::chrono::steady_clock;
  const auto interval = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(options_.rateHz > 0.0 ? 1.0 / options_.rateHz : 1.0));
  nextReport_ = Clock::now();
  Clock::time_point napUntil{};
  std::vector<std::uint8_t> input(4096);

  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopRequested_) return;
      if (closeRequested_) {
        closeFdsLocked();
        return;
      }
    }
    const auto now = Clock::now();
    const bool limitReached = options_.closeAfter != 0 && framesQueued_ >= options_.closeAfter;
    const std::size_t backlog = out_.size() - outStart_;
    const bool automatic = !options_.flood && state().automaticReports;
    if (!limitReached && options_.flood && backlog < kFloodBatch) {
      while (out_.size() - outStart_ < kFloodBatch &&
             (options_.closeAfter == 0 || framesQueued_ < options_.closeAfter)) {
        queueFrame(kTypeDistance, currentDistance());
      }
    } else if (!limitReached && automatic && now >= nextReport_) {
      // Every report that has fallen due goes out, so that rates above the poll's millisecond
      // resolution hold. After a longer stall the schedule starts afresh: no burst to catch up.
      if (now - nextReport_ > kMaxCatchUp) nextReport_ = now;
      while (nextReport_ <= now && (options_.closeAfter == 0 || framesQueued_ < options_.closeAfter)) {
        if (out_.size() - outStart_ < kMaxBacklog) queueFrame(kTypeDistance, currentDistance());
        nextReport_ += interval;
      }
    }
    if (now >= napUntil && !writeOutput()) {
      std::lock_guard lock(mutex_);
      closeFdsLocked();
      return;
    }
    if (options_.closeAfter != 0 && framesSent() >= options_.closeAfter) {
      awaitDeviceDrained();
      {
        std::lock_guard lock(mutex_);
        closeFdsLocked();
      }
      if (options_.onFarEndClosed) options_.onFarEndClosed();
      return;
    }

    int timeout = -1;
    if (automatic && !limitReached) {
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextReport_ - Clock::now());
      timeout = static_cast<int>(std::max<std::int64_t>(0, wait.count()));
    }
    const bool napping = Clock::now() < napUntil;
    if (napping) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(napUntil - Clock::now());
      timeout = timeout < 0 ? static_cast<int>(left.count()) : std::min(timeout, static_cast<int>(left.count()));
    }
    // A flood waits for room on the line, and refills once there is some; without that wait
    // it would stop after the first batch.
    const bool pending = outStart_ < out_.size() || (options_.flood && !limitReached);
    pollfd fds[2] = {
        {napping ? -1 : master_, static_cast<short>(POLLIN | (pending ? POLLOUT : 0)), 0},
        {wakeFd_, POLLIN, 0},
    };
    if (::poll(fds, 2, timeout) < 0 && errno != EINTR) {
      std::lock_guard lock(mutex_);
      closeFdsLocked();
      return;
    }
    if (fds[1].revents != 0) {
      eventfd_t drained;
      eventfd_read(wakeFd_, &drained);
    }
    if ((fds[0].revents & POLLIN) != 0) {
      for (;;) {
        const ssize_t r = ::read(master_, input.data(), input.size());
        if (r > 0) {
          handleInput(input.data(), static_cast<std::size_t>(r));
          continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno == EIO) napUntil = Clock::now() + std::chrono::milliseconds(50);
        break;
      }
    } else if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
      // No device side open: nothing to read or write for a moment. (The simulator holds the
      // device side itself, so this is the exception.)
      napUntil = Clock::now() + std::chrono::milliseconds(50);
    }
  }
}

}  // namespace sensorsim
