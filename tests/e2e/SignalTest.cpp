// The whole program ended by a signal: SIGTERM, SIGHUP and SIGINT end it as closing the window
// does, also while a message dialog runs its own event loop. The port closes and its lock file
// goes, and the process ends by the signal, also when the signal comes after the event loop has
// ended. The program runs as a process of its own, with a lock folder of the test's own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures/ProcessCounts.h"
#include "fixtures/PtyPair.h"
#include "fixtures/TempDir.h"
#include "platform/serial/LockFile.h"
#include "platform/serial/TermiosPort.h"

extern char** environ;

namespace {

using fixtures::PtyPair;
using fixtures::TempDir;

constexpr auto kDeadline = std::chrono::seconds(60);

// When the signal comes: while the window's loop runs, while a dialog's loop runs, or after the
// console closed its window and its event loop has ended (the console raises it itself).
enum class Moment { kWindow, kDialog, kAfterLoop };

// The console in a process of its own (SignalledConsole.cpp), its output read through a pipe.
class ConsoleProcess {
 public:
  ConsoleProcess(const std::string& device, const std::string& lockFolder, Moment moment, int signal) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    output_ = ends[0];
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("QT_QPA_PLATFORM=", 0) != 0) env.push_back(entry);
    }
    env.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<std::string> args = {SIGNALLED_CONSOLE, lockFolder, device};
    if (moment == Moment::kDialog) args.push_back("box");
    if (moment == Moment::kAfterLoop) args.insert(args.end(), {"late", std::to_string(signal)});

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    const int result =
        ::posix_spawn(&pid_, SIGNALLED_CONSOLE, &actions, nullptr, Pointers(args).data(), Pointers(env).data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (result != 0) pid_ = -1;
  }

  ~ConsoleProcess() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
  }

  ConsoleProcess(const ConsoleProcess&) = delete;
  ConsoleProcess& operator=(const ConsoleProcess&) = delete;

  pid_t pid() const { return pid_; }

  // The next line the console prints; empty when it ends first or the deadline passes.
  std::string readLine() {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    for (;;) {
      const std::size_t newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{output_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
      char chunk[256];
      const ssize_t n = ::read(output_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Waits for the process to end; false when it has not by the deadline.
  bool waitEnd(int& status) {
    ended_ = fixtures::WaitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, kDeadline);
    return ended_;
  }

 private:
  static std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& t : texts) pointers.push_back(t.data());
    pointers.push_back(nullptr);
    return pointers;
  }

  pid_t pid_ = -1;
  int output_ = -1;
  bool ended_ = false;
  std::string buffer_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string HowItEnded(int status) {
  if (WIFSIGNALED(status)) return std::string("by signal ") + ::strsignal(WTERMSIG(status));
  if (WIFEXITED(status)) return "with exit status " + std::to_string(WEXITSTATUS(status));
  return "otherwise";
}

struct SignalCase {
  int signal;
  Moment moment;
};

void PrintTo(const SignalCase& c, std::ostream* out) {
  *out << ::strsignal(c.signal);
  if (c.moment == Moment::kDialog) *out << " while a dialog is open";
  if (c.moment == Moment::kAfterLoop) *out << " after the event loop has ended";
}

class EndedBySignal : public testing::TestWithParam<SignalCase> {};

TEST_P(EndedBySignal, ClosesThePortRemovesItsLockFileAndEnds) {
  const SignalCase c = GetParam();
  PtyPair pty;
  TempDir locks;
  const std::string lock = locks / platform::LockFileName(pty.devicePath());
  ConsoleProcess console(pty.devicePath(), locks.path(), c.moment, c.signal);
  ASSERT_GT(console.pid(), 0);
  ASSERT_EQ(console.readLine(), "open");
  if (c.moment != Moment::kAfterLoop) {
    char content[16];
    std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(console.pid()));
    ASSERT_EQ(ReadFile(lock), content) << "the console's lock file in the test's folder";
    ASSERT_EQ(::kill(console.pid(), c.signal), 0);
  }

  int status = 0;
  ASSERT_TRUE(console.waitEnd(status)) << "the console did not end on " << ::strsignal(c.signal);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "it ended " << HowItEnded(status);
  EXPECT_FALSE(std::filesystem::exists(lock)) << "the lock file stayed";
  EXPECT_EQ(console.readLine(), "") << "no box came";
  // The device is free again: the console gave back the exclusive flag it had set.
  EXPECT_NE(platform::OpenTermiosPort(pty.devicePath(), locks.path()), nullptr);
}

std::string CaseName(const testing::TestParamInfo<SignalCase>& info) {
  std::string name;
  switch (info.param.signal) {
    case SIGTERM: name = "Term"; break;
    case SIGHUP: name = "Hup"; break;
    case SIGINT: name = "Int"; break;
    default: name = std::to_string(info.param.signal); break;
  }
  switch (info.param.moment) {
    case Moment::kWindow: return name;
    case Moment::kDialog: return name + "WhileADialogIsOpen";
    case Moment::kAfterLoop: return name + "AfterTheLoopHasEnded";
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedBySignal,
                         testing::Values(SignalCase{SIGTERM, Moment::kWindow}, SignalCase{SIGHUP, Moment::kWindow},
                                         SignalCase{SIGINT, Moment::kWindow}, SignalCase{SIGTERM, Moment::kDialog},
                                         SignalCase{SIGHUP, Moment::kDialog}, SignalCase{SIGINT, Moment::kDialog},
                                         SignalCase{SIGTERM, Moment::kAfterLoop},
                                         SignalCase{SIGHUP, Moment::kAfterLoop},
                                         SignalCase{SIGINT, Moment::kAfterLoop}),
                         CaseName);

}  // namespace
