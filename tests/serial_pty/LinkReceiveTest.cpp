// The receive path over real pseudo-terminals: a long stream arrives whole and in order, a
// close while the far end streams returns and ends the thread, late notifications are dropped,
// and a far end that goes away gives one read failure.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "FarStreamer.h"
#include "Station.h"
#include "fixtures/MustReturn.h"
#include "fixtures/ProcessCounts.h"
#include "fixtures/PtyPair.h"
#include "protocol/ReportDecoder.h"
#include "serial/LinkTexts.h"

namespace serial_pty {
namespace {

using namespace std::chrono_literals;
using fixtures::MustReturnWithin;
using fixtures::OpenDescriptorCount;
using fixtures::PtyPair;
using fixtures::TestPattern;

class NullOutputs : public protocol::DecoderOutputs {
 public:
  void rxCountChanged(std::string_view) override {}
  void distanceChanged(std::string_view) override {}
  void addPoint(double, double, std::string_view, std::uint32_t) override {}
  void addressChanged(std::string_view) override {}
  void dumpInserted(std::string_view) override {}
};

// Checks each batch against the pattern from where the one before it ended.
struct PatternCheck {
  std::uint64_t next = 0;
  std::int64_t firstMismatch = -1;

  void operator()(const std::uint8_t* bytes, std::int32_t count) {
    const auto expected = TestPattern(static_cast<std::size_t>(count), next);
    for (std::int32_t i = 0; i < count && firstMismatch < 0; ++i) {
      if (bytes[i] != expected[static_cast<std::size_t>(i)]) {
        firstMismatch = static_cast<std::int64_t>(next) + i;
      }
    }
    next += static_cast<std::uint64_t>(count);
  }
};

TEST(PtyReceive, TenMegabytesStreamedWithoutPauseArriveWholeAndInOrder) {
  constexpr std::uint64_t kTotal = 10u * 1024 * 1024 + 17;
  PtyPair pty;
  Station s(pty.devicePath());
  protocol::ReportDecoder decoder;
  NullOutputs outputs;
  PatternCheck check;
  s.host.onReceive = [&](const std::uint8_t* bytes, std::int32_t count) {
    check(bytes, count);
    decoder.ProcessReceived(bytes, count, false, true, outputs);
  };
  s.link.open();
  ASSERT_TRUE(s.host.open);

  FarStreamer far(pty.farEnd(), PatternFill(), kTotal);
  ASSERT_TRUE(s.receiveAtLeast(static_cast<std::int64_t>(kTotal), 150s))
      << "received " << s.host.receivedBytes << " of " << kTotal;
  far.stop();
  EXPECT_TRUE(far.finished());
  EXPECT_EQ(decoder.RxCount(), static_cast<std::int64_t>(kTotal));
  EXPECT_EQ(s.host.receivedBytes, static_cast<std::int64_t>(kTotal));
  EXPECT_EQ(check.firstMismatch, -1) << "a byte was lost, doubled or reordered";
  EXPECT_LE(s.host.largestBatch, static_cast<std::int32_t>(serial::kReceiveBufferSize));
  // The handshake keeps at most one notification waiting for the window.
  EXPECT_EQ(s.host.maxQueued(), 1);
  EXPECT_TRUE(s.host.boxes.empty());
  s.close();
}

// A received character is an event, not a state: the bytes that woke the comm-event thread give
// one notification, and once they are read the thread waits for new bytes instead of waking
// again for bytes that are still queued when it begins its next wait.
TEST(PtyReceive, EachArrivalGivesOneNotificationNotOneForEveryWaitThatFindsItQueued) {
  PtyPair pty;
  Station s(pty.devicePath());
  std::vector<std::uint8_t> got;
  s.host.onReceive = RecordInto(got);
  s.link.open();
  ASSERT_TRUE(s.host.open);
  constexpr int kFrames = 50;
  for (int i = 0; i < kFrames; ++i) {
    // The line is idle before each frame: the one before has been read.
    const auto frame = TestPattern(7, static_cast<std::size_t>(i) * 7);
    ASSERT_TRUE(pty.writeFar(frame));
    ASSERT_TRUE(s.receiveAtLeast(static_cast<std::int64_t>(got.size() + frame.size())));
  }
  EXPECT_EQ(got, TestPattern(7 * kFrames));
  EXPECT_EQ(s.host.batches, kFrames);
  // Each frame arrives whole, in one write, so each wakes the thread once.
  EXPECT_EQ(s.host.posted(), kFrames) << "notifications that found nothing new to read";
  s.close();
}

TEST(PtyReceive, CloseWhileTheFarEndStreamsReturnsEndsTheThreadAndDropsLateNotifications) {
  PtyPair pty;
  Station s(pty.devicePath());
  const int descriptors = OpenDescriptorCount();
  const int threads = BaselineThreadCount();
  // Closing with a notification queued for the window (the comm-event thread then typically
  // waits for the handshake), and right after one was served (it then waits for port events or
  // is about to post).
  for (int round = 0; round < 20; ++round) {
    const bool withQueued = round % 2 == 0;
    SCOPED_TRACE(withQueued ? "notification queued" : "notification just served");
    SCOPED_TRACE("round " + std::to_string(round));
    s.link.open();
    ASSERT_TRUE(s.host.open);
    FarStreamer far(pty.farEnd(), PatternFill());
    ASSERT_TRUE(s.receiveAtLeast(s.host.receivedBytes + 64 * 1024));
    if (withQueued) {
      ASSERT_TRUE(s.host.waitForPost());
    }

    s.close("close while the far end streams");
    EXPECT_FALSE(s.host.open);
    EXPECT_TRUE(s.host.openButtonEnabled);

    // Whatever was posted before the close is handled now, and dropped.
    const auto received = s.host.receivedBytes;
    const auto batches = s.host.batches;
    const int late = s.host.serveQueued(s.link);
    if (withQueued) {
      EXPECT_GE(late, 1);
    }
    EXPECT_EQ(s.host.receivedBytes, received);
    EXPECT_EQ(s.host.batches, batches);

    far.stop();
    EXPECT_TRUE(ThreadsBackTo(threads));
  }
  EXPECT_TRUE(s.host.boxes.empty());
  EXPECT_TRUE(s.host.threadNotices().empty());
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

TEST(PtyReceive, ANotificationPostedBeforeTheCloseAndHandledAfterIsDropped) {
  PtyPair pty;
  Station s(pty.devicePath());
  const int descriptors = OpenDescriptorCount();
  s.link.open();
  ASSERT_TRUE(s.host.open);
  ASSERT_TRUE(pty.writeFar({0x5A, 0x5A, 0x45}));
  ASSERT_TRUE(s.host.waitForPost());
  s.close();
  // The port's descriptor is released by the close, before the late notification runs.
  EXPECT_EQ(OpenDescriptorCount(), descriptors);

  EXPECT_EQ(s.host.serveQueued(s.link), 1);
  EXPECT_EQ(s.host.batches, 0);
  EXPECT_TRUE(s.host.boxes.empty());
  EXPECT_FALSE(s.host.open);
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

TEST(PtyReceive, FarEndGoingGivesOneReadFailureAndTheLinkOpensAgainOnANewDevice) {
  const int descriptors = OpenDescriptorCount();
  const int threads = BaselineThreadCount();
  Station s;
  std::vector<std::uint8_t> got;
  s.host.onReceive = RecordInto(got);
  {
    PtyPair pty;
    s.host.portText = pty.devicePath();
    s.link.open();
    ASSERT_TRUE(s.host.open);
    const auto before = TestPattern(16);
    ASSERT_TRUE(pty.writeFar(before));
    ASSERT_TRUE(s.receiveAtLeast(16));
    EXPECT_EQ(got, before);

    pty.closeFarEnd();
    ASSERT_TRUE(s.host.serveUntil(s.link, [&] { return !s.host.boxes.empty(); }));
    EXPECT_EQ(s.host.boxes, std::vector<std::string>{std::string(serial::kTextReadFileError)});

    // The comm-event thread ends by itself; whatever it posted before is dropped.
    EXPECT_TRUE(ThreadsBackTo(threads));
    s.host.serveQueued(s.link);
    EXPECT_EQ(s.host.boxes.size(), 1u);
    EXPECT_EQ(s.host.receivedBytes, 16);
    EXPECT_TRUE(s.host.open) << "the port still counts as open until the close";
    EXPECT_FALSE(s.host.openButtonEnabled);
    EXPECT_FALSE(s.link.portHandleOpen());

    // A send now takes the failure road without touching the closed port.
    MustReturnWithin(30s, "send after a read failure", [&] { s.link.SendHexText("A5 56 01 FC"); });
    EXPECT_EQ(s.host.boxes.back(), serial::kTextSendError);
    EXPECT_EQ(s.host.boxes.size(), 2u);

    s.close();
    EXPECT_EQ(s.host.boxes.size(), 2u);
    EXPECT_FALSE(s.host.open);
    EXPECT_TRUE(s.host.openButtonEnabled);
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptors);

  // A new device: the link opens and receives again.
  PtyPair pty;
  s.host.portText = pty.devicePath();
  s.link.open();
  ASSERT_TRUE(s.host.open);
  got.clear();
  const auto after = TestPattern(32, 100);
  ASSERT_TRUE(pty.writeFar(after));
  ASSERT_TRUE(s.host.serveUntil(s.link, [&] { return got.size() >= after.size(); }));
  EXPECT_EQ(got, after);
  EXPECT_EQ(s.host.boxes.size(), 2u);
  s.close();
  EXPECT_TRUE(ThreadsBackTo(threads));
}

}  // namespace
}  // namespace serial_pty
