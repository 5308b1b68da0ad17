#include <gtest/gtest.h>

#include "LinkFixture.h"
#include "protocol/CommandEncoder.h"
#include "serial/LinkTexts.h"

namespace serial_test {
namespace {

const Box kSendErrorBox{BoxKind::Message, std::string(serial::kTextSendError)};

TEST_F(LinkTest, ASendWritesTheBytesWhetherTheWriteCompletesAtOnceOrLater) {
  struct Row {
    const char* name;
    int writePending;
    int awaitPending;
  };
  for (const Row& row : {Row{"at once", 0, 0}, Row{"later", 1, 0}, Row{"much later", 1, 3}}) {
    SCOPED_TRACE(row.name);
    FakeComm c;
    FakeHost h{c.world};
    serial::SerialLink l(c, h);
    l.open();
    auto port = c.lastPort();
    port->script(Op::Write, 0, row.writePending);
    port->script(Op::AwaitWrite, 0, row.awaitPending);
    l.SendHexText("A5 55 15 0F");

    EXPECT_EQ(port->written(), (std::vector<std::uint8_t>{0xA5, 0x55, 0x15, 0x0F}));
    EXPECT_EQ(port->calls(Op::AwaitWrite), row.writePending ? row.awaitPending + 1 : 0);
    EXPECT_EQ(l.txCount(), 4);
    EXPECT_EQ(h.label, "4");
    EXPECT_TRUE(h.boxes.empty());
    EXPECT_TRUE(l.portHandleOpen());
    EXPECT_EQ(port->closeCount(), 0);
  }
}

TEST_F(LinkTest, TheCountGrowsBeforeEachWriteAndOnlyTheClearResetsIt) {
  auto port = openLink();
  ASSERT_NE(port, nullptr);
  link->SendHexText("A5 56 01 FC");
  EXPECT_LT(logIndex("label 4"), logIndex("port.write 4"));
  port->script(Op::Write, 1);
  host.onBox = [&](const Box&) { EXPECT_EQ(host.label, "9"); };
  link->SendHexText("A5 56 02 FD 00");  // fails, but is counted before the write
  host.onBox = nullptr;
  EXPECT_LT(logIndex("label 9"), logIndex("port.write 5"));
  EXPECT_EQ(link->txCount(), 9);

  link->close();
  EXPECT_EQ(link->txCount(), 9);
  link->resetTxCount();
  EXPECT_EQ(link->txCount(), 0);
  EXPECT_EQ(host.label, "0");
}

TEST_F(LinkTest, ATextWithoutBytesWritesNothing) {
  auto port = openLink();
  ASSERT_NE(port, nullptr);
  link->SendHexText("A5");
  for (const char* text : {"   ", "zz -- ", "G"}) {
    SCOPED_TRACE(text);
    link->SendHexText(text);
    EXPECT_EQ(link->txCount(), 1);
    EXPECT_EQ(host.label, "1");
  }
  EXPECT_EQ(port->calls(Op::Write), 1);
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(LinkTest, ATextOfMoreBytesThanACommandHoldsIsRefusedUncounted) {
  auto port = openLink();
  ASSERT_NE(port, nullptr);
  std::string longest;
  for (std::size_t i = 0; i < protocol::kCommandBufferSize; ++i) longest += "AB";
  link->SendHexText(longest);
  EXPECT_EQ(port->written().size(), protocol::kCommandBufferSize);
  EXPECT_EQ(link->txCount(), static_cast<std::int64_t>(protocol::kCommandBufferSize));
  EXPECT_TRUE(host.boxes.empty());

  const auto label = host.label;
  link->SendHexText(longest + " 01");
  EXPECT_EQ(host.boxes, (std::vector<Box>{{BoxKind::Message, std::string(serial::kTextCommandTooLong)}}));
  EXPECT_EQ(link->txCount(), static_cast<std::int64_t>(protocol::kCommandBufferSize));
  EXPECT_EQ(host.label, label);
  EXPECT_EQ(port->calls(Op::Write), 1);
  EXPECT_TRUE(link->portHandleOpen());
}

// A failed write (A) stops the reader and closes the port and the handshake event; a failed
// wait for the write (B) closes only the port. Both leave the port counted open until the close,
// which then closes only what is left.
TEST_F(LinkTest, WriteFailuresCloseWhatTheyMustAfterTheDialog) {
  struct Row {
    const char* name;
    Op failing;
    bool eventClosed;
  };
  for (const Row& row :
       {Row{"write fails (A)", Op::Write, true}, Row{"wait for the write fails (B)", Op::AwaitWrite, false}}) {
    SCOPED_TRACE(row.name);
    FakeComm c;
    FakeHost h{c.world};
    serial::SerialLink l(c, h);
    l.open();
    auto port = c.lastPort();
    auto readDone = c.lastEvent();
    ASSERT_TRUE(c.world.waitUntil([&] { return port->waitingForEvent() > 0; }));
    port->script(Op::Write, row.failing == Op::Write ? 1 : 0, 1);
    port->script(Op::AwaitWrite, row.failing == Op::AwaitWrite ? 1 : 0);
    // Nothing is closed while the dialog is shown.
    h.onBox = [&](const Box&) {
      EXPECT_EQ(port->closeCount(), 0);
      EXPECT_EQ(readDone->closeCount(), 0);
    };
    l.SendHexText("A5 55 15 0F");
    h.onBox = nullptr;

    EXPECT_EQ(h.boxes, std::vector<Box>{kSendErrorBox});
    // Auto-send stops before the dialog: no tick asks again on this port.
    EXPECT_EQ(h.autoStops, 1);
    EXPECT_LT(c.world.find("autoStop"), c.world.find("box " + kSendErrorBox.text));
    EXPECT_EQ(port->closeCount(), 1);
    EXPECT_EQ(readDone->closeCount(), row.eventClosed ? 1 : 0);
    EXPECT_TRUE(h.open);
    EXPECT_FALSE(h.openButtonEnabled);
    EXPECT_FALSE(l.portHandleOpen());
    EXPECT_EQ(l.txCount(), 4);
    // The reader does not outlive the closed port in either case.
    EXPECT_TRUE(c.world.waitUntil([&] { return c.threadsEnded() == 1; }));

    // A notification still queued is dropped; after B it frees the handshake.
    if (!row.eventClosed) readDone->reset();
    l.receive();
    EXPECT_EQ(port->calls(Op::QueuedInput), 0);
    EXPECT_EQ(readDone->signalled(), !row.eventClosed);

    // A later send fails without touching the closed port, and stops auto-send again in case
    // it was turned on since.
    l.SendHexText("A5 56 01 FC");
    EXPECT_EQ(h.boxes, (std::vector<Box>{kSendErrorBox, kSendErrorBox}));
    EXPECT_EQ(h.autoStops, 2);
    EXPECT_EQ(l.txCount(), 8);
    EXPECT_EQ(port->calls(Op::Write), 1);

    l.close();
    EXPECT_FALSE(h.open);
    EXPECT_TRUE(h.openButtonEnabled);
    EXPECT_EQ(port->closeCount(), 1);
    EXPECT_EQ(port->windowUsesAfterClose(), 0);
    EXPECT_EQ(readDone->closeCount(), 1);
    EXPECT_EQ(readDone->windowUsesAfterClose(), 0);
    EXPECT_TRUE(c.allThreadsEnded());
  }
}

// The failure dialog runs a loop: the close, a new open, or a receive notification may run in it.
TEST_F(LinkTest, AWriteFailureLeavesAloneWhatRanInsideItsDialog) {
  struct Row {
    const char* name;
    Op failing;
    bool reopen;
  };
  const std::vector<Row> rows = {
      {"A, close", Op::Write, false},
      {"A, close and open", Op::Write, true},
      {"B, close", Op::AwaitWrite, false},
      {"B, close and open", Op::AwaitWrite, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeComm c;
    FakeHost h{c.world};
    serial::SerialLink l(c, h);
    l.open();
    auto port = c.lastPort();
    port->script(Op::Write, row.failing == Op::Write ? 1 : 0, row.failing == Op::Write ? 0 : 1);
    port->script(Op::AwaitWrite, row.failing == Op::AwaitWrite ? 1 : 0);
    h.onBox = [&](const Box&) {
      l.close();
      if (row.reopen) l.open();
    };
    l.SendHexText("A5 55 15 0F");
    h.onBox = nullptr;

    EXPECT_EQ(port->closeCount(), 1);
    EXPECT_EQ(port->windowUsesAfterClose(), 0);
    EXPECT_EQ(c.event(0)->closeCount(), 1);
    EXPECT_EQ(h.open, row.reopen);
    EXPECT_EQ(l.portHandleOpen(), row.reopen);
    if (row.reopen) {
      EXPECT_EQ(c.lastPort()->closeCount(), 0);
      EXPECT_EQ(c.lastEvent()->closeCount(), 0);
      l.SendHexText("A5 56 01 FC");
      EXPECT_EQ(c.lastPort()->written().size(), 4u);
      l.close();
    }
    EXPECT_TRUE(c.allThreadsEnded());
  }
}

TEST_F(LinkTest, ANotificationHandledInsideTheFailureDialogReadsBeforeThePortCloses) {
  auto port = openLink();
  ASSERT_NE(port, nullptr);
  port->receive({0x5A, 0x5A});
  ASSERT_TRUE(host.waitForNotification());
  port->script(Op::Write, 1);
  host.onBox = [&](const Box&) { host.handleOne(*link); };
  link->SendHexText("A5 55 15 0F");
  host.onBox = nullptr;
  EXPECT_EQ(host.received, (std::vector<std::uint8_t>{0x5A, 0x5A}));
  EXPECT_FALSE(link->portHandleOpen());
  link->close();
  expectAllReleasedOnce();
}

}  // namespace
}  // namespace serial_test
