// The send path over real pseudo-terminals: command texts reach the far end as their bytes,
// TxCount counts them, and a send to a far end that has gone fails without hanging.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Station.h"
#include "fixtures/MustReturn.h"
#include "fixtures/ProcessCounts.h"
#include "fixtures/PtyPair.h"
#include "protocol/CommandEncoder.h"
#include "serial/LinkTexts.h"

namespace serial_pty {
namespace {

using namespace std::chrono_literals;
using fixtures::MustReturnWithin;
using fixtures::OpenDescriptorCount;
using fixtures::PtyPair;
using fixtures::TestPattern;

TEST(PtySend, PresetTextsReachTheFarEndAsTheirFourBytesAndAreCounted) {
  const std::vector<std::vector<std::uint8_t>> expected = {
      {0xA5, 0x55, 0x15, 0x0F}, {0xA5, 0x56, 0x01, 0xFC}, {0xA5, 0x56, 0x02, 0xFD}, {0xA5, 0x57, 0xE0, 0xDC},
      {0xA5, 0x58, 0xAE, 0xAB}, {0xA5, 0x58, 0xAF, 0xAC}, {0xA5, 0x5A, 0x01, 0x00}, {0xA5, 0x5A, 0x02, 0x01},
  };
  ASSERT_EQ(expected.size(), protocol::kPresetCommands.size());
  PtyPair pty;
  Station s(pty.devicePath());
  s.link.open();
  ASSERT_TRUE(s.host.open);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(std::string(protocol::kPresetCommands[i]));
    s.link.SendHexText(protocol::kPresetCommands[i]);
    EXPECT_EQ(pty.readFar(4), expected[i]);
    const auto total = static_cast<std::int64_t>(4 * (i + 1));
    EXPECT_EQ(s.link.txCount(), total);
    EXPECT_EQ(s.host.txLabel, std::to_string(total));
  }
  EXPECT_TRUE(s.host.boxes.empty());
  EXPECT_TRUE(s.link.portHandleOpen());
  s.close();
}

TEST(PtySend, TheLongestCommandGoesOutWholeWhileTheFarEndDrainsIt) {
  const auto bytes = TestPattern(protocol::kCommandBufferSize);
  const std::string text = CommandText(bytes);
  PtyPair pty;
  Station s(pty.devicePath());
  s.link.open();
  ASSERT_TRUE(s.host.open);
  std::vector<std::uint8_t> got;
  std::thread reader([&] { got = pty.readFar(bytes.size(), 30s); });
  MustReturnWithin(30s, "send of the longest command", [&] { s.link.SendHexText(text); });
  reader.join();
  EXPECT_TRUE(got == bytes) << "got " << got.size() << " of " << bytes.size() << " bytes";
  EXPECT_EQ(s.link.txCount(), static_cast<std::int64_t>(bytes.size()));
  EXPECT_TRUE(s.host.boxes.empty());
  s.close();
}

TEST(PtySend, ASendAfterTheFarEndHasGoneFailsWithoutHangingAndStopsTheReader) {
  const int descriptors = OpenDescriptorCount();
  const int threads = BaselineThreadCount();
  Station s;
  {
    PtyPair pty;
    s.host.portText = pty.devicePath();
    s.link.open();
    ASSERT_TRUE(s.host.open);
    pty.closeFarEnd();
    // The send runs before any read notification is handled, so it meets the loss first.
    MustReturnWithin(30s, "send to a far end that has gone", [&] { s.link.SendHexText(protocol::kPresetCommands[0]); });
    EXPECT_EQ(s.host.boxes, std::vector<std::string>{std::string(serial::kTextSendError)});
    EXPECT_EQ(s.link.txCount(), 4);
    EXPECT_EQ(s.host.txLabel, "4");
    EXPECT_TRUE(s.host.open);
    EXPECT_FALSE(s.host.openButtonEnabled);
    EXPECT_FALSE(s.link.portHandleOpen());

    // The failure stopped the comm-event thread; what it posted on the hangup is dropped.
    EXPECT_TRUE(ThreadsBackTo(threads));
    s.host.serveQueued(s.link);
    EXPECT_EQ(s.host.boxes.size(), 1u);
    EXPECT_EQ(s.host.batches, 0);

    s.close();
    EXPECT_EQ(s.host.boxes.size(), 1u);
    EXPECT_FALSE(s.host.open);
    EXPECT_TRUE(s.host.openButtonEnabled);
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// The far end reads nothing: the longest commands fill the line's buffers until a write takes
// no byte for the limit. That send is given up like a failed write, its pending bytes are
// dropped, and the port can be closed and opened again.
TEST(PtySend, AWriteThatTheLineTakesNothingOfIsGivenUpAndThePortOpensAgain) {
  const int descriptors = OpenDescriptorCount();
  const auto longest = TestPattern(protocol::kCommandBufferSize);
  const std::string text = CommandText(longest);
  {
    PtyPair pty;
    Station s(pty.devicePath(), serial::WriteStallRule{200ms});
    s.link.open();
    ASSERT_TRUE(s.host.open);
    std::size_t sends = 0;
    while (s.host.boxes.empty() && sends < 16) {
      MustReturnWithin(30s, "a send to a far end that reads nothing", [&] { s.link.SendHexText(text); });
      ++sends;
    }
    ASSERT_EQ(s.host.boxes, std::vector<std::string>{std::string(serial::kTextSendError)});
    EXPECT_EQ(s.host.autoSendStops, 1);
    EXPECT_EQ(s.link.txCount(), static_cast<std::int64_t>(sends * longest.size()));
    EXPECT_TRUE(s.host.open);
    EXPECT_FALSE(s.link.portHandleOpen());
    s.close();
    EXPECT_FALSE(s.host.open);

    // The far end gets the stream in order, but less than the commands before the stalled one:
    // what the kernel still held was dropped with the stalled command's rest, rather than left to
    // go out after the failure or to hold the close.
    const auto got = pty.readFarUntilHangup();
    EXPECT_LT(got.size(), (sends - 1) * longest.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (got[i] != longest[i % longest.size()]) {
        ADD_FAILURE() << "byte " << i << " differs from what was sent";
        break;
      }
    }

    s.link.open();
    ASSERT_TRUE(s.host.open);
    s.link.SendHexText(protocol::kPresetCommands[0]);
    EXPECT_EQ(pty.readFar(4), (std::vector<std::uint8_t>{0xA5, 0x55, 0x15, 0x0F}));
    EXPECT_EQ(s.host.boxes.size(), 1u);
    EXPECT_TRUE(s.link.portHandleOpen());
    s.close();
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

// A far end that takes the bytes slowly, so that one command takes longer than the limit to go
// out, while the line never stops taking them for as long as the limit: no send is cut. The
// pseudo-terminal passes bytes on in blocks of a few kilobytes once its buffers are full, so the
// far end reads one buffer's worth (4 KB) at each turn, which lets one block through; a command
// then needs one turn or two, and the loop sends until one took two.
TEST(PtySend, AWriteThatTheLineTakesSlowlyIsNeverCut) {
  // A turn of the far end may come late on a loaded machine by up to the difference, 1.5 s.
  constexpr std::chrono::milliseconds kLimit = 4000ms;
  constexpr std::chrono::milliseconds kTurn = 2500ms;
  const auto longest = TestPattern(protocol::kCommandBufferSize);
  const std::string text = CommandText(longest);
  PtyPair pty;
  Station s(pty.devicePath(), serial::WriteStallRule{kLimit});
  s.link.open();
  ASSERT_TRUE(s.host.open);

  std::mutex mutex;
  std::condition_variable stopped;
  bool stop = false;
  std::vector<std::uint8_t> got;
  std::thread farEnd([&] {
    std::unique_lock lock(mutex);
    while (!stopped.wait_for(lock, kTurn, [&] { return stop; })) {
      const auto part = pty.readFar(4096, 0ms);
      got.insert(got.end(), part.begin(), part.end());
    }
  });

  std::size_t sends = 0;
  std::chrono::steady_clock::duration slowest{};
  while (sends < 10 && slowest <= kLimit && s.host.boxes.empty()) {
    const auto start = std::chrono::steady_clock::now();
    MustReturnWithin(60s, "a send to a slow far end", [&] { s.link.SendHexText(text); });
    slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    ++sends;
  }
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  stopped.notify_all();
  fixtures::JoinWithin(farEnd, 30s, "the far end's reader");

  EXPECT_TRUE(s.host.boxes.empty());
  EXPECT_TRUE(s.link.portHandleOpen());
  // The case arose: one send went on longer than the limit.
  EXPECT_GT(slowest, kLimit) << "no send took longer than the limit in " << sends << " sends";
  const std::size_t sent = sends * longest.size();
  const auto rest = pty.readFar(sent - std::min(sent, got.size()), 30s);
  got.insert(got.end(), rest.begin(), rest.end());
  ASSERT_EQ(got.size(), sent);
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (got[i] != longest[i % longest.size()]) {
      ADD_FAILURE() << "byte " << i << " differs from what was sent";
      break;
    }
  }
  s.close();
}

}  // namespace
}  // namespace serial_pty
