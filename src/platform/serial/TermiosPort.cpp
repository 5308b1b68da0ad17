#include "platform/serial/TermiosPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/serial/LockFile.h"
#include "platform/serial/RetryOnEintr.h"

namespace platform {

namespace {

struct StandardRate {
  std::int32_t baud;
  speed_t code;
};

constexpr StandardRate kStandardRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

speed_t CodeForRate(std::int32_t baud) {
  for (const auto& r : kStandardRates) {
    if (r.baud == baud) return r.code;
  }
  return B0;
}

std::int32_t RateForCode(speed_t code) {
  for (const auto& r : kStandardRates) {
    if (r.code == code) return r.baud;
  }
  return 0;
}

int RetryIoctl(int fd, unsigned long request, void* arg) {
  return RetryOnEintr([&] { return ::ioctl(fd, request, arg); });
}

// True when the descriptor reports a hangup or an error: the far end has gone.
bool HungUp(int fd) {
  pollfd p{fd, POLLIN, 0};
  const int r = RetryOnEintr([&] { return ::poll(&p, 1, 0); });
  return r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// True when received bytes are queued, or the far end has gone (which a read then meets).
bool InputWaiting(int fd) {
  int queued = 0;
  if (RetryIoctl(fd, FIONREAD, &queued) == 0) return queued > 0;
  return HungUp(fd);
}

void Signal(int eventFd) {
  // A full counter (EAGAIN) still leaves the descriptor readable, which is all a waiter needs.
  eventfd_write(eventFd, 1);
}

class TermiosPort final : public SerialPort {
 public:
  TermiosPort(int fd, int maskFd, int closeFd, int epollFd, LockFile lock, std::shared_ptr<DeviceCalls> calls)
      : fd_(fd),
        maskFd_(maskFd),
        closeFd_(closeFd),
        epollFd_(epollFd),
        lock_(std::move(lock)),
        calls_(std::move(calls)) {}

  ~TermiosPort() override {
    if (!released_) release();
  }

  TermiosPort(const TermiosPort&) = delete;
  TermiosPort& operator=(const TermiosPort&) = delete;

  bool setTimeouts() override { return static_cast<bool>(Use(*this)); }

  bool setQueueSizes(std::uint32_t, std::uint32_t) override { return static_cast<bool>(Use(*this)); }

  bool getLineSettings(LineSettings& settings) override;
  bool setLineSettings(const LineSettings& settings) override;
  bool setEventMask(std::uint32_t mask) override;
  bool waitEvent(std::uint32_t& mask) override;
  bool queuedInput(std::uint32_t& count) override;
  IoStatus read(std::uint8_t* buffer, std::uint32_t n, std::uint32_t& got) override;
  void completeRead(std::uint32_t& got) override { got = 0; }
  IoStatus write(const std::uint8_t* bytes, std::uint32_t n) override;
  IoStatus awaitWrite(std::chrono::milliseconds maxWait, std::uint32_t& taken) override;
  bool purge(std::uint32_t what) override;
  bool raiseDtr() override;
  void close() override;

  bool isClosed() const override {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  // Marks a call as inside the port for its duration; false once the port is closed. The
  // descriptors are released when the last call leaves a closed port, never while one is inside.
  class Use {
   public:
    explicit Use(TermiosPort& port) : port_(port) {
      std::lock_guard lock(port_.mutex_);
      inside_ = !port_.closed_;
      if (inside_) ++port_.inFlight_;
    }
    ~Use() {
      if (!inside_) return;
      std::lock_guard lock(port_.mutex_);
      if (--port_.inFlight_ == 0 && port_.closed_) port_.release();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    explicit operator bool() const { return inside_; }

   private:
    TermiosPort& port_;
    bool inside_;
  };

  void release() {
    released_ = true;
    // The lock file goes while the device is still held: a pseudo-terminal's number is free for
    // a new pair as soon as the device closes, and that pair must not find this lock.
    lock_.release();
    ::ioctl(fd_, TIOCNXCL);  // the exclusive flag outlives the descriptor on some drivers
    ::close(fd_);            // also drops the flock
    ::close(maskFd_);
    ::close(closeFd_);
    ::close(epollFd_);
  }

  // After a read that filled its buffer: whether bytes that no wait will report may remain.
  bool LeftBehind(std::uint32_t n) {
    {
      std::lock_guard lock(mutex_);
      if (queriedSinceReport_ && queriedCount_ <= n) return false;
    }
    return InputWaiting(fd_);
  }

  // Writes what the kernel takes now from pendingOut_. False on a write error.
  bool flushPendingLocked();

  const int fd_;
  const int maskFd_;   // signalled by setEventMask and by a read that leaves bytes; drained by the waiter
  const int closeFd_;  // signalled once by close, never drained
  // The waiter's set: the device edge-triggered (each arrival of bytes is one event, as a
  // received character is; bytes still queued are not a new one), the two signals level-triggered.
  const int epollFd_;
  LockFile lock_;
  const std::shared_ptr<DeviceCalls> calls_;

  mutable std::mutex mutex_;
  bool closed_ = false;
  bool released_ = false;
  int inFlight_ = 0;
  std::uint32_t mask_ = 0;
  std::uint64_t maskChanges_ = 0;
  bool waiting_ = false;
  // Queued bytes may be there that no wait has reported: the next wait looks at the queue.
  bool inputHint_ = true;
  // A status query since the last report, and the count it gave.
  bool queriedSinceReport_ = false;
  std::uint32_t queriedCount_ = 0;

  std::mutex writeMutex_;
  std::vector<std::uint8_t> pendingOut_;
  bool writeAborted_ = false;
};

bool TermiosPort::getLineSettings(LineSettings& settings) {
  Use use(*this);
  if (!use) return false;
  termios t{};
  if (!calls_->getAttributes(fd_, t)) return false;
  settings.native = t;
  std::uint32_t rate = 0;
  if (calls_->readOutputRate(fd_, rate) && rate > 0 && rate <= 0x7FFFFFFFu) {
    settings.baudRate = static_cast<std::int32_t>(rate);
  } else {
    settings.baudRate = RateForCode(::cfgetospeed(&t));
  }
  switch (t.c_cflag & CSIZE) {
    case CS5: settings.byteSize = 5; break;
    case CS6: settings.byteSize = 6; break;
    case CS7: settings.byteSize = 7; break;
    default: settings.byteSize = 8; break;
  }
  if ((t.c_cflag & PARENB) == 0) {
    settings.parity = 0;
  } else if ((t.c_cflag & CMSPAR) != 0) {
    settings.parity = (t.c_cflag & PARODD) != 0 ? 3 : 4;  // mark, space
  } else {
    settings.parity = (t.c_cflag & PARODD) != 0 ? 1 : 2;  // odd, even
  }
  settings.stopBits = (t.c_cflag & CSTOPB) != 0 ? 2 : 0;
  return true;
}

bool TermiosPort::setLineSettings(const LineSettings& settings) {
  Use use(*this);
  if (!use) return false;
  const std::int32_t baud = settings.baudRate;
  if (baud <= 0) return false;

  termios t = settings.native;
  tcflag_t size;
  switch (settings.byteSize) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return false;
  }
  tcflag_t parity;
  switch (settings.parity) {
    case 0: parity = 0; break;
    case 1: parity = PARENB | PARODD; break;
    case 2: parity = PARENB; break;
    case 3: parity = PARENB | CMSPAR | PARODD; break;
    case 4: parity = PARENB | CMSPAR; break;
    default: return false;
  }
  tcflag_t stop;
  switch (settings.stopBits) {
    case 0: stop = 0; break;
    case 1:  // one and a half: what CSTOPB means with 5 data bits
      if (size != CS5) return false;
      stop = CSTOPB;
      break;
    case 2: stop = CSTOPB; break;
    default: return false;
  }
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CIBAUD);
  t.c_cflag |= size | parity | stop | CREAD | CLOCAL;

  // A binary line both ways, as cfmakeraw makes it: no software flow control (Linux starts every
  // terminal with IXON on, which would eat received 0x11 and 0x13 and stop sending at a 0x13),
  // no translation, stripping or dropping of bytes, no echo, no line editing, no signals.
  // Hardware flow control (CRTSCTS), the modem lines and parity checking stay as the port had
  // them, and so does IGNBRK: a break is no byte of the stream, and a port set to ignore breaks
  // would otherwise deliver each one as a 0x00.
  t.c_iflag &= ~(IXON | IXOFF | IXANY | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IMAXBEL);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE | ISIG | IEXTEN | XCASE | FLUSHO);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;

  const speed_t code = CodeForRate(baud);
  if (code != B0) {
    ::cfsetospeed(&t, code);
    ::cfsetispeed(&t, code);
  }
  if (!calls_->setAttributes(fd_, t)) return false;
  if (code == B0 && !calls_->setRateByNumber(fd_, static_cast<std::uint32_t>(baud))) return false;

  // tcsetattr succeeds when any part was taken: read back what the driver holds.
  termios back{};
  std::uint32_t rate = 0;
  if (!calls_->getAttributes(fd_, back) || !calls_->readOutputRate(fd_, rate)) return false;
  const tcflag_t frame = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
  if ((back.c_cflag & frame) != (t.c_cflag & frame)) return false;
  // A driver that cannot meet the rate exactly stores the nearest one; 2 % is what a
  // receiver tolerates.
  const std::int64_t diff = static_cast<std::int64_t>(rate) - baud;
  return std::llabs(diff) * 50 <= baud;
}

bool TermiosPort::setEventMask(std::uint32_t mask) {
  Use use(*this);
  if (!use) return false;
  {
    std::lock_guard lock(mutex_);
    mask_ = mask;
    ++maskChanges_;
    // Bytes that came while the mask lacked kEvRxChar are reported once it has it again.
    if ((mask & kEvRxChar) != 0) inputHint_ = true;
  }
  Signal(maskFd_);
  return true;
}

bool TermiosPort::waitEvent(std::uint32_t& mask) {
  mask = 0;
  Use use(*this);
  if (!use) return false;
  std::uint64_t changesAtStart;
  {
    std::lock_guard lock(mutex_);
    // One wait at a time, as the port's event has one waiter.
    if (waiting_) return false;
    waiting_ = true;
    changesAtStart = maskChanges_;
  }
  bool result = false;
  bool arrived = false;  // an arrival taken from the set and not reported yet
  for (;;) {
    bool lookAtQueue = false;
    {
      std::lock_guard lock(mutex_);
      if (closed_) break;
      if (maskChanges_ != changesAtStart) {
        result = true;
        break;
      }
      if ((mask_ & kEvRxChar) != 0) {
        // A hangup counts as an arrival too: the reader then reads and meets the failure.
        if (arrived) {
          mask = kEvRxChar;
          result = true;
          break;
        }
        lookAtQueue = inputHint_;
        inputHint_ = false;
      } else {
        arrived = false;  // bytes are no event while the mask lacks kEvRxChar
      }
    }
    if (lookAtQueue && InputWaiting(fd_)) {
      mask = kEvRxChar;
      result = true;
      break;
    }
    epoll_event events[3];
    const int n = RetryOnEintr([&] { return ::epoll_wait(epollFd_, events, 3, -1); });
    if (n < 0) break;
    for (int i = 0; i < n; ++i) {
      if (events[i].data.fd == fd_) {
        arrived = true;
      } else if (events[i].data.fd == maskFd_) {
        eventfd_t drained;
        eventfd_read(maskFd_, &drained);
      }
    }
  }
  // The reader's status query comes after this report, so every byte that has arrived by now is
  // its to read: arrivals already in the set, or a hint of bytes left behind, would only wake
  // the next wait for nothing.
  if (mask == kEvRxChar) {
    epoll_event events[3];
    const int n = ::epoll_wait(epollFd_, events, 3, 0);
    for (int i = 0; i < n; ++i) {
      if (events[i].data.fd == maskFd_) {
        eventfd_t drained;
        eventfd_read(maskFd_, &drained);
      }
    }
  }
  std::lock_guard lock(mutex_);
  waiting_ = false;
  if (mask == kEvRxChar) {
    inputHint_ = false;  // covered by this report, for the same reason
    // A status query from here on follows this report.
    queriedSinceReport_ = false;
  } else if (arrived) {
    inputHint_ = true;  // an arrival taken by a wait that a mask change or the close ended
  }
  return result;
}

bool TermiosPort::queuedInput(std::uint32_t& count) {
  count = 0;
  Use use(*this);
  if (!use) return false;
  int queued = 0;
  if (RetryIoctl(fd_, FIONREAD, &queued) == 0) {
    count = queued > 0 ? static_cast<std::uint32_t>(queued) : 0;
    std::lock_guard lock(mutex_);
    queriedSinceReport_ = true;
    queriedCount_ = count;
    return true;
  }
  // A hung-up terminal refuses the query. One byte is reported so that the reader reads and
  // meets the failure there, where the link handles it as a lost device.
  if (HungUp(fd_)) {
    count = 1;
    return true;
  }
  return false;
}

IoStatus TermiosPort::read(std::uint8_t* buffer, std::uint32_t n, std::uint32_t& got) {
  got = 0;
  Use use(*this);
  if (!use) return IoStatus::Failed;
  if (n == 0) return IoStatus::Done;
  const ssize_t r = RetryOnEintr([&] { return ::read(fd_, buffer, n); });
  if (r > 0) {
    got = static_cast<std::uint32_t>(r);
    // Bytes left behind by a full read were reported already and bring no new arrival:
    // have the next wait report them. When a query made after the last report counted no
    // more than this read took, what is left came after that query and is a new arrival.
    if (got == n && LeftBehind(n)) {
      {
        std::lock_guard lock(mutex_);
        inputHint_ = true;
      }
      Signal(maskFd_);
    }
    return IoStatus::Done;
  }
  if (r == 0) {
    // With VMIN = VTIME = 0 an empty queue also reads 0 bytes; only a hangup is an end.
    return HungUp(fd_) ? IoStatus::Failed : IoStatus::Done;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK) return IoStatus::Done;
  return IoStatus::Failed;
}

bool TermiosPort::flushPendingLocked() {
  std::size_t done = 0;
  while (done < pendingOut_.size()) {
    const ssize_t r = RetryOnEintr([&] { return ::write(fd_, pendingOut_.data() + done, pendingOut_.size() - done); });
    if (r > 0) {
      done += static_cast<std::size_t>(r);
    } else if (r == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      break;
    } else {
      pendingOut_.clear();
      return false;
    }
  }
  pendingOut_.erase(pendingOut_.begin(), pendingOut_.begin() + static_cast<std::ptrdiff_t>(done));
  return true;
}

IoStatus TermiosPort::write(const std::uint8_t* bytes, std::uint32_t n) {
  Use use(*this);
  if (!use) return IoStatus::Failed;
  std::lock_guard lock(writeMutex_);
  writeAborted_ = false;
  const bool queuedBehind = !pendingOut_.empty();
  pendingOut_.insert(pendingOut_.end(), bytes, bytes + n);
  if (queuedBehind) return IoStatus::Pending;  // keeps the order of the bytes
  if (!flushPendingLocked()) return IoStatus::Failed;
  return pendingOut_.empty() ? IoStatus::Done : IoStatus::Pending;
}

IoStatus TermiosPort::awaitWrite(std::chrono::milliseconds maxWait, std::uint32_t& taken) {
  taken = 0;
  Use use(*this);
  if (!use) return IoStatus::Failed;
  const auto end = std::chrono::steady_clock::now() + maxWait;
  for (;;) {
    {
      std::lock_guard lock(writeMutex_);
      if (writeAborted_) {
        writeAborted_ = false;
        return IoStatus::Failed;
      }
      const std::size_t before = pendingOut_.size();
      if (!flushPendingLocked()) return IoStatus::Failed;
      taken += static_cast<std::uint32_t>(before - pendingOut_.size());
      if (pendingOut_.empty()) return IoStatus::Done;
      // Progress ends the wait: the caller counts its limit from the last byte taken.
      if (taken > 0) return IoStatus::Pending;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return IoStatus::Pending;
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {closeFd_, POLLIN, 0}};
    // A signal ends the poll early rather than restarting it: the loop waits for what is left.
    const int r = ::poll(fds, 2, static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), INT_MAX)));
    if (r < 0 && errno == EINTR) continue;
    const bool gone = r < 0 || (fds[1].revents != 0) ||
                      ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (fds[0].revents & POLLOUT) == 0);
    if (gone) {
      std::lock_guard lock(writeMutex_);
      pendingOut_.clear();
      return IoStatus::Failed;
    }
  }
}

