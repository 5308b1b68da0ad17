#include <gtest/gtest.h>

#include "LinkFixture.h"
#include "platform/text/Errors.h"
#include "serial/LinkTexts.h"

namespace serial_test {
namespace {

// The most bytes that one notification reads. Written out here rather than taken from the link,
// so that a change of the link's buffer shows.
constexpr std::size_t kReceiveBufferSize = 10241;

TEST_F(LinkTest, QueuedBytesAreReadInOneBatchAndTheHandshakeIsFreedAfter) {
  auto port = openLink();
  ASSERT_NE(port, nullptr);
  const auto bytes = bytesUpTo(10);
  port->receive(bytes);
  ASSERT_TRUE(host.drain(*link, *port));

  EXPECT_EQ(host.batches, std::vector<std::int32_t>{10});
  EXPECT_EQ(host.received, bytes);
  EXPECT_EQ(port->calls(Op::Read), 1);
  EXPECT_TRUE(comm.lastEvent()->signalled());
  EXPECT_EQ(host.maxQueued(), 1);
}

// Bytes that arrive while a notification is outstanding are folded into one further wake; the
// thread never has more than one notification queued, and all bytes are read in one batch.
TEST_F(LinkTest, EventsWhileANotificationIsOutstandingFoldIntoOneBatch) {
  auto port = openLink();
  ASSERT_NE(port, nullptr);
  auto readDone = comm.lastEvent();
  port->receive({1});
  ASSERT_TRUE(host.waitForNotification());
  // The thread wakes again for the next bytes and then waits for the handshake.
  port->receive({2, 3});
  ASSERT_TRUE(comm.world.waitUntil([&] { return readDone->waiters() == 1; }));
  port->receive({4});
  port->receive({5, 6, 7});
  EXPECT_EQ(host.queued(), 1);

  ASSERT_TRUE(host.drain(*link, *port));
  EXPECT_EQ(host.batches, std::vector<std::int32_t>{7});
  EXPECT_EQ(host.received, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(port->calls(Op::Read), 1);  // the later notifications found the queue empty
  EXPECT_GE(host.posted(), 2);
  EXPECT_EQ(host.maxQueued(), 1);
  EXPECT_TRUE(readDone->signalled());
}

TEST_F(LinkTest, NotificationsThatReadNothingFreeTheHandshakeWithoutDecoding) {
  struct Row {
    const char* name;
    std::function<void(FakePort&)> setup;
    int reads;
  };
  const std::vector<Row> rows = {
      {"empty queue", [](FakePort&) {}, 0},
      {"read yields nothing",
       [](FakePort& p) {
         p.receive({9, 9});
         p.nextReadYieldsNothing();
       },
       1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeComm c;
    FakeHost h{c.world};
    c.failStartThread = 1;  // the test stands in for the comm-event thread
    serial::SerialLink l(c, h);
    l.open();
    auto port = c.lastPort();
    auto readDone = c.lastEvent();
    readDone->reset();  // taken, as before a post
    row.setup(*port);
    l.receive();
    EXPECT_EQ(port->calls(Op::Read), row.reads);
    EXPECT_TRUE(h.batches.empty());
    EXPECT_TRUE(readDone->signalled());
    l.close();
  }
}

TEST_F(LinkTest, AReadInProgressIsCompletedBeforeDecoding) {
  auto port = openLink();
  ASSERT_NE(port, nullptr);
  port->script(Op::Read, 0, 1);
  port->receive({0x5A, 0x5A, 0x45});
  ASSERT_TRUE(host.drain(*link, *port));
  EXPECT_EQ(host.received, (std::vector<std::uint8_t>{0x5A, 0x5A, 0x45}));
  EXPECT_TRUE(comm.lastEvent()->signalled());
}

TEST_F(LinkTest, OneNotificationReadsAtMostTheBufferAndALaterOneTheRestInOrder) {
  auto port = openLink();
  ASSERT_NE(port, nullptr);
  const auto all = bytesUpTo(kReceiveBufferSize + 100);
  port->receive(all);
  ASSERT_TRUE(host.drain(*link, *port));
  EXPECT_EQ(host.batches, std::vector<std::int32_t>{static_cast<std::int32_t>(kReceiveBufferSize)});
  EXPECT_GE(logIndex("port.read " + std::to_string(kReceiveBufferSize)), 0);
  EXPECT_EQ(port->queued(), 100u);

  port->receive({0xEE});
  ASSERT_TRUE(host.drain(*link, *port));
  EXPECT_EQ(host.batches, (std::vector<std::int32_t>{static_cast<std::int32_t>(kReceiveBufferSize), 101}));
  auto expected = all;
  expected.push_back(0xEE);
  EXPECT_EQ(host.received, expected);
}

TEST_F(LinkTest, AFailedQueueQueryDiscardsTheQueueAndTheNextBytesArriveNormally) {
  auto port = openLink();
  ASSERT_NE(port, nullptr);
  port->script(Op::QueuedInput, 1);
  port->receive({1, 2, 3});
  ASSERT_TRUE(host.drain(*link, *port));

  ASSERT_EQ(host.boxes, (std::vector<Box>{{BoxKind::Notice, std::string(serial::kTextClearCommError)}}));
  const int box = logIndex("box " + std::string(serial::kTextClearCommError));
  EXPECT_GT(logIndex("port.purge 10"), box);  // abort and discard the input, after the box
  EXPECT_TRUE(host.batches.empty());
  EXPECT_EQ(port->queued(), 0u);
  EXPECT_TRUE(comm.lastEvent()->signalled());

  port->receive({4});
  ASSERT_TRUE(host.drain(*link, *port));
  EXPECT_EQ(host.received, std::vector<std::uint8_t>{4});
  EXPECT_TRUE(host.open);
}

TEST_F(LinkTest, AnExceptionFromTheDecoderFreesTheHandshakeAndGoesOn) {
  auto port = openLink();
  ASSERT_NE(port, nullptr);
  host.throwFromProcess = 1;
  port->receive({1, 2});
  ASSERT_TRUE(host.waitForNotification());
  EXPECT_THROW(host.handleOne(*link), platform::AxisException);
  EXPECT_TRUE(comm.world.waitUntil([&] { return comm.lastEvent()->signalled() || host.queued() > 0; }));

  port->receive({3});
  ASSERT_TRUE(host.drain(*link, *port));
  EXPECT_EQ(host.received, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST_F(LinkTest, AReadFailureReleasesTheLinkAfterItsBoxAndLeavesThePortCountedOpen) {
  auto port = openLink();
  ASSERT_NE(port, nullptr);
  auto readDone = comm.lastEvent();
  port->script(Op::Read, 1);
  port->receive({1, 2, 3});
  ASSERT_TRUE(host.waitForNotification());
  host.handleOne(*link);

  ASSERT_EQ(host.boxes, (std::vector<Box>{{BoxKind::Notice, std::string(serial::kTextReadFileError)}}));
  const int box = logIndex("box " + std::string(serial::kTextReadFileError));
  // Auto-send stops before the box, so that no tick writes to the lost port while it is shown.
  EXPECT_EQ(host.autoStops, 1);
  EXPECT_LT(logIndex("autoStop"), box);
  const int set = logIndex("event.set", box);
  const int eventClosed = logIndex("event.close", box);
  const int portClosed = logIndex("port.close", box);
  EXPECT_GT(set, box);
  EXPECT_GT(eventClosed, set);
  EXPECT_GT(portClosed, eventClosed);
  EXPECT_TRUE(comm.allThreadsEnded());
  EXPECT_TRUE(host.batches.empty());
  EXPECT_TRUE(host.open);
  EXPECT_FALSE(host.openButtonEnabled);
  EXPECT_FALSE(link->portHandleOpen());

  // Late notifications are dropped; the close then closes nothing again.
  link->receive();
  EXPECT_EQ(host.boxes.size(), 1u);
  link->close();
  expectClosedState();
  EXPECT_EQ(host.plotResets, 1);
  EXPECT_EQ(host.autoStops, 2);
  expectAllReleasedOnce();

  // And a new open works.
  auto next = openLink();
  ASSERT_NE(next, nullptr);
  next->receive({7});
  ASSERT_TRUE(host.drain(*link, *next));
  EXPECT_EQ(host.received, std::vector<std::uint8_t>{7});
}

// The "Notice" boxes have no owner: the operator may close the port, and even open it again,
// while one is shown. After the box the handler touches only what is still its own link.
TEST_F(LinkTest, CloseOrReopenInsideAReceiveFailureBox) {
  struct Row {
    const char* name;
    Op failing;
    bool reopen;
  };
  const std::vector<Row> rows = {
      {"read failure, close", Op::Read, false},
      {"read failure, close and open", Op::Read, true},
      {"queue query failure, close", Op::QueuedInput, false},
      {"queue query failure, close and open", Op::QueuedInput, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeComm c;
    FakeHost h{c.world};
    serial::SerialLink l(c, h);
    l.open();
    auto port = c.lastPort();
    ASSERT_TRUE(c.world.waitUntil([&] { return port->waitingForEvent() > 0; }));
    port->script(row.failing, 1);
    h.onBox = [&](const Box&) {
      l.close();
      if (row.reopen) l.open();
    };
    port->receive({1});
    ASSERT_TRUE(h.waitForNotification());
    h.handleOne(l);
    h.onBox = nullptr;

    EXPECT_EQ(port->closeCount(), 1);
    EXPECT_EQ(port->windowUsesAfterClose(), 0);
    EXPECT_EQ(c.event(0)->closeCount(), 1);
    EXPECT_EQ(c.event(0)->windowUsesAfterClose(), 0);
    EXPECT_EQ(c.threadsEnded(), 1);
    EXPECT_TRUE(c.world.waitUntil([&] { return c.threadsEnded() >= 1; }));
    EXPECT_EQ(h.open, row.reopen);
    EXPECT_EQ(l.portHandleOpen(), row.reopen);
    if (row.reopen) {
      auto next = c.lastPort();
      EXPECT_EQ(next->closeCount(), 0);
      EXPECT_EQ(c.lastEvent()->closeCount(), 0);
      next->receive({2});
      ASSERT_TRUE(h.drain(l, *next));
      EXPECT_EQ(h.received, std::vector<std::uint8_t>{2});
      l.close();
    }
  }
}

// The window thread has not yet handled the notification that took the handshake when the
// close comes: the close must not wait for it, the thread must end, and the notification is
// dropped later without touching anything closed.
TEST_F(LinkTest, CloseWhileTheThreadWaitsForTheHandshake) {
  auto port = openLink();
  ASSERT_NE(port, nullptr);
  auto readDone = comm.lastEvent();
  port->receive({1});
  ASSERT_TRUE(host.waitForNotification());
  port->receive({2});
  ASSERT_TRUE(comm.world.waitUntil([&] { return readDone->waiters() == 1; }));

  link->close();
  EXPECT_TRUE(comm.allThreadsEnded());
  host.handleOne(*link);
  EXPECT_EQ(port->calls(Op::Read), 0);
  EXPECT_EQ(port->calls(Op::QueuedInput), 0);
  EXPECT_TRUE(host.batches.empty());
  expectClosedState();
  expectAllReleasedOnce();
}

TEST_F(LinkTest, ARefusedPostFreesTheHandshakeReportsOnceAndEndsTheThread) {
  host.refusePosts();
  auto port = openLink();
  ASSERT_NE(port, nullptr);
  auto readDone = comm.lastEvent();
  port->receive({1});
  EXPECT_TRUE(comm.allThreadsEnded());
  EXPECT_EQ(host.threadNotices(), std::vector<std::string>{std::string(serial::kTextPostMessageError)});
  EXPECT_TRUE(readDone->signalled());
  EXPECT_LT(logIndex("event.set"), logIndex("threadNotice " + std::string(serial::kTextPostMessageError)));
  port->receive({2});
  EXPECT_EQ(host.threadNotices().size(), 1u);
  EXPECT_TRUE(host.open);  // open without reader

  link->close();
  expectClosedState();
  expectAllReleasedOnce();
}

TEST_F(LinkTest, AFailingWaitEndsTheThreadInsteadOfSpinning) {
  comm.portScript.failing(Op::WaitEvent, -1);
  link->open();
  ASSERT_TRUE(host.open);
  auto port = comm.lastPort();
  EXPECT_TRUE(comm.allThreadsEnded());
  EXPECT_EQ(port->calls(Op::WaitEvent), 1);
  link->close();
  expectClosedState();
  expectAllReleasedOnce();
}

}  // namespace
}  // namespace serial_test
