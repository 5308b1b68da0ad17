// The terminating signals as events of the window thread, raised in this test process. While a
// TerminationSignals object lives, each of them only writes to its pipe, so the process lives on.

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QTest>
#include <cstring>
#include <vector>

#include "fixtures/WindowTestSupport.h"
#include "platform/ui/TerminationSignals.h"

namespace {

using platform::ui::TerminationSignals;
using Handler = void (*)(int);

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kDeadlineMs = 10000;

Handler HandlerOf(int signal) {
  struct sigaction now {};
  ::sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

// Gives a signal an action while it lives, and its own action back afterwards.
class SignalAction {
 public:
  SignalAction(int signal, Handler handler) : signal_(signal) {
    struct sigaction action {};
    action.sa_handler = handler;
    ::sigaction(signal_, &action, &previous_);
  }
  ~SignalAction() { ::sigaction(signal_, &previous_, nullptr); }
  SignalAction(const SignalAction&) = delete;
  SignalAction& operator=(const SignalAction&) = delete;

 private:
  int signal_;
  struct sigaction previous_ {};
};

extern "C" void OwnHandler(int) {}

TEST(TerminationSignals, TheFirstSignalReachesTheLoopOnceAndThenEachHasItsDefaultActionAgain) {
  for (const int first : kSignals) {
    SCOPED_TRACE(::strsignal(first));
    std::vector<int> seen;
    TerminationSignals watched([&](int number) { seen.push_back(number); });
    for (const int s : kSignals) EXPECT_NE(HandlerOf(s), SIG_DFL) << ::strsignal(s);
    ASSERT_EQ(::raise(first), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.empty(); }, kDeadlineMs));
    EXPECT_EQ(seen, std::vector<int>{first});
    // A second signal ends a program that could not finish what the first one asked.
    for (const int s : kSignals) EXPECT_EQ(HandlerOf(s), SIG_DFL) << ::strsignal(s);
  }
}

TEST(TerminationSignals, ASignalThatTheLoopDidNotTakeIsReportedWhenTheActionsAreGivenBack) {
  struct Case {
    Handler before;
    bool reported;
  };
  // Ignored at start (nohup), a signal stays ignored and is not reported.
  const Case cases[] = {{SIG_DFL, true}, {OwnHandler, true}, {SIG_IGN, false}};
  for (const int signal : kSignals) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::strsignal(signal));
      SCOPED_TRACE(c.before == SIG_DFL ? "default before" : c.before == SIG_IGN ? "ignored before" : "own before");
      const SignalAction before(signal, c.before);
      std::vector<int> seen;
      TerminationSignals watched([&](int number) { seen.push_back(number); });
      // The loop has ended: nothing takes the signal from the pipe.
      ASSERT_EQ(::raise(signal), 0);
      EXPECT_EQ(watched.restore(), c.reported ? signal : 0);
      EXPECT_EQ(HandlerOf(signal), c.before);
      QCoreApplication::processEvents();
      EXPECT_TRUE(seen.empty()) << "reported a second time";
    }
  }
}

TEST(TerminationSignals, ASignalIgnoredAtStartStaysIgnoredAndEarlierActionsComeBack) {
  const SignalAction ignoredHangup(SIGHUP, SIG_IGN);  // as under nohup
  const SignalAction ownInterrupt(SIGINT, OwnHandler);
  std::vector<int> seen;
  {
    TerminationSignals watched([&](int number) { seen.push_back(number); });
    EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
    // raise() delivers before it returns: a hangup taken up would reach the loop first.
    ASSERT_EQ(::raise(SIGHUP), 0);
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.empty(); }, kDeadlineMs));
    EXPECT_EQ(seen, std::vector<int>{SIGTERM});
  }
  EXPECT_EQ(HandlerOf(SIGHUP), SIG_IGN);
  EXPECT_EQ(HandlerOf(SIGINT), &OwnHandler);
  EXPECT_EQ(HandlerOf(SIGTERM), SIG_DFL);
}

}  // namespace
