/*
 * Tests the link's open and close against a fake comm layer and a fake host. An open builds the
 * handshake event and the port, applies the line settings, event mask and timeouts, starts the
 * comm-event thread and raises DTR; each failing step must release what was already made before
 * its box is shown. A close clears the mask, purges the queues and closes the handles, and a later
 * open gets fresh handles. Several tests run a close, or a close and a new open, inside a box's
 * loop and check that the interrupted open then touches only a port that is still its own.
 */
#include <gtest/gtest.h>

#include <thread>

#include "LinkFixture.h"
#include "platform/text/Errors.h"
#include "serial/LinkTexts.h"

namespace serial_test {
namespace {

using serial::SerialLink;

TEST_F(LinkTest, OpenConfiguresThePortStartsTheReaderAndRaisesDtr) {
  // The name function keeps absolute paths as they are and prefixes others with "/dev/", so the
  // host's "ttyUSB0" opens "/dev/ttyUSB0".
  link = std::make_unique<SerialLink>(comm, host, [](std::string_view text) {
    return text.starts_with("/") ? std::string(text) : "/dev/" + std::string(text);
  });
  host.portText = "ttyUSB0";
  host.baudText = "9600";
  auto port = openLink();
  ASSERT_NE(port, nullptr);

  EXPECT_EQ(port->name(), "/dev/ttyUSB0");
  EXPECT_EQ(port->calls(Op::SetTimeouts), 1);
  EXPECT_EQ(port->inQueueSize(), serial::kInputQueueSize);
  const auto applied = port->applied();
  EXPECT_EQ(applied.baudRate, 9600);
  EXPECT_EQ(applied.byteSize, 8);
  EXPECT_EQ(applied.parity, 0);
  EXPECT_EQ(applied.stopBits, 0);
  EXPECT_EQ(applied.native.c_cflag, FakePort::kNativeCflag);  // the rest as the port had it
  EXPECT_EQ(port->mask(), platform::kEvRxChar);
  EXPECT_TRUE(port->dtrRaised());
  // DTR goes up only after the comm-event thread is started.
  EXPECT_LT(logIndex("thread.start"), logIndex("port.dtr"));

  EXPECT_TRUE(host.open);
  EXPECT_FALSE(host.openButtonEnabled);
  EXPECT_TRUE(link->portHandleOpen());
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_EQ(comm.threadsStarted(), 1);
  // The event made by the open, which the receive tests use as the read handshake, is left
  // signalled, so no read is held yet.
  EXPECT_TRUE(comm.lastEvent()->signalled());
}

// Each failure of the open: the box (shown after what it releases is released) and the state.
TEST_F(LinkTest, OpenFailuresReleaseWhatTheyMadeAndReport) {
  // The port is open after the open failed, so the open button stays disabled.
  struct Row {
    const char* name;
    std::function<void(FakeComm&)> setup;
    std::string box;  // empty: no box
    BoxKind kind;
    bool portOpen;
    bool threadStarted;
    bool dtr;
  };
  const std::vector<Row> rows = {
      {"event refused", [](FakeComm& c) { c.failCreateEvent = 1; }, std::string(serial::kTextCreateEventError),
       BoxKind::Notice, false, false, false},
      {"port refused", [](FakeComm& c) { c.failOpenPort = 1; }, std::string(serial::kTextOpenFailed), BoxKind::Notice,
       false, false, false},
      {"event mask refused", [](FakeComm& c) { c.portScript.failing(Op::SetEventMask); },
       std::string(serial::kTextSetCommMaskError), BoxKind::Notice, false, false, false},
      {"line settings refused", [](FakeComm& c) { c.portScript.failing(Op::SetLineSettings); }, "", BoxKind::Notice,
       false, false, false},
      {"thread refused", [](FakeComm& c) { c.failStartThread = 1; }, std::string(serial::kTextNoCreateThread),
       BoxKind::OwnedNotice, true, false, true},
      {"ignored results",
       [](FakeComm& c) {
         c.portScript.failing(Op::SetTimeouts)
             .failing(Op::SetQueueSizes)
             .failing(Op::GetLineSettings)
             .failing(Op::RaiseDtr);
       },
       "", BoxKind::Notice, true, true, false},
  };

  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own comm and host, so a scripted failure cannot carry into the next row.
    FakeComm c;
    FakeHost h{c.world};
    row.setup(c);
    {
      // The inner scope ends the link before the counts at the end are taken, so those counts
      // include all that its end releases.
      SerialLink l(c, h);
      l.open();

      if (row.box.empty()) {
        EXPECT_TRUE(h.boxes.empty());
      } else {
        ASSERT_EQ(h.boxes.size(), 1u);
        EXPECT_EQ(h.boxes[0], (Box{row.kind, row.box}));
      }
      EXPECT_EQ(h.open, row.portOpen);
      // The open button is enabled exactly when the port is not left open.
      EXPECT_EQ(h.openButtonEnabled, !row.portOpen);
      EXPECT_EQ(l.portHandleOpen(), row.portOpen);
      EXPECT_EQ(c.threadsStarted(), row.threadStarted ? 1 : 0);
      if (auto port = c.lastPort()) {
        EXPECT_EQ(port->closeCount(), row.portOpen ? 0 : 1);
        EXPECT_EQ(port->dtrRaised(), row.dtr);
        // DTR is tried only by an open that keeps its port, which includes the thread-refused row,
        // where it comes after the box.
        EXPECT_EQ(port->calls(Op::RaiseDtr) > 0, row.portOpen);
      }
      if (auto event = c.lastEvent()) {
        EXPECT_EQ(event->closeCount(), row.portOpen ? 0 : 1);
      }

      // Only rows that show a box and end closed are checked for the release order; releases that
      // were never logged are skipped.
      if (!row.box.empty() && !row.portOpen) {
        const int box = c.world.find("box " + row.box);
        for (const char* released : {"port.close", "event.close"}) {
          const int at = c.world.find(released);
          if (at >= 0) {
            EXPECT_LT(at, box) << released;
          }
        }
      }
      // Rows that keep the port close it here, so that every handle is closed exactly once.
      if (row.portOpen) {
        l.close();
        EXPECT_FALSE(h.open);
      }
    }
    for (std::size_t i = 0; i < c.portCount(); ++i) EXPECT_EQ(c.port(i)->closeCount(), 1);
    for (std::size_t i = 0; i < c.eventCount(); ++i) EXPECT_EQ(c.event(i)->closeCount(), 1);
  }
}

TEST_F(LinkTest, BaudTextThatIsNoIntegerClosesThePortAndThrowsThenAValidOneOpens) {
  // Empty text, letters, a trailing space and letters in place of digits all fail the integer
  // conversion.
  for (const char* text : {"", "abc", "9600 ", "96OO"}) {
    SCOPED_TRACE(text);
    host.baudText = text;
    const auto portsBefore = comm.portCount();
    try {
      link->open();
      ADD_FAILURE() << "no conversion error";
    } catch (const platform::EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
    }
    // The port is made before the baud text is read, so each attempt makes one new port and closes
    // it again.
    ASSERT_EQ(comm.portCount(), portsBefore + 1);
    EXPECT_EQ(comm.lastPort()->closeCount(), 1);
    EXPECT_EQ(comm.lastEvent()->closeCount(), 1);
    EXPECT_FALSE(host.open);
    EXPECT_TRUE(host.openButtonEnabled);
    EXPECT_EQ(comm.threadsStarted(), 0);
  }
  // After the failed attempts a valid text opens normally, with no box.
  host.baudText = "115200";
  auto port = openLink();
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->applied().baudRate, 115200);
  EXPECT_TRUE(host.boxes.empty());
}

