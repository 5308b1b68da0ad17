// The send path over real pseudo-terminals: command texts reach the far end as their bytes,
// TxCount counts them, and a send to a far end that has gone fails without hanging.

#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
}  // namespace serial_pty
