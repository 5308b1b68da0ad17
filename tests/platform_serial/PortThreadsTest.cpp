// The termios serial device shared by two threads, as the link uses it: one thread waits for
// input, another reads, writes and closes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "fixtures/ConfiguredPort.h"
#include "fixtures/MustReturn.h"
#include "fixtures/ProcessCounts.h"
#include "fixtures/PtyPair.h"
#include "fixtures/SignalStorm.h"
#include "fixtures/TestLockFolder.h"
#include "platform/serial/CommApi.h"

namespace {

using fixtures::FinishWrite;
using fixtures::OpenConfigured;
using fixtures::PtyPair;
using fixtures::TestComm;
using fixtures::WaitUntil;
using platform::IoStatus;
using platform::kEvRxChar;
using platform::SerialPort;

// A call that a close, a mask change or the far end does not end fails the test within this,
// rather than hanging it.
constexpr std::chrono::seconds kLimit{30};

// One waitEvent on its own thread; the outcome is read once done is true.
struct Waiter {
  explicit Waiter(std::shared_ptr<SerialPort> port)
      : thread([this, port] {
          std::uint32_t m = 0xFFFF;
          result = port->waitEvent(m);
          mask = m;
          done = true;
        }) {}
  ~Waiter() {
    if (thread.joinable()) join();
  }
  void join() { fixtures::JoinWithin(thread, kLimit, "a wait for port events"); }
  std::atomic<bool> done{false};
  std::atomic<bool> result{false};
  std::atomic<std::uint32_t> mask{0xFFFF};
  std::thread thread;
};

TEST(WaitEvent, IsWokenByIncomingData) {
  PtyPair pty;
  auto port = OpenConfigured(pty);
  ASSERT_NE(port, nullptr);
  Waiter waiter(port);
  ASSERT_TRUE(pty.writeFar({0x5A}));
  waiter.join();
  EXPECT_TRUE(waiter.result);
  EXPECT_EQ(waiter.mask, kEvRxChar);
}

TEST(WaitEvent, IsEndedByAMaskChangeWithEmptyMask) {
  PtyPair pty;
  auto port = OpenConfigured(pty);
  ASSERT_NE(port, nullptr);
  Waiter waiter(port);
  // A change made before the wait began does not end it, so change until the waiter is out.
  ASSERT_TRUE(WaitUntil([&] {
    port->setEventMask(kEvRxChar);
    return waiter.done.load();
  }));
  waiter.join();
  EXPECT_TRUE(waiter.result);
  EXPECT_EQ(waiter.mask, 0u);
}

TEST(WaitEvent, WithoutReceiveInMaskIgnoresDataUntilTheMaskChanges) {
  PtyPair pty;
  auto port = OpenConfigured(pty);
  ASSERT_NE(port, nullptr);
  ASSERT_TRUE(port->setEventMask(0));
  ASSERT_TRUE(pty.writeFar({1, 2, 3}));
  Waiter waiter(port);
  ASSERT_TRUE(WaitUntil([&] {
    std::uint32_t queued = 0;
    return port->queuedInput(queued) && queued == 3;
  }));
  EXPECT_FALSE(waiter.done.load());
  ASSERT_TRUE(WaitUntil([&] {
    port->setEventMask(0);
    return waiter.done.load();
  }));
  waiter.join();
  EXPECT_TRUE(waiter.result);
  EXPECT_EQ(waiter.mask, 0u);

  // With kEvRxChar back in the mask the queued bytes are reported at once.
  ASSERT_TRUE(port->setEventMask(kEvRxChar));
  std::uint32_t mask = 0;
  ASSERT_TRUE(port->waitEvent(mask));
  EXPECT_EQ(mask, kEvRxChar);
}

TEST(WaitEvent, IsEndedByCloseFromAnotherThread) {
  PtyPair pty;
  const int descriptorsBefore = fixtures::OpenDescriptorCount();
  {
    auto port = OpenConfigured(pty);
    ASSERT_NE(port, nullptr);
    Waiter waiter(port);
    port->close();
    waiter.join();
    EXPECT_FALSE(waiter.result);
    EXPECT_EQ(waiter.mask, 0u);
    EXPECT_NE(TestComm().openPort(pty.devicePath()), nullptr) << "the device must be released once the waiter has left";
  }
  EXPECT_EQ(fixtures::OpenDescriptorCount(), descriptorsBefore);
}

TEST(WaitEvent, IsEndedWhenTheFarEndGoesAndTheReadThenFails) {
  PtyPair pty;
  auto port = OpenConfigured(pty);
  ASSERT_NE(port, nullptr);
  Waiter waiter(port);
  pty.closeFarEnd();
  waiter.join();
  EXPECT_TRUE(waiter.result);
  EXPECT_EQ(waiter.mask, kEvRxChar);
  std::uint32_t queued = 0;
  ASSERT_TRUE(port->queuedInput(queued));
  std::uint8_t buffer[64];
  std::uint32_t got = 0;
  EXPECT_EQ(port->read(buffer, sizeof buffer, got), IoStatus::Failed);
}

TEST(WaitEvent, ASecondConcurrentWaitIsRefused) {
  PtyPair pty;
  auto port = OpenConfigured(pty);
  ASSERT_NE(port, nullptr);
  std::atomic<int> refused{0};
  std::atomic<int> ended{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      std::uint32_t mask = 0;
      if (!port->waitEvent(mask) && !port->isClosed()) ++refused;
      ++ended;
    });
  }
  ASSERT_TRUE(WaitUntil([&] { return refused.load() == 1; }));
  port->close();
  for (auto& w : waiters) fixtures::JoinWithin(w, kLimit, "a wait ended by close");
  EXPECT_EQ(ended, 2);
}

