#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <climits>

#include "fixtures/WindowTestSupport.h"
#include "platform/text/Errors.h"
#include "platform/ui/PlatformTimer.h"

using platform::ui::PlatformTimer;

namespace {

// Counts the system timers asked for, and refuses them on demand.
class TimerRequests {
 public:
  TimerRequests() {
    PlatformTimer::RefuseHook() = [this] {
      ++asked;
      return refuse;
    };
  }
  ~TimerRequests() { PlatformTimer::RefuseHook() = nullptr; }
  int asked = 0;
  bool refuse = false;
};

}  // namespace

TEST(PlatformTimer, StartsEnabledAtOneSecondAndTicks) {
  PlatformTimer timer;
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 1000u);
  int ticks = 0;
  timer.setInterval(5);
  timer.setOnTimer([&] { ++ticks; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 10000));
  timer.setEnabled(false);
  EXPECT_FALSE(timer.isArmed());
}

TEST(PlatformTimer, IntervalsThatNeverTick) {
  const struct {
    std::uint32_t interval;
    bool armed;
  } cases[] = {
      {0, false},
      {1, true},
      {static_cast<std::uint32_t>(INT_MAX), true},
      {static_cast<std::uint32_t>(INT_MAX) + 1u, false},
      {0xFFFFFFFFu, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interval);
    TimerRequests requests;
    PlatformTimer timer;
    timer.setOnTimer([] {});
    timer.setInterval(c.interval);
    EXPECT_EQ(timer.isArmed(), c.armed);
    EXPECT_EQ(timer.Interval(), c.interval);
    EXPECT_EQ(requests.asked, c.interval == 0 ? 1 : 2);  // the handler, then the interval
  }
}

TEST(PlatformTimer, SettingTheSameValueDoesNothing) {
  TimerRequests requests;
  PlatformTimer timer;
  timer.setEnabled(false);
  timer.setOnTimer([] {});
  timer.setInterval(50);
  EXPECT_EQ(requests.asked, 0);
  timer.setEnabled(false);
  timer.setInterval(50);
  EXPECT_EQ(requests.asked, 0);
  timer.setEnabled(true);
  EXPECT_EQ(requests.asked, 1);
  timer.setEnabled(true);
  timer.setInterval(50);
  EXPECT_EQ(requests.asked, 1);
  EXPECT_TRUE(timer.isArmed());
  timer.setInterval(60);  // a new period re-arms
  EXPECT_EQ(requests.asked, 2);
}

TEST(PlatformTimer, RefusedTimerRaisesFromEnabling) {
  TimerRequests requests;
  PlatformTimer timer;
  timer.setEnabled(false);
  timer.setOnTimer([] {});
  requests.refuse = true;
  try {
    timer.setEnabled(true);
    FAIL() << "no exception";
  } catch (const platform::EOutOfResources& e) {
    EXPECT_STREQ(e.what(), "Not enough timers available");
  }
  EXPECT_TRUE(timer.Enabled());
  EXPECT_FALSE(timer.isArmed());
  requests.refuse = false;
  timer.setEnabled(false);
  EXPECT_FALSE(timer.Enabled());
}

// A handler that runs a loop of its own (a dialog) does not get the timer's later ticks inside
// it: the loop does not deliver a tick of a timer whose handler still runs. Re-arming the timer
// inside the handler starts a new system timer, whose ticks do arrive inside; the console never
// re-arms its auto-send timer inside a tick.
TEST(PlatformTimer, ATickIsNotDeliveredInsideItsOwnHandlerUnlessItReArms) {
  constexpr int kHeldPeriods = 20;
  for (const bool rearm : {false, true}) {
    SCOPED_TRACE(rearm ? "re-armed inside" : "left as it is");
    PlatformTimer timer;
    timer.setInterval(1);
    int depth = 0, maxDepth = 0, ticks = 0;
    bool held = false;
    timer.setOnTimer([&] {
      ++ticks;
      maxDepth = std::max(maxDepth, ++depth);
      if (depth == 1 && !held) {
        held = true;
        if (rearm) {
          timer.setInterval(2);
          timer.setInterval(1);
        }
        const Periods periods;
        EXPECT_TRUE(QTest::qWaitFor([&] { return periods.count >= kHeldPeriods && (!rearm || ticks > 1); }, 10000));
      }
      --depth;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return held && depth == 0; }, 10000));
    timer.setEnabled(false);
    EXPECT_EQ(maxDepth, rearm ? 2 : 1);
  }
}