TEST_F(LinkTest, CloseStopsTheReaderReleasesEverythingOnceAndResetsTheControls) {
  auto port = openLink();
  ASSERT_NE(port, nullptr);
  link->close();

  expectClosedState();
  EXPECT_EQ(host.plotResets, 1);
  EXPECT_EQ(host.autoStops, 1);
  expectAllReleasedOnce();
  EXPECT_EQ(host.posted(), 0);  // the wake with a cleared mask posts nothing
  // The mask is cleared before anything is closed; the queues are purged before the port goes.
  const int mask = logIndex("port.mask 0");
  EXPECT_GE(mask, 0);
  EXPECT_LT(mask, logIndex("event.close"));
  EXPECT_LT(mask, logIndex("port.purge 15"));
  EXPECT_LT(logIndex("port.purge 15"), logIndex("port.close"));
  EXPECT_LT(logIndex("port.close"), logIndex("openButton 1"));
}

TEST_F(LinkTest, CloseWhileClosedDoesNothing) {
  link->close();
  EXPECT_EQ(host.plotResets, 0);
  EXPECT_EQ(host.autoStops, 0);
  // Not even a log entry: a close on a closed link touches neither the host nor the comm layer.
  EXPECT_TRUE(comm.world.entries().empty());
}

TEST_F(LinkTest, OpenAfterCloseUsesFreshHandlesAndKeepsTheCount) {
  auto first = openLink();
  link->SendHexText("A5 55 15 0F");
  link->close();
  auto second = openLink();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  // The four bytes sent on the first port stay counted across the close and the new open.
  EXPECT_EQ(link->txCount(), 4);
  second->receive({0x5A});
  ASSERT_TRUE(host.drain(*link, *second));
  EXPECT_EQ(host.received, std::vector<std::uint8_t>{0x5A});
  link->close();
  expectAllReleasedOnce();
  // One comm-event thread per open.
  EXPECT_EQ(comm.threadsStarted(), 2);
}