// Close races with calls on other threads: nothing may touch a released descriptor (the
// sanitizers see that), and the device is released once every call has left.
TEST(PortLifetime, CloseWhileOtherThreadsAreInsideIsSafe) {
  PtyPair pty;
  const int descriptorsBefore = fixtures::OpenDescriptorCount();
  for (int round = 0; round < 100; ++round) {
    auto port = OpenConfigured(pty);
    ASSERT_NE(port, nullptr) << "round " << round;
    std::atomic<bool> stop{false};
    std::thread waiter([port] {
      std::uint32_t mask = 0;
      while (port->waitEvent(mask)) {
        std::uint8_t buffer[256];
        std::uint32_t got = 0;
        std::uint32_t queued = 0;
        if (port->queuedInput(queued)) port->read(buffer, sizeof buffer, got);
      }
    });
    std::thread writer([port, &stop] {
      const std::uint8_t frame[] = {0xA5, 0x56, 0x01, 0xFC};
      while (!stop.load()) {
        if (port->write(frame, sizeof frame) == IoStatus::Pending && FinishWrite(*port) == IoStatus::Failed) {
          break;
        }
        if (port->isClosed()) break;
      }
    });
    const std::uint8_t answer[] = {0x5A, 0x5A, 0x45, 0x02, 0x01, 0x23, 0x1F};
    pty.writeFar(answer, sizeof answer);
    pty.readFar(64, std::chrono::milliseconds(0));
    port->close();
    stop = true;
    fixtures::JoinWithin(waiter, kLimit, "a reader ended by close");
    fixtures::JoinWithin(writer, kLimit, "a writer ended by close");
    EXPECT_TRUE(port->isClosed());
  }
  EXPECT_EQ(fixtures::OpenDescriptorCount(), descriptorsBefore);
}

