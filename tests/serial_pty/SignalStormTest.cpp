// The link through a storm of signals on every thread (handler without SA_RESTART): opening,
// receiving a stream, sending long commands and closing lose no byte and show no box.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FarStreamer.h"
#include "Station.h"
#include "fixtures/MustReturn.h"
#include "fixtures/PtyPair.h"
#include "fixtures/SignalStorm.h"
#include "protocol/CommandEncoder.h"

namespace serial_pty {
namespace {

using namespace std::chrono_literals;
using fixtures::MustReturnWithin;
using fixtures::PtyPair;
using fixtures::TestPattern;

TEST(PtySignalStorm, StreamingAndSendingLoseNoByteAndShowNoBox) {
  constexpr std::int64_t kTotal = 1 << 20;
  constexpr int kSends = 8;
  const auto command = TestPattern(protocol::kCommandBufferSize, 3);
  const std::string text = CommandText(command);

  PtyPair pty;
  const long signalsBefore = fixtures::SignalStorm::handled();
  fixtures::SignalStorm storm;
  Station s(pty.devicePath());
  std::vector<std::uint8_t> got;
  s.host.onReceive = RecordInto(got);
  s.link.open();
  ASSERT_TRUE(s.host.open);
  ASSERT_TRUE(s.host.boxes.empty());

  std::vector<std::uint8_t> atFar;
  std::thread farReader([&] { atFar = pty.readFar(kSends * command.size(), 60s); });
  FarStreamer far(pty.farEnd(), PatternFill(), kTotal);
  for (int i = 1; i <= kSends; ++i) {
    ASSERT_TRUE(s.receiveAtLeast(kTotal * i / kSends, 30s)) << "received " << s.host.receivedBytes << " of " << kTotal;
    MustReturnWithin(30s, "a send in the storm", [&] { s.link.SendHexText(text); });
  }
  // The close discards output that the far end has not read yet: it reads everything first.
  fixtures::JoinWithin(farReader, 90s, "the far end's reader");
  s.close("the close in the storm");
  far.stop();

  EXPECT_TRUE(s.host.boxes.empty()) << s.host.boxes.front();
  EXPECT_TRUE(s.host.threadNotices().empty());
  EXPECT_EQ(got.size(), static_cast<std::size_t>(kTotal));
  EXPECT_TRUE(got == TestPattern(kTotal)) << "bytes lost, doubled or reordered on the way in";
  std::vector<std::uint8_t> sent;
  for (int i = 0; i < kSends; ++i) sent.insert(sent.end(), command.begin(), command.end());
  EXPECT_EQ(atFar.size(), sent.size());
  EXPECT_TRUE(atFar == sent) << "bytes lost, doubled or reordered on the way out";
  EXPECT_EQ(s.link.txCount(), static_cast<std::int64_t>(sent.size()));
  EXPECT_GT(fixtures::SignalStorm::handled() - signalsBefore, 100) << "the storm did not blow";
}

}  // namespace
}  // namespace serial_pty