bool TermiosPort::purge(std::uint32_t what) {
  Use use(*this);
  if (!use) return false;
  if ((what & kPurgeTxAbort) != 0) {
    std::lock_guard lock(writeMutex_);
    if (!pendingOut_.empty()) {
      pendingOut_.clear();
      writeAborted_ = true;
    }
  }
  const bool out = (what & (kPurgeTxAbort | kPurgeTxClear)) != 0;
  const bool in = (what & (kPurgeRxAbort | kPurgeRxClear)) != 0;
  if (!out && !in) return true;
  const int queue = out && in ? TCIOFLUSH : (out ? TCOFLUSH : TCIFLUSH);
  return ::tcflush(fd_, queue) == 0;
}

bool TermiosPort::raiseDtr() {
  Use use(*this);
  if (!use) return false;
  return calls_->modemLines(fd_, TIOCMBIS, TIOCM_DTR);
}

void TermiosPort::close() {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  closed_ = true;
  Signal(closeFd_);  // wakes every call blocked in poll; they leave and the last one releases
  if (inFlight_ == 0) release();
}

}  // namespace

std::shared_ptr<SerialPort> OpenTermiosPort(const std::string& path, const std::string& lockFolder) {
  static const auto kRealCalls = std::make_shared<DeviceCalls>();
  return OpenTermiosPort(path, lockFolder, kRealCalls);
}

