// The display's refresh schedule, on a clock that moves only when the test moves it: after every
// kind of refresh no other may come within 40 ms, so the display is drawn 25 times a second at most
// however fast the batches come.

#include <gtest/gtest.h>

#include <QTest>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/RefreshSchedule.h"

namespace {

using platform::ui::RefreshSchedule;
using std::chrono::milliseconds;

// Written out rather than taken from the schedule, so that a shorter interval there fails here.
constexpr milliseconds kInterval{40};
constexpr int kDeadlineMs = 10000;

struct ManualClockSchedule {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  int timerRefreshes = 0;  // the refreshes that the schedule ran itself
  RefreshSchedule schedule{[this] { ++timerRefreshes; }, [this] { return now; }};

  // Waits for the refresh that the schedule holds back.
  bool WaitForHeldRefresh() {
    const int before = timerRefreshes;
    return QTest::qWaitFor([&] { return timerRefreshes > before; }, kDeadlineMs);
  }
};

}  // namespace

TEST(RefreshSchedule, NoRefreshWithinTheIntervalAfterAnyRefresh) {
  struct Kind {
    std::string name;
    std::function<void(ManualClockSchedule&)> refresh;  // refreshes at the clock's time when it returns
  };
  const std::vector<Kind> kinds = {
      {"a turn taken", [](ManualClockSchedule& s) { ASSERT_TRUE(s.schedule.TakeTurn()); }},
      {"the refresh held back until the interval was over",
       [](ManualClockSchedule& s) {
         ASSERT_TRUE(s.schedule.TakeTurn());
         s.now += kInterval - milliseconds(1);
         ASSERT_FALSE(s.schedule.TakeTurn());
         s.now += milliseconds(1);
         ASSERT_TRUE(s.WaitForHeldRefresh());
       }},
      {"a refresh made outside the schedule",
       [](ManualClockSchedule& s) {
         ASSERT_TRUE(s.schedule.TakeTurn());
         s.now += milliseconds(5);
         s.schedule.Request();
         s.now += milliseconds(10);
         s.schedule.Refreshed();
         ASSERT_FALSE(s.schedule.Pending());
       }},
  };
  for (const Kind& kind : kinds) {
    for (const milliseconds after : {milliseconds(0), milliseconds(1), kInterval - milliseconds(1), kInterval}) {
      SCOPED_TRACE(kind.name + ", then " + std::to_string(after.count()) + " ms");
      ManualClockSchedule s;
      kind.refresh(s);
      if (HasFatalFailure()) return;
      s.now += after;
      const bool inside = after < kInterval;
      // Within the interval the refresh waits for its end; once it is over the turn is taken at once.
      EXPECT_EQ(s.schedule.TakeTurn(), !inside);
      EXPECT_EQ(s.schedule.Pending(), inside);
    }
  }
}

// Requests, and turns asked for, while a refresh waits fold into that one refresh.
TEST(RefreshSchedule, FoldsRequestsIntoOneRefresh) {
  int refreshes = 0;
  RefreshSchedule schedule([&] { ++refreshes; });
  for (int round = 1; round <= 2; ++round) {
    schedule.Request();
    EXPECT_TRUE(schedule.Pending());
    for (int i = 0; i < 100; ++i) {
      schedule.Request();
      EXPECT_FALSE(schedule.TakeTurn());
    }
    EXPECT_EQ(refreshes, round - 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !schedule.Pending(); }, kDeadlineMs));
    EXPECT_EQ(refreshes, round);
  }
}
