#include "platform/serial/LockFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

#include "platform/serial/RetryOnEintr.h"

namespace platform {

namespace {

bool IsFolder(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

using Identity = std::pair<dev_t, ino_t>;

// The lock files this process holds. A lock naming this process's id is one of them, or was left
// by an earlier process that had the same id (ids come back soon after a kill, in containers
// at once). take() and release() run under the mutex, so no take sees a lock of ours half made.
struct HeldLocks {
  std::mutex mutex;
  std::set<Identity> files;
};

HeldLocks& Held() {
  // Never destroyed: a lock released during the program's exit still finds it.
  static auto* const kHeld = new HeldLocks;
  return *kHeld;
}

// Reads the process id that a lock file names (decimal text, blanks before it; what follows the
// number is not looked at, however long): 0 when its content names none. False when the file
// cannot be read.
bool ReadHolder(int fd, pid_t& holder) {
  holder = 0;
  char text[64];
  const ssize_t n = RetryOnEintr([&] { return ::read(fd, text, sizeof text - 1); });
  if (n < 0) return false;
  text[n] = '\0';
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(text, &end, 10);
  if (end != text && errno == 0 && pid > 0 && pid <= INT_MAX) holder = static_cast<pid_t>(pid);
  return true;
}

// Another user's process exists too when kill() may not signal it.
bool Alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

enum class Existing {
  Held,     // a live holder, or a lock that cannot be read
  Gone,     // removed as stale, or gone by itself: try again
  Blocked,  // stale but left in place (not ours to remove, or only looked at), or no lock file at
            // all (a folder): the name is unusable
};

// Looks at a lock file that exists: a live holder keeps it; a stale one is removed when
// removeStale is set.
Existing CheckExisting(const std::string& path, const std::set<Identity>& ours, bool removeStale) {
  // Non-blocking, so that a FIFO in the lock's place does not hold the open.
  const int fd = RetryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); });
  if (fd < 0) return errno == ENOENT ? Existing::Gone : Existing::Held;
  struct stat looked {};
  pid_t holder = 0;
  const bool regular = ::fstat(fd, &looked) == 0 && S_ISREG(looked.st_mode);
  const bool readable = regular && ReadHolder(fd, holder);
  ::close(fd);
  if (!regular) return Existing::Blocked;
  if (!readable) return Existing::Held;
  if (holder == ::getpid()) {
    if (ours.count({looked.st_dev, looked.st_ino}) != 0) return Existing::Held;
  } else if (holder != 0 && Alive(holder)) {
    return Existing::Held;
  }
  if (!removeStale) return Existing::Blocked;
  // Removes the file that was read, not one that another program has put in its place since the
  // look. A lock put there between this comparison and the unlink is removed all the same: a short
  // window, as in every lock-file program, since no unlink can be made to depend on the file's
  // identity.
  struct stat now {};
  if (::stat(path.c_str(), &now) != 0) return errno == ENOENT ? Existing::Gone : Existing::Held;
  if (now.st_dev != looked.st_dev || now.st_ino != looked.st_ino) return Existing::Gone;
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return Existing::Gone;
  return Existing::Blocked;
}

// A temporary file in the lock folder that holds a lock's whole content; removed with the object
// (a link to it then keeps the content under the lock's name).
class StagedContent {
 public:
  explicit StagedContent(const std::string& folder) : path_(folder + "/LTMP.XXXXXX") {
    const int fd = ::mkostemp(path_.data(), O_CLOEXEC);
    if (fd < 0) {
      path_.clear();
      return;
    }
    char content[16];
    std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(::getpid()));
    struct stat st {};
    // Other programs must be able to read it; mkostemp makes it private to the owner.
    const bool written = ::fchmod(fd, 0644) == 0 && RetryOnEintr([&] { return ::write(fd, content, 11); }) == 11 &&
                         ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!written) {
      remove();
      return;
    }
    identity_ = {st.st_dev, st.st_ino};
  }
  ~StagedContent() { remove(); }
  StagedContent(const StagedContent&) = delete;
  StagedContent& operator=(const StagedContent&) = delete;

  explicit operator bool() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  Identity identity() const { return identity_; }

 private:
  void remove() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
  }

  std::string path_;
  Identity identity_{};
};

}  // namespace

std::string SystemLockFolder() {
  for (const char* folder : {"/run/lock", "/var/lock"}) {
    if (IsFolder(folder)) return folder;
  }
  return {};
}

std::string LockFileName(const std::string& devicePath) {
  if (devicePath.empty()) return {};
  std::string name = devicePath;
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(devicePath.c_str(), nullptr), &std::free);
  if (real != nullptr) name = real.get();
  const std::string dev = "/dev";
  const bool belowDev = name.compare(0, dev.size(), dev) == 0 && (name.size() == dev.size() || name[dev.size()] == '/');
  if (belowDev) name.erase(0, dev.size());
  while (!name.empty() && name.front() == '/') name.erase(0, 1);
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name.empty() ? std::string() : "LCK.." + name;
}

LockFile::LockFile(LockFile&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      device_(std::exchange(other.device_, 0)),
      inode_(std::exchange(other.inode_, 0)) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::exchange(other.path_, {});
    device_ = std::exchange(other.device_, 0);
    inode_ = std::exchange(other.inode_, 0);
  }
  return *this;
}

LockFile::Outcome LockFile::take(const std::string& folder, const std::string& devicePath) {
  release();
  const std::string name = LockFileName(devicePath);
  if (folder.empty() || name.empty()) return Outcome::NotAvailable;
  const std::string path = folder + "/" + name;
  HeldLocks& held = Held();
  const std::lock_guard lock(held.mutex);
  // The name never exists without its content: another program that found it empty would take
  // it for stale.
  const StagedContent staged(folder);
  if (!staged) {
    // Missing folder, no write permission, ...: the port opens without a lock file, unless a lock
    // that is there holds it. That lock is only looked at: a stale one stays, as ours could not
    // take its place. Whether one is there at all comes first, as open's EACCES does not tell an
    // unreadable lock from a folder that cannot be searched.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Outcome::NotAvailable;
    return CheckExisting(path, held.files, false) == Existing::Held ? Outcome::Held : Outcome::NotAvailable;
  }

  // A stale file removed by us may be taken by another program before our retry: a few rounds.
  for (int round = 0; round < 3; ++round) {
    if (::link(staged.path().c_str(), path.c_str()) == 0) {
      held.files.insert(staged.identity());
      path_ = path;
      std::tie(device_, inode_) = staged.identity();
      return Outcome::Taken;
    }
    if (errno != EEXIST) return Outcome::NotAvailable;
    switch (CheckExisting(path, held.files, true)) {
      case Existing::Held: return Outcome::Held;
      case Existing::Blocked: return Outcome::NotAvailable;
      case Existing::Gone: break;
    }
  }
  return Outcome::Held;
}

void LockFile::release() {
  if (path_.empty()) return;
  HeldLocks& held = Held();
  const std::lock_guard lock(held.mutex);
  ::unlink(path_.c_str());
  held.files.erase({device_, inode_});
  path_.clear();
}

}  // namespace platform
