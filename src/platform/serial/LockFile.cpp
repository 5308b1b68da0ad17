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
#include <utility>

#include "platform/serial/RetryOnEintr.h"

namespace platform {

namespace {

bool IsFolder(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The process id that a lock file names (decimal text, blanks before it), or 0 when its content
// names none.
pid_t HolderOf(int fd) {
  char text[64];
  const ssize_t n = RetryOnEintr([&] { return ::read(fd, text, sizeof text - 1); });
  if (n <= 0) return 0;
  text[n] = '\0';
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(text, &end, 10);
  if (end == text || errno != 0 || pid <= 0 || pid > INT_MAX) return 0;
  return static_cast<pid_t>(pid);
}

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

enum class Existing { Live, Removed, Kept };

// Looks at a lock file that exists: a live holder keeps it; a stale one is removed.
Existing CheckExisting(const std::string& path) {
  const int fd = RetryOnEintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return errno == ENOENT ? Existing::Removed : Existing::Kept;
  const pid_t holder = HolderOf(fd);
  ::close(fd);
  if (holder != 0 && Alive(holder)) return Existing::Live;
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return Existing::Removed;
  return Existing::Kept;
}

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

LockFile::LockFile(LockFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

LockFile::Outcome LockFile::take(const std::string& folder, const std::string& devicePath) {
  release();
  const std::string name = LockFileName(devicePath);
  if (folder.empty() || name.empty()) return Outcome::NotAvailable;
  const std::string path = folder + "/" + name;
  char content[16];
  std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(::getpid()));

  // A stale file removed by us may be taken by another program before our retry: a few rounds.
  for (int round = 0; round < 3; ++round) {
    const int fd =
        RetryOnEintr([&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644); });
    if (fd >= 0) {
      const ssize_t n = RetryOnEintr([&] { return ::write(fd, content, 11); });
      ::close(fd);
      if (n != 11) {
        ::unlink(path.c_str());  // a lock that names nobody would be removed by the next program
        return Outcome::NotAvailable;
      }
      path_ = path;
      return Outcome::Taken;
    }
    if (errno != EEXIST) return Outcome::NotAvailable;  // missing folder, no write permission, ...
    switch (CheckExisting(path)) {
      case Existing::Live: return Outcome::HeldByOther;
      case Existing::Kept: return Outcome::NotAvailable;  // stale, but not ours to remove
      case Existing::Removed: break;
    }
  }
  return Outcome::HeldByOther;
}

void LockFile::release() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace platform