TEST(PortIo, ALargeWriteGoesPendingAndCompletesWhileTheFarEndDrains) {
  PtyPair pty;
  auto port = OpenConfigured(pty);
  ASSERT_NE(port, nullptr);
  const auto bytes = fixtures::TestPattern(1 << 20);
  // Far more than the pseudo-terminal buffers: the kernel cannot take it at once.
  ASSERT_EQ(port->write(bytes.data(), static_cast<std::uint32_t>(bytes.size())), IoStatus::Pending);
  std::vector<std::uint8_t> received;
  std::thread drainer([&] { received = pty.readFar(bytes.size()); });
  EXPECT_EQ(FinishWrite(*port), IoStatus::Done);
  fixtures::JoinWithin(drainer, kLimit, "the far end's reader");
  EXPECT_EQ(received.size(), bytes.size());
  EXPECT_TRUE(received == bytes) << "bytes lost, doubled or reordered";
}

// A wait for a write ends soon after the far end's read lets bytes go, however long it was allowed
// to wait: the caller counts its stall limit from that progress, so a wait that went on would let
// a line that stalls right after a byte hold the caller for up to twice the limit.
TEST(PortIo, AWaitForAWriteEndsOnceTheFarEndsReadLetsBytesGo) {
  PtyPair pty;
  auto port = OpenConfigured(pty);
  ASSERT_NE(port, nullptr);
  // Far more than the pseudo-terminal buffers, so that bytes stay pending after the reads below.
  const auto bytes = fixtures::TestPattern(1 << 20);
  ASSERT_EQ(port->write(bytes.data(), static_cast<std::uint32_t>(bytes.size())), IoStatus::Pending);
  // The kernel passes on what it holds for a moment; then the line is full.
  std::uint32_t taken = 1;
  IoStatus status = IoStatus::Pending;
  for (int i = 0; i < 1000 && status == IoStatus::Pending && taken > 0; ++i) {
    status = port->awaitWrite(std::chrono::milliseconds(20), taken);
  }
  ASSERT_EQ(status, IoStatus::Pending);
  ASSERT_EQ(taken, 0u);

  std::atomic<bool> done{false};
  std::atomic<int> outcome{-1};
  std::atomic<std::uint32_t> waitTaken{0};
  std::thread waiter([&] {
    std::uint32_t t = 0;
    outcome = static_cast<int>(port->awaitWrite(std::chrono::hours(1), t));
    waitTaken = t;
    done = true;
  });
  // The far end reads what has reached it, a quarter of the bytes at most. The kernel wakes a
  // writer only when the far end has read nearly all it holds, so it reads on until the wait ends.
  const std::size_t farReadCap = bytes.size() / 4;
  std::size_t farRead = 0;
  std::vector<std::uint8_t> buffer(4096);
  const bool ended = WaitUntil(
      [&] {
        if (done) return true;
        const ssize_t r = ::read(pty.farEnd(), buffer.data(), std::min(buffer.size(), farReadCap - farRead));
        if (r > 0) farRead += static_cast<std::size_t>(r);
        return done.load();
      },
      kLimit);
  EXPECT_TRUE(ended) << "the wait went on after bytes were taken";
  EXPECT_GT(farRead, 0u);
  if (!ended) port->close();  // ends the wait
  fixtures::JoinWithin(waiter, kLimit, "a wait for a write");
  if (ended) {
    EXPECT_EQ(outcome, static_cast<int>(IoStatus::Pending));
    EXPECT_GT(waitTaken, 0u);
  }
}

TEST(PortIo, APendingWriteFailsWhenThePortClosesOrTheFarEndGoes) {
  for (const bool byClose : {true, false}) {
    SCOPED_TRACE(byClose ? "closed" : "far end gone");
    PtyPair pty;
    auto port = OpenConfigured(pty);
    ASSERT_NE(port, nullptr);
    const auto bytes = fixtures::TestPattern(1 << 20);
    ASSERT_EQ(port->write(bytes.data(), static_cast<std::uint32_t>(bytes.size())), IoStatus::Pending);
    std::atomic<int> outcome{-1};
    std::thread writer([&] { outcome = static_cast<int>(FinishWrite(*port)); });
    if (byClose) {
      port->close();
    } else {
      pty.closeFarEnd();
    }
    fixtures::JoinWithin(writer, kLimit, "a pending write ended by close or hangup");
    EXPECT_EQ(outcome, static_cast<int>(IoStatus::Failed));
  }
}

