// The lock file and the exclusive open of a terminal device, through real pseudo-terminals and
// lock folders of the tests' own in place of the system's. Root passes by another user's process,
// a terminal's exclusive flag and a file's read permission, so some checks run as an ordinary user.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fixtures/FileWatch.h"
#include "fixtures/MustReturn.h"
#include "fixtures/OrdinaryUser.h"
#include "fixtures/PtyPair.h"
#include "fixtures/TempDir.h"
#include "platform/serial/LockFile.h"
#include "platform/serial/TermiosPort.h"

namespace {

using fixtures::FileWatch;
using fixtures::PtyPair;
using fixtures::TempDir;
using platform::LockFileName;
using platform::OpenTermiosPort;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& content) { std::ofstream(path) << content; }

std::string LockContent(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

// Another program's lock file as one was found in a system's lock folder: the process id first,
// then more lines, 86 bytes in all.
std::string LongLockContent(pid_t pid) {
  std::string text = LockContent(pid) + "terminal program, user operator, line /dev/ttyUSB0 at 115200 8N1";
  text.resize(85, '.');
  return text + "\n";
}

// A process id that no process has: a child that has ended and been reaped.
pid_t DeadPid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// The names in a folder, sorted.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

using Names = std::vector<std::string>;

TEST(LockFileName, IsTheDevicePathBelowDevWithSlashesAsUnderscores) {
  PtyPair pty;
  TempDir dir;
  const std::string link = dir / "alias";
  ASSERT_EQ(::symlink(pty.devicePath().c_str(), link.c_str()), 0);
  const std::string pts = "LCK.." + pty.devicePath().substr(5, 3) + "_" + pty.devicePath().substr(9);
  const struct {
    std::string path;
    std::string name;
  } cases[] = {
      {"/dev/ttyUSB7", "LCK..ttyUSB7"},  // no such device here: the text as given
      {"/dev/serial/by-id/usb-x", "LCK..serial_by-id_usb-x"},
      {pty.devicePath(), pts},
      {link, pts},  // a symbolic link locks the device it stands for
      {"ttyS3", "LCK..ttyS3"},
      {"/dev/", ""},
      {"", ""},
  };
  ASSERT_EQ(pts.substr(0, 9), "LCK..pts_");
  for (const auto& c : cases) EXPECT_EQ(platform::LockFileName(c.path), c.name) << c.path;
}

TEST(LockFile, IsTakenWhileThePortIsOpenAndRemovedWhenItIsReleased) {
  PtyPair pty;
  TempDir dir;
  const std::string lock = dir / LockFileName(pty.devicePath());
  for (const bool byClose : {true, false}) {
    SCOPED_TRACE(byClose ? "closed" : "last holder let go");
    auto port = OpenTermiosPort(pty.devicePath(), dir.path());
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(ReadFile(lock), LockContent(::getpid()));
    struct stat st {};
    ASSERT_EQ(::stat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "other programs must be able to read it";
    if (byClose) {
      port->close();
    } else {
      port.reset();
    }
    EXPECT_FALSE(std::filesystem::exists(lock));
  }
}

TEST(LockFile, AppearsWithItsWholeContentAndLeavesNoTemporaryFile) {
  PtyPair pty;
  TempDir dir;
  const std::string name = LockFileName(pty.devicePath());
  FileWatch watch(dir.path(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
  ASSERT_TRUE(watch.ok());

  auto port = OpenTermiosPort(pty.devicePath(), dir.path());
  ASSERT_NE(port, nullptr);
  // Another program that finds the name must find the process id in it: the name comes into being
  // whole, and nothing is written through it.
  std::vector<std::uint32_t> onLock;
  for (const fixtures::FileEvent& e : watch.events()) {
    if (e.name == name) onLock.push_back(e.mask);
  }
  EXPECT_EQ(onLock, std::vector<std::uint32_t>{IN_CREATE});
  EXPECT_EQ(ReadFile(dir / name), LockContent(::getpid()));
  EXPECT_EQ(FolderNames(dir.path()), Names{name});
  port->close();
  EXPECT_EQ(FolderNames(dir.path()), Names{});
}

TEST(LockFile, APortWhoseLockNamesALiveProcessIsRefusedWithoutOpeningTheDevice) {
  PtyPair pty;
  TempDir dir;
  const std::string name = LockFileName(pty.devicePath());
  const std::string lock = dir / name;
  FileWatch opens(pty.devicePath(), IN_OPEN);
  ASSERT_TRUE(opens.ok());
  // The conventional form, the short form some programs write, and a long one with more lines.
  for (const std::string& content :
       {LockContent(::getppid()), std::to_string(::getppid()) + "\n", LongLockContent(::getppid())}) {
    SCOPED_TRACE("\"" + content + "\"");
    WriteFile(lock, content);
    EXPECT_EQ(OpenTermiosPort(pty.devicePath(), dir.path()), nullptr);
    EXPECT_EQ(ReadFile(lock), content) << "another program's lock must stay";
    EXPECT_EQ(FolderNames(dir.path()), Names{name});
  }
  // Opening a terminal raises DTR and RTS: a refused port is never opened.
  EXPECT_EQ(opens.names(), Names{});

  // Once the holder has gone, the port opens.
  WriteFile(lock, LockContent(DeadPid()));
  EXPECT_NE(OpenTermiosPort(pty.devicePath(), dir.path()), nullptr);
  EXPECT_FALSE(opens.names().empty()) << "the watch must see an open";
}

TEST(LockFile, AStaleLockIsReplacedByOurs) {
  PtyPair pty;
  TempDir dir;
  const std::string name = LockFileName(pty.devicePath());
  const std::string lock = dir / name;
  for (const std::string& content : {
           LockContent(DeadPid()),
           LongLockContent(DeadPid()),
           // This process's id, in a lock that it does not hold: left by an earlier process that
           // had the same id, as ids come back after a kill.
           LockContent(::getpid()),
           std::string("not a process\n"),
           std::string(),
           std::string("0\n"),
           std::string("-42\n"),
           std::string("99999999999999999999\n"),
           // Beyond the process-id range: cut to 32 bits, it would name process 1.
           std::string("4294967297\n"),
       }) {
    SCOPED_TRACE("\"" + content + "\"");
    WriteFile(lock, content);
    auto port = OpenTermiosPort(pty.devicePath(), dir.path());
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(ReadFile(lock), LockContent(::getpid()));
    EXPECT_EQ(FolderNames(dir.path()), Names{name});
    port->close();
    EXPECT_FALSE(std::filesystem::exists(lock));
  }
}

TEST(LockFile, ASecondOpenInThisProcessIsRefusedAndTheFirstKeepsItsLock) {
  PtyPair pty;
  TempDir dir;
  const std::string lock = dir / LockFileName(pty.devicePath());
  auto first = OpenTermiosPort(pty.devicePath(), dir.path());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(OpenTermiosPort(pty.devicePath(), dir.path()), nullptr);
  EXPECT_EQ(ReadFile(lock), LockContent(::getpid()));
  first->close();
  EXPECT_FALSE(std::filesystem::exists(lock));
  EXPECT_NE(OpenTermiosPort(pty.devicePath(), dir.path()), nullptr);
}

TEST(LockFile, AFolderThatCannotBeWrittenDoesNotRefuseThePort) {
  PtyPair pty;
  TempDir dir;
  const std::string name = LockFileName(pty.devicePath());
  const std::string notAFolder = dir / "file";
  WriteFile(notAFolder, "x");
  // A lock name that is taken by something that is no lock file and cannot be removed.
  TempDir blocked;
  std::filesystem::create_directory(blocked / name);
  ASSERT_TRUE(std::filesystem::is_directory(blocked / name));
  // A FIFO in the lock's place: looking at it must not wait for a writer.
  TempDir fifo;
  ASSERT_EQ(::mkfifo((fifo / name).c_str(), 0644), 0);
  for (const std::string& folder : {dir / "missing", notAFolder, std::string("/sys"), std::string("/proc"),
                                    std::string(), blocked.path(), fifo.path()}) {
    fixtures::MustReturnWithin(std::chrono::seconds(30), "an open beside a FIFO", [&] {
      auto port = OpenTermiosPort(pty.devicePath(), folder);
      EXPECT_NE(port, nullptr) << "lock folder \"" << folder << '"';
    });
  }
  EXPECT_EQ(FolderNames(blocked.path()), Names{name});
  EXPECT_EQ(FolderNames(fifo.path()), Names{name});
}

TEST(ExclusiveOpen, AnotherHoldersExclusiveFlagRefusesThePortAndStays) {
  PtyPair pty;
  TempDir dir;
  const std::string lock = dir / LockFileName(pty.devicePath());
  // A holder that sets the flag and uses no flock. Root's open passes the flag by; the flag
  // refuses the port all the same, and a refusal must not clear it.
  const int holder = ::open(pty.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
  for (const bool withLock : {false, true}) {
    SCOPED_TRACE(withLock ? "and a lock file naming a live process" : "the flag alone");
    if (withLock) WriteFile(lock, LockContent(::getppid()));
    EXPECT_EQ(OpenTermiosPort(pty.devicePath(), dir.path()), nullptr);
    int flag = 0;
    ASSERT_EQ(::ioctl(holder, TIOCGEXCL, &flag), 0);
    EXPECT_EQ(flag, 1) << "the holder's exclusive flag was cleared";
    EXPECT_EQ(FolderNames(dir.path()), withLock ? Names{LockFileName(pty.devicePath())} : Names{});
  }
  // The holder lets go (a pseudo-terminal keeps the flag while its far end is open).
  ASSERT_EQ(::ioctl(holder, TIOCNXCL), 0);
  ::close(holder);
  std::filesystem::remove(lock);
  EXPECT_NE(OpenTermiosPort(pty.devicePath(), dir.path()), nullptr);
}

// As the ordinary user nobody, in a child process: the device is open to everyone, and the lock
// folder, the child's working folder, is writable by everyone and sticky, as /run/lock is.
class AsNobody : public testing::Test {
 protected:
  static constexpr int kOpened = 0;
  static constexpr int kRefused = 1;
  static constexpr int kOtherError = 2;

  void SetUp() override {
    if (const std::string why = fixtures::WhyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(::chmod(pty.devicePath().c_str(), 0666), 0);
    ASSERT_EQ(::chmod(folder.path().c_str(), 01777), 0);
  }

  int RunAsNobody(const std::function<int()>& body) { return fixtures::RunAsNobody(folder.path(), body); }

  // Opens the port as the console does, with the working folder as the lock folder.
  int OpenAsNobody() {
    return RunAsNobody([this] { return OpenTermiosPort(pty.devicePath(), ".") ? kOpened : kRefused; });
  }

  PtyPair pty;
  TempDir folder;
  const std::string lock = folder / LockFileName(pty.devicePath());
};

TEST_F(AsNobody, AFreePortOpensWithItsLockFile) {
  const std::string name = LockFileName(pty.devicePath());
  EXPECT_EQ(RunAsNobody([&] {
              auto port = OpenTermiosPort(pty.devicePath(), ".");
              if (!port) return kRefused;
              return ReadFile(name) == LockContent(::getpid()) ? kOpened : kOtherError;
            }),
            kOpened);
  EXPECT_EQ(FolderNames(folder.path()), Names{}) << "the lock file goes with the port";
}

TEST_F(AsNobody, ALockOfAnotherUsersLiveProcessHolds) {
  // This process runs as root: nobody may not signal it (EPERM), yet it is alive.
  WriteFile(lock, LockContent(::getpid()));
  EXPECT_EQ(OpenAsNobody(), kRefused);
  EXPECT_EQ(ReadFile(lock), LockContent(::getpid()));

  // A lock of nobody's naming a process that has ended is stale: removed and replaced.
  WriteFile(lock, LockContent(DeadPid()));
  ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
  EXPECT_EQ(OpenAsNobody(), kOpened);
  EXPECT_EQ(FolderNames(folder.path()), Names{});
}

TEST_F(AsNobody, AnUnreadableLockHolds) {
  // Root's, mode 0600: nobody cannot read which process it names (one that has ended).
  WriteFile(lock, LockContent(DeadPid()));
  ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
  EXPECT_EQ(OpenAsNobody(), kRefused);
  EXPECT_TRUE(std::filesystem::exists(lock));

  // Readable, the same lock is stale; not nobody's to remove in a sticky folder, so the port
  // opens without a lock file.
  ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
  EXPECT_EQ(OpenAsNobody(), kOpened);
}

TEST_F(AsNobody, ALockInAFolderThatCannotBeWrittenIsStillHeeded) {
  // Root's folder, mode 0755 as systemd makes /run/lock: nobody can write no lock file of its own
  // here, yet must heed the one that is there.
  const std::string name = LockFileName(pty.devicePath());
  const struct {
    const char* what;
    std::optional<std::string> content;  // none: no lock file
    mode_t lockMode;
    mode_t folderMode;
    int expected;
  } cases[] = {
      {"no lock", std::nullopt, 0, 0755, kOpened},
      {"a live holder's lock", LockContent(::getpid()), 0644, 0755, kRefused},  // root's: EPERM
      {"an unreadable lock", LockContent(DeadPid()), 0600, 0755, kRefused},
      {"a dead holder's lock", LockContent(DeadPid()), 0644, 0755, kOpened},
      // Nothing can be known of a lock in a folder that cannot be searched.
      {"a folder that cannot be searched", std::nullopt, 0, 0700, kOpened},
  };
  FileWatch opens(pty.devicePath(), IN_OPEN);
  ASSERT_TRUE(opens.ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(lock);
    if (c.content) {
      WriteFile(lock, *c.content);
      ASSERT_EQ(::chmod(lock.c_str(), c.lockMode), 0);
    }
    ASSERT_EQ(::chmod(folder.path().c_str(), c.folderMode), 0);
    opens.events();
    EXPECT_EQ(OpenAsNobody(), c.expected);
    // Opening a terminal raises DTR and RTS: a refused port is never opened.
    EXPECT_EQ(opens.names().empty(), c.expected == kRefused);
    EXPECT_EQ(FolderNames(folder.path()), c.content ? Names{name} : Names{});
    if (c.content) {
      EXPECT_EQ(ReadFile(lock), *c.content) << "the lock there must stay as it was";
    }
  }
}

TEST_F(AsNobody, APortHeldWithTheExclusiveFlagCannotBeOpenedByAnother) {
  // The console holds the port (its lock file elsewhere). Another program that uses neither
  // flock nor lock files is refused by the terminal itself.
  TempDir ownFolder;
  auto port = OpenTermiosPort(pty.devicePath(), ownFolder.path());
  ASSERT_NE(port, nullptr);
  const auto plainOpen = [this] {
    const int fd = ::open(pty.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
      ::close(fd);
      return kOpened;
    }
    return errno == EBUSY ? kRefused : kOtherError;
  };
  EXPECT_EQ(RunAsNobody(plainOpen), kRefused);
  port->close();
  EXPECT_EQ(RunAsNobody(plainOpen), kOpened);
}

TEST_F(AsNobody, AFlockRefusesThePortWhenNoLockFileCanBeWritten) {
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);  // root's: nobody can write no lock file here
  const int holder = ::open(pty.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(OpenAsNobody(), kRefused);
  ::close(holder);
  EXPECT_EQ(OpenAsNobody(), kOpened);
  EXPECT_EQ(FolderNames(folder.path()), Names{});
}

}  // namespace