std::shared_ptr<SerialPort> OpenTermiosPort(const std::string& path, const std::string& lockFolder,
                                            std::shared_ptr<DeviceCalls> calls) {
  // Only a device gets a lock file; what it is exactly is checked once it is open.
  struct stat named {};
  if (::stat(path.c_str(), &named) != 0 || !S_ISCHR(named.st_mode)) return nullptr;
  // The lock file comes first: opening a terminal raises DTR and RTS, which resets many boards,
  // and must not happen to a port that another program holds. A folder that cannot be written is
  // no reason to refuse the port; programs that use neither flock nor the exclusive flag (and any
  // program run as root) still honour the lock file.
  LockFile lock;
  if (lock.take(lockFolder, path) == LockFile::Outcome::Held) return nullptr;

  const int fd = RetryOnEintr([&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) return nullptr;

  int maskFd = -1;
  int closeFd = -1;
  int epollFd = -1;
  bool exclusive = false;  // the exclusive flag is ours to clear: we set it
  const auto fail = [&]() -> std::shared_ptr<SerialPort> {
    if (epollFd >= 0) ::close(epollFd);
    if (closeFd >= 0) ::close(closeFd);
    if (maskFd >= 0) ::close(maskFd);
    if (exclusive) ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    return nullptr;
  };

  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || ::isatty(fd) != 1) return fail();
  if (RetryOnEintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) return fail();
  // The flag belongs to the terminal, not to a descriptor, and does not keep root out: set by
  // another holder, it refuses the port all the same (and stays theirs). A driver that cannot
  // tell leaves it to TIOCEXCL.
  int exclusiveBefore = 0;
  if (::ioctl(fd, TIOCGEXCL, &exclusiveBefore) == 0 && exclusiveBefore != 0) return fail();
  if (::ioctl(fd, TIOCEXCL) != 0) return fail();
  exclusive = true;
  maskFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  closeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (maskFd < 0 || closeFd < 0) return fail();
  epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  if (epollFd < 0) return fail();
  const auto watch = [epollFd](int watched, std::uint32_t events) {
    epoll_event e{};
    e.events = events;
    e.data.fd = watched;
    return ::epoll_ctl(epollFd, EPOLL_CTL_ADD, watched, &e) == 0;
  };
  if (!watch(fd, EPOLLIN | EPOLLET) || !watch(maskFd, EPOLLIN) || !watch(closeFd, EPOLLIN)) {
    return fail();
  }
  try {
    return std::make_shared<TermiosPort>(fd, maskFd, closeFd, epollFd, std::move(lock), std::move(calls));
  } catch (const std::bad_alloc&) {
    return fail();
  }
}

}  // namespace platform