TEST(PortIo, AStreamArrivesWholeThroughWaitQueueRead) {
  PtyPair pty;
  auto port = OpenConfigured(pty);
  ASSERT_NE(port, nullptr);
  const auto bytes = fixtures::TestPattern(256 * 1024);
  std::thread farWriter([&] { pty.writeFar(bytes); });
  std::vector<std::uint8_t> received;
  std::vector<std::uint8_t> buffer(10241);
  while (received.size() < bytes.size()) {
    std::uint32_t mask = 0;
    ASSERT_TRUE(port->waitEvent(mask));
    ASSERT_EQ(mask, kEvRxChar);
    std::uint32_t queued = 0;
    ASSERT_TRUE(port->queuedInput(queued));
    const std::uint32_t n = std::min<std::uint32_t>(queued, 10241);
    std::uint32_t got = 0;
    ASSERT_EQ(port->read(buffer.data(), n, got), IoStatus::Done);
    received.insert(received.end(), buffer.begin(), buffer.begin() + got);
  }
  fixtures::JoinWithin(farWriter, kLimit, "the far end's writer");
  EXPECT_TRUE(received == bytes) << "bytes lost, doubled or reordered";
}

// Signals that interrupt the blocking calls (the wait for input, the wait for room to write, the
// open and the settings) must cost neither a byte nor a failed call.
TEST(PortIo, ASignalStormOnEveryThreadLosesNoByteAndFailsNoCall) {
  PtyPair pty;
  const long signalsBefore = fixtures::SignalStorm::handled();
  fixtures::SignalStorm storm;
  auto port = OpenConfigured(pty);
  ASSERT_NE(port, nullptr);
  const auto in = fixtures::TestPattern(1 << 20);
  const auto out = fixtures::TestPattern(1 << 20, 7);

  std::vector<std::uint8_t> received;
  std::atomic<bool> readerFailed{false};
  std::thread reader([&] {
    std::vector<std::uint8_t> buffer(10241);
    while (received.size() < in.size()) {
      std::uint32_t mask = 0;
      std::uint32_t queued = 0;
      std::uint32_t got = 0;
      if (!port->waitEvent(mask) || mask != kEvRxChar || !port->queuedInput(queued) ||
          port->read(buffer.data(), std::min<std::uint32_t>(queued, 10241), got) != IoStatus::Done) {
        readerFailed = true;
        port->close();  // the far end's writes then fail at once
        return;
      }
      received.insert(received.end(), buffer.begin(), buffer.begin() + got);
    }
  });
  std::thread farWriter([&] { pty.writeFar(in, std::chrono::seconds(60)); });
  std::vector<std::uint8_t> sent;
  std::thread farReader([&] { sent = pty.readFar(out.size(), std::chrono::seconds(60)); });

  IoStatus status = port->write(out.data(), static_cast<std::uint32_t>(out.size()));
  EXPECT_EQ(status, IoStatus::Pending) << "a megabyte must have to wait for room";
  if (status == IoStatus::Pending) status = FinishWrite(*port);
  EXPECT_EQ(status, IoStatus::Done);
  fixtures::JoinWithin(farReader, std::chrono::seconds(90), "the far end's reader");
  fixtures::JoinWithin(farWriter, std::chrono::seconds(90), "the far end's writer");
  fixtures::JoinWithin(reader, std::chrono::seconds(90), "the port's reader");
  EXPECT_FALSE(readerFailed) << "a call failed after " << received.size() << " bytes";
  EXPECT_EQ(received.size(), in.size());
  EXPECT_TRUE(received == in) << "bytes lost, doubled or reordered on the way in";
  EXPECT_EQ(sent.size(), out.size());
  EXPECT_TRUE(sent == out) << "bytes lost, doubled or reordered on the way out";
  EXPECT_GT(fixtures::SignalStorm::handled() - signalsBefore, 100) << "the storm did not blow";
}

}  // namespace
