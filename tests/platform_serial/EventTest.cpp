// The manual-reset event and thread start of the real services.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "fixtures/MustReturn.h"
#include "fixtures/ProcessCounts.h"
#include "fixtures/TestLockFolder.h"
#include "platform/serial/CommApi.h"

namespace {

using fixtures::JoinWithin;
using fixtures::TestComm;
using fixtures::WaitUntil;

// A waiter that set or close does not wake fails the test within this, rather than hanging it.
constexpr std::chrono::seconds kLimit{30};

TEST(Event, StaysSignalledUntilReset) {
  auto event = TestComm().createEvent(true);
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(event->wait());
  EXPECT_TRUE(event->wait()) << "manual reset: a wait does not consume the signal";
  event->reset();
  event->set();
  event->set();
  EXPECT_TRUE(event->wait());
  EXPECT_FALSE(event->isClosed());
}

TEST(Event, SetWakesAWaiterOfAResetEvent) {
  auto event = TestComm().createEvent(false);
  ASSERT_NE(event, nullptr);
  std::atomic<int> result{-1};
  std::thread waiter([&] { result = event->wait() ? 1 : 0; });
  // A set that comes before the wait starts must be seen as well as one that comes during it.
  event->set();
  JoinWithin(waiter, kLimit, "a waiter woken by set");
  EXPECT_EQ(result, 1);

  event->reset();
  std::atomic<bool> woke{false};
  std::thread second([&] {
    event->wait();
    woke = true;
  });
  EXPECT_FALSE(woke.load());
  event->set();
  JoinWithin(second, kLimit, "a waiter woken by set");
  EXPECT_TRUE(woke.load());
}

TEST(Event, CloseWakesEveryWaiterAndEndsTheEvent) {
  auto event = TestComm().createEvent(false);
  ASSERT_NE(event, nullptr);
  constexpr int kWaiters = 4;
  std::atomic<int> returnedFalse{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&] {
      if (!event->wait()) ++returnedFalse;
    });
  }
  std::thread closer([&] { event->close(); });
  std::thread closerToo([&] { event->close(); });  // close is idempotent and thread-safe
  JoinWithin(closer, kLimit, "a close");
  JoinWithin(closerToo, kLimit, "a close");
  for (auto& w : waiters) JoinWithin(w, kLimit, "a waiter woken by close");
  EXPECT_EQ(returnedFalse, kWaiters);

  EXPECT_TRUE(event->isClosed());
  event->set();
  EXPECT_FALSE(event->wait()) << "a set after close does nothing";
  event->reset();
  EXPECT_TRUE(event->isClosed());
}

TEST(Event, ClosedSignalledEventNoLongerReportsSignalled) {
  auto event = TestComm().createEvent(true);
  ASSERT_NE(event, nullptr);
  event->close();
  EXPECT_FALSE(event->wait());
}

TEST(Thread, RunsTheBodyAndJoins) {
  std::atomic<int> runs{0};
  auto thread = TestComm().startThread([&] { ++runs; });
  ASSERT_NE(thread, nullptr);
  thread->join();
  EXPECT_EQ(runs, 1);
  thread->join();  // a second join does nothing

  auto unjoined = TestComm().startThread([&] { ++runs; });
  ASSERT_NE(unjoined, nullptr);
  unjoined.reset();  // the destructor joins
  EXPECT_EQ(runs, 2);
}

TEST(Thread, ABodyMayReleaseItsOwnThreadObject) {
  std::unique_ptr<platform::Thread> self;
  std::atomic<bool> done{false};
  auto event = TestComm().createEvent(false);
  self = TestComm().startThread([&] {
    event->wait();
    self.reset();  // must neither deadlock nor abort
    done = true;
  });
  ASSERT_NE(self, nullptr);
  event->set();
  EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
}

}  // namespace
