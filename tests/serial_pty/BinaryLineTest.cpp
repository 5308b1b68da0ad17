// The link on a device in the kernel's default state (software flow control, CR/LF translation,
// echo, line editing): every distance value arrives whole and decodes, whatever XON, XOFF, CR or
// LF bytes its frame carries, and a send right after a received XOFF goes out.

#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <vector>

#include "FarStreamer.h"
#include "Station.h"
#include "fixtures/MustReturn.h"
#include "fixtures/PtyPair.h"
#include "fixtures/ReportFrames.h"
#include "protocol/CommandEncoder.h"
#include "protocol/ReportDecoder.h"

namespace serial_pty {
namespace {

using namespace std::chrono_literals;
using fixtures::MustReturnWithin;
using fixtures::PtyPair;

class DistanceRecorder : public protocol::DecoderOutputs {
 public:
  std::vector<std::string> distances;
  void rxCountChanged(std::string_view) override {}
  void distanceChanged(std::string_view text) override { distances.emplace_back(text); }
  void addPoint(double, double, std::string_view, std::uint32_t) override {}
  void addressChanged(std::string_view) override {}
  void dumpInserted(std::string_view) override {}
};

TEST(PtyBinaryLine, EveryDistanceValueDecodesAndASendAfterAReceivedXoffGoesOut) {
  // Every 16-bit value once, then one whose checksum is XOFF (0x13): 5A 5A 45 02 00 18 13.
  std::vector<std::uint8_t> stream;
  std::vector<std::string> expected;
  for (std::uint32_t v = 0; v <= 0x10000; ++v) {
    const auto value = static_cast<std::uint16_t>(v <= 0xFFFF ? v : 0x0018);
    const auto frame = fixtures::DistanceFrame(value);
    stream.insert(stream.end(), frame.begin(), frame.end());
    expected.push_back(std::to_string(value));
  }
  ASSERT_EQ(stream.back(), 0x13);

  PtyPair pty;
  ASSERT_NE(pty.deviceTermios().c_iflag & IXON, 0u) << "the device must start as the kernel has it";
  Station s(pty.devicePath());
  protocol::ReportDecoder decoder;
  DistanceRecorder recorder;
  s.host.onReceive = [&](const std::uint8_t* bytes, std::int32_t count) {
    decoder.ProcessReceived(bytes, count, false, false, recorder);
  };
  s.link.open();
  ASSERT_TRUE(s.host.open);

  FarStreamer far(
      pty.farEnd(),
      [&](std::uint64_t start, std::uint8_t* out, std::size_t n) {
        std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(start), n, out);
      },
      stream.size());
  const bool all = s.receiveAtLeast(static_cast<std::int64_t>(stream.size()), 60s);
  far.stop();
  EXPECT_TRUE(all) << "received " << s.host.receivedBytes << " of " << stream.size();
  EXPECT_EQ(recorder.distances.size(), expected.size());
  EXPECT_TRUE(recorder.distances == expected) << "a frame was lost or changed";

  MustReturnWithin(30s, "a send right after a received XOFF",
                   [&] { s.link.SendHexText(protocol::kPresetCommands[1]); });
  EXPECT_EQ(pty.readFar(4), (std::vector<std::uint8_t>{0xA5, 0x56, 0x01, 0xFC}));
  EXPECT_TRUE(s.host.boxes.empty());
  s.close();
}

}  // namespace
}  // namespace serial_pty
