#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "LinkFixture.h"
#include "protocol/CommandEncoder.h"
#include "serial/LinkTexts.h"

namespace serial_test {
namespace {

const Box kSendErrorBox{BoxKind::Message, std::string(serial::kTextSendError)};
const std::string kOutputPurged = "port.purge " + std::to_string(platform::kPurgeTxAbort | platform::kPurgeTxClear);

// How a send's write goes wrong: A, the write fails; B, the wait for it fails; or the line takes
// nothing after the write began (flow control holding it, a far end that reads nothing).
enum class Fault { Write, Wait, Stall };

void ScriptFault(FakePort& port, Fault fault) {
  switch (fault) {
    case Fault::Write: port.script(Op::Write, 1); break;
    case Fault::Wait:
      port.script(Op::Write, 0, 1);
      port.script(Op::AwaitWrite, 1);
      break;
    case Fault::Stall:
      port.script(Op::Write, 0, 1);
      port.script(Op::AwaitWrite, 0, -1);
      port.paceWrites({{kWholeWait, 0}});
      break;
  }
}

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
// wait for the write (B) and a write given up for want of progress close only the port. All
// leave the port counted open until the close, which then closes only what is left.
TEST_F(LinkTest, WriteFailuresCloseWhatTheyMustAfterTheDialog) {
  struct Row {
    const char* name;
    Fault fault;
    bool eventClosed;
  };
  for (const Row& row :
       {Row{"write fails (A)", Fault::Write, true}, Row{"wait for the write fails (B)", Fault::Wait, false},
        Row{"the line takes nothing", Fault::Stall, false}}) {
    SCOPED_TRACE(row.name);
    FakeComm c;
    FakeHost h{c.world};
    serial::SerialLink l(c, h, {}, FakeClockStallRule(c.world));
    l.open();
    auto port = c.lastPort();
    auto readDone = c.lastEvent();
    ASSERT_TRUE(c.world.waitUntil([&] { return port->waitingForEvent() > 0; }));
    ScriptFault(*port, row.fault);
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
    // The reader does not outlive the closed port in any case.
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

// The limit counts from the last byte the line took: a write is given up once no byte has gone
// for the whole limit, never before, and never while bytes keep going, however long it takes in
// all. The window thread is never held past the limit by one wait.
TEST_F(LinkTest, AWriteIsGivenUpOnlyWhenTheLineTookNothingForTheLimit) {
  using std::chrono::milliseconds;
  constexpr milliseconds kLimit = serial::kWriteStallLimit;
  constexpr milliseconds kMost = kLimit * 9 / 10;
  struct Row {
    const char* name;
    std::vector<WriteStep> steps;
    int pendingWaits;
    bool givenUp;
    milliseconds elapsed;
    std::size_t waits;
  };
  const std::vector<Row> rows = {
      {"nothing taken", {{kWholeWait, 0}}, -1, true, kLimit, 1},
      {"nothing taken, waits that end early", {{kLimit / 3, 0}}, -1, true, kLimit, 4},
      {"a byte at the end of each of two waits, then nothing",
       {{kLimit, 1}, {kLimit, 1}, {kWholeWait, 0}},
       -1,
       true,
       3 * kLimit,
       3},
      {"a byte now and then, slower than the limit in all", {{kMost, 1}}, 20, false, 20 * kMost, 21},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeComm c;
    FakeHost h{c.world};
    serial::SerialLink l(c, h, {}, FakeClockStallRule(c.world));
    l.open();
    auto port = c.lastPort();
    port->script(Op::Write, 0, 1);
    port->script(Op::AwaitWrite, 0, row.pendingWaits);
    port->paceWrites(row.steps);
    h.onBox = [&](const Box&) {
      // The bytes still pending are discarded before the dialog, and the port closes after it.
      EXPECT_NE(c.world.find(kOutputPurged), -1);
      EXPECT_EQ(port->closeCount(), 0);
    };
    const auto start = c.world.now();
    l.SendHexText("A5 55 15 0F");
    h.onBox = nullptr;

    EXPECT_EQ(c.world.now() - start, row.elapsed);
    const auto waits = port->writeWaits();
    EXPECT_EQ(waits.size(), row.waits);
    for (const auto wait : waits) EXPECT_LE(wait, kLimit);
    EXPECT_EQ(l.txCount(), 4);
    if (row.givenUp) {
      EXPECT_EQ(h.boxes, std::vector<Box>{kSendErrorBox});
      EXPECT_EQ(h.autoStops, 1);
      EXPECT_EQ(port->closeCount(), 1);
      EXPECT_FALSE(l.portHandleOpen());
    } else {
      EXPECT_TRUE(h.boxes.empty());
      EXPECT_EQ(h.autoStops, 0);
      EXPECT_EQ(c.world.find(kOutputPurged), -1);
      EXPECT_TRUE(l.portHandleOpen());
    }
    l.close();
    EXPECT_EQ(port->closeCount(), 1);
    EXPECT_EQ(port->windowUsesAfterClose(), 0);
    EXPECT_TRUE(c.allThreadsEnded());
  }
}

// The link's own limit, in seconds on the fake clock: a device that holds the line for a while and
// then takes the bytes keeps its port; one that takes nothing is given up after 5 s, not sooner
// and not later.
TEST_F(LinkTest, TheStallLimitIsFiveSeconds) {
  using std::chrono::milliseconds;
  struct Row {
    const char* name;
    WriteStep hold;
    int pendingWaits;
    bool givenUp;
    milliseconds elapsed;
  };
  const std::vector<Row> rows = {
      {"held 1 s, then taken", {milliseconds(1000), 0}, 1, false, milliseconds(1000)},
      {"held 4.9 s, then taken", {milliseconds(4900), 0}, 1, false, milliseconds(4900)},
      {"nothing taken", {kWholeWait, 0}, -1, true, milliseconds(5000)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeComm c;
    FakeHost h{c.world};
    serial::WriteStallRule rule;
    rule.now = [&c] { return c.world.now(); };
    serial::SerialLink l(c, h, {}, rule);
    l.open();
    auto port = c.lastPort();
    port->script(Op::Write, 0, 1);
    port->script(Op::AwaitWrite, 0, row.pendingWaits);
    port->paceWrites({row.hold});
    const auto start = c.world.now();
    l.SendHexText("A5 55 15 0F");

    EXPECT_EQ(c.world.now() - start, row.elapsed);
    EXPECT_EQ(h.boxes, row.givenUp ? std::vector<Box>{kSendErrorBox} : std::vector<Box>{});
    EXPECT_EQ(l.portHandleOpen(), !row.givenUp);
    l.close();
    EXPECT_TRUE(c.allThreadsEnded());
  }
}

// The failure dialog runs a loop: the close, a new open, or a receive notification may run in it.
TEST_F(LinkTest, AWriteFailureLeavesAloneWhatRanInsideItsDialog) {
  struct Row {
    const char* name;
    Fault fault;
    bool reopen;
  };
  const std::vector<Row> rows = {
      {"A, close", Fault::Write, false},       {"A, close and open", Fault::Write, true},
      {"B, close", Fault::Wait, false},        {"B, close and open", Fault::Wait, true},
      {"stalled, close", Fault::Stall, false}, {"stalled, close and open", Fault::Stall, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeComm c;
    FakeHost h{c.world};
    serial::SerialLink l(c, h, {}, FakeClockStallRule(c.world));
    l.open();
    auto port = c.lastPort();
    ScriptFault(*port, row.fault);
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
      EXPECT_EQ(h.boxes.size(), 1u) << "the new port sends";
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