// The "No CreateThread!" box runs a loop in which the operator may close the port, and even
// open it again. After the box the open raises DTR only on a port that is still its own.
TEST_F(LinkTest, CloseOrReopenInsideTheNoThreadBoxLeavesDtrAlone) {
  for (const bool reopen : {false, true}) {
    SCOPED_TRACE(reopen ? "close and open" : "close");
    FakeComm c;
    FakeHost h{c.world};
    // The first thread start fails, so the open shows the owned "No CreateThread!" box.
    c.failStartThread = 1;
    {
      SerialLink l(c, h);
      h.onBox = [&](const Box& box) {
        // Only that box runs the close; any other box passes through.
        if (box.text != serial::kTextNoCreateThread) return;
        l.close();
        if (reopen) l.open();
      };
      l.open();
      // Cleared before the checks so that no later box runs the close again.
      h.onBox = nullptr;

      auto first = c.port(0);
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(h.boxes, (std::vector<Box>{{BoxKind::OwnedNotice, std::string(serial::kTextNoCreateThread)}}));
      EXPECT_EQ(first->closeCount(), 1);
      // The first port was closed inside the box before the open went on, so DTR was never tried
      // on it.
      EXPECT_EQ(first->calls(Op::RaiseDtr), 0);
      EXPECT_EQ(first->windowUsesAfterClose(), 0);
      EXPECT_EQ(h.open, reopen);
      EXPECT_EQ(l.portHandleOpen(), reopen);
      // DTR is raised once per open that keeps its port: by the open inside the box, if any.
      EXPECT_EQ(c.world.count("port.dtr"), reopen ? 1 : 0);
      if (reopen) {
        auto second = c.lastPort();
        ASSERT_NE(second, first);
        EXPECT_TRUE(second->dtrRaised());
        EXPECT_EQ(second->closeCount(), 0);
        // The second open's thread must be waiting for port events before the byte arrives.
        ASSERT_TRUE(c.world.waitUntil([&] { return second->waitingForEvent() > 0; }));
        second->receive({0x5A});
        ASSERT_TRUE(h.drain(l, *second));
        EXPECT_EQ(h.received, std::vector<std::uint8_t>{0x5A});
        l.close();
      }
    }
    for (std::size_t i = 0; i < c.portCount(); ++i) {
      EXPECT_EQ(c.port(i)->closeCount(), 1) << "port " << i;
      EXPECT_EQ(c.port(i)->windowUsesAfterClose(), 0) << "port " << i;
    }
    for (std::size_t i = 0; i < c.eventCount(); ++i) EXPECT_EQ(c.event(i)->closeCount(), 1) << "event " << i;
    EXPECT_TRUE(c.allThreadsEnded());
  }
}

TEST_F(LinkTest, CloseAfterAThreadThatCouldNotStartClosesNormally) {
  // Without its thread the link is still open, and sends still work.
  comm.failStartThread = 1;
  link->open();
  ASSERT_TRUE(host.open);
  link->SendHexText("A5 56 01 FC");
  EXPECT_EQ(comm.lastPort()->written().size(), 4u);
  link->close();
  expectClosedState();
  expectAllReleasedOnce();
}

// The comm-event thread enters its wait for port events only after the close has cleared the
// mask, so the cleared mask cannot end that wait: the close must end it some other way.
TEST_F(LinkTest, CloseEndsAWaitEnteredAfterTheMaskWasCleared) {
  // The flag is set before the open, so it holds the open's comm-event thread from the start.
  comm.holdFirstWait = true;
  link->open();
  ASSERT_TRUE(host.open);
  auto port = comm.lastPort();

  std::atomic<bool> closed{false};
  // The close runs on its own thread, so a close that hangs shows as a failed wait rather than a
  // test that never ends.
  std::thread closer([&] {
    link->close();
    closed = true;
    comm.world.log("closed");
  });
  const bool returned = comm.world.waitUntil([&] { return closed.load(); });
  if (!returned) port->close();  // frees the close so that the test can end
  // The join comes only after the port was closed on a hang, since before that it could block
  // forever.
  closer.join();
  EXPECT_TRUE(returned) << "the close hung on the comm-event thread";
  EXPECT_TRUE(comm.allThreadsEnded());
}

}  // namespace
}  // namespace serial_test
