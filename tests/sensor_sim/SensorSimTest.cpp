// The module simulator, driven through the real serial device as the console drives it.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "fixtures/ConfiguredPort.h"
#include "fixtures/ProcessCounts.h"
#include "platform/serial/CommApi.h"
#include "sensor-sim/SensorSimulator.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using fixtures::WaitUntil;
using platform::IoStatus;
using platform::SerialPort;
using sensorsim::Command;
using sensorsim::SensorSimulator;
using sensorsim::SimulatorOptions;

// Passed as the deadline to every wait in these tests.
constexpr auto kDeadline = std::chrono::seconds(10);

std::shared_ptr<SerialPort> OpenDevice(const SensorSimulator& sim) {
  // Opens at 9600 baud; each test asserts the result is not null before using it.
  return fixtures::OpenConfigured(sim.devicePath(), 9600);
}

bool Send(SerialPort& port, const Bytes& bytes) {
  // A pending write is finished through fixtures::FinishWrite, and only a final Done counts as
  // sent, so Failed at either step makes the caller's ASSERT stop the test.
  IoStatus s = port.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  if (s == IoStatus::Pending) s = fixtures::FinishWrite(port);
  return s == IoStatus::Done;
}

// Reads whatever is queued into out; false once the device fails (hangup).
bool Drain(SerialPort& port, Bytes& out) {
  // An empty queue is success with nothing added, so a polling loop keeps waiting; read may
  // deliver fewer than queued, and only got bytes are kept.
  std::uint32_t queued = 0;
  if (!port.queuedInput(queued)) return false;
  if (queued == 0) return true;
  Bytes buffer(queued);
  std::uint32_t got = 0;
  if (port.read(buffer.data(), queued, got) != IoStatus::Done) return false;
  out.insert(out.end(), buffer.begin(), buffer.begin() + got);
  return true;
}

Bytes ReadAtLeast(SerialPort& port, std::size_t n) {
  Bytes out;
  // Ends on device failure, on having n or more bytes, or at the deadline, and returns whatever
  // was collected; this can be more than n, so callers comparing exact replies also catch extra
  // frames.
  WaitUntil([&] { return !Drain(port, out) || out.size() >= n; }, kDeadline);
  return out;
}

struct Frame {
  std::uint8_t type;
  std::uint16_t value;
  bool good;
};

// Report frames in a byte stream: 5A 5A type L data sum; bytes outside frames are skipped.
std::vector<Frame> Frames(const Bytes& s, std::size_t* outside = nullptr) {
  std::vector<Frame> frames;
  std::size_t skipped = 0;
  std::size_t i = 0;
  while (i + 1 < s.size()) {
    // A start needs both 0x5A bytes and room for type and L; any other position counts as skipped
    // and advances one byte, so noise and lone 0x5A bytes are stepped over.
    if (s[i] != 0x5A || s[i + 1] != 0x5A || i + 4 > s.size()) {
      ++i;
      ++skipped;
      continue;
    }
    const std::size_t len = s[i + 3];
    // A frame cut off by the end of the stream stops the scan; its bytes count neither as a frame
    // nor as skipped.
    if (i + 5 + len > s.size()) break;
    unsigned sum = 0;
    // The sum covers both header bytes, type, L and data, and its low byte must equal the trailing
    // byte: 5A 5A 15 02 00 E0 sums to 0x1AB, matching AB.
    for (std::size_t k = i; k < i + 4 + len; ++k) sum += s[k];
    // High byte first: data 00 E0 gives 224; frames with fewer than two data bytes get 0.
    const auto value = static_cast<std::uint16_t>(len >= 2 ? s[i + 4] * 256 + s[i + 5] : 0);
    frames.push_back({s[i + 2], value, static_cast<std::uint8_t>(sum) == s[i + 4 + len]});
    i += 5 + len;
  }
  if (outside != nullptr) *outside = skipped;
  return frames;
}

TEST(SensorSim, AnswersQueriesWithReportFrames) {
  // Each command's last byte is the low byte of the sum of its first three (A5+55+15 = 0x10F, so
  // 0F); the garbage case's first query ends in 10 instead and must not be answered.
  const struct {
    const char* what;
    std::vector<Bytes> commands;
    Bytes reply;
  } cases[] = {
      {"address query", {{0xA5, 0x55, 0x15, 0x0F}}, {0x5A, 0x5A, 0x15, 0x02, 0x00, 0xE0, 0xAB}},
      {"one distance", {{0xA5, 0x56, 0x01, 0xFC}}, {0x5A, 0x5A, 0x45, 0x02, 0x01, 0x23, 0x1F}},
      {"address set, then queried",
       {{0xA5, 0x57, 0x33, 0x2F}, {0xA5, 0x55, 0x15, 0x0F}},
       {0x5A, 0x5A, 0x15, 0x02, 0x00, 0x33, 0xFE}},
      {"factory settings restore the address",
       {{0xA5, 0x57, 0x33, 0x2F}, {0xA5, 0x5A, 0x02, 0x01}, {0xA5, 0x55, 0x15, 0x0F}},
       {0x5A, 0x5A, 0x15, 0x02, 0x00, 0xE0, 0xAB}},
      {"garbage and a bad checksum before the query",
       {{0x00, 0x13, 0xA5, 0x55, 0x15, 0x10}, {0xA5, 0x55, 0x15, 0x0F}},
       {0x5A, 0x5A, 0x15, 0x02, 0x00, 0xE0, 0xAB}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh simulator per case, so an address set in one case cannot leak into the next.
    SensorSimulator sim;
    SimulatorOptions options;
    // 291 is 0x0123, the data bytes 01 23 of the one-distance reply.
    options.distance = 291;
    ASSERT_TRUE(sim.start(options));
    auto port = OpenDevice(sim);
    ASSERT_NE(port, nullptr);
    for (const Bytes& command : c.commands) ASSERT_TRUE(Send(*port, command));
    EXPECT_EQ(ReadAtLeast(*port, c.reply.size()), c.reply);
  }
}

TEST(SensorSim, RemembersCommandsAndSettings) {
  SensorSimulator sim;
  ASSERT_TRUE(sim.start());
  auto port = OpenDevice(sim);
  ASSERT_NE(port, nullptr);
  // Garbage, a frame with a wrong sum, and the good frames, in two writes that split a frame.
  const Bytes sent = {0x00, 0xA5, 0x12, 0xA5, 0xB6, 0x49, 0xA4, 0xA5, 0x58, 0xAF,
                      0xAC, 0xFF, 0xA5, 0x5A, 0x01, 0x01, 0xA5, 0x5A, 0x01, 0x00};
  // The first write ends two bytes into the first good frame A5 B6 49 A4, so that frame completes
  // only with the second write.
  ASSERT_TRUE(Send(*port, Bytes(sent.begin(), sent.begin() + 5)));
  ASSERT_TRUE(Send(*port, Bytes(sent.begin() + 5, sent.end())));
  // Three commands remain: A5 12 A5 B6 fails its sum (low byte 5C, not B6) while the frame from
  // its second A5 passes, and A5 5A 01 01 fails (low byte 00).
  ASSERT_TRUE(sim.waitForCommands(3, kDeadline));
  const std::vector<Command> expected = {{0xA5, 0xB6, 0x49, 0xA4}, {0xA5, 0x58, 0xAF, 0xAC}, {0xA5, 0x5A, 0x01, 0x00}};
  EXPECT_EQ(sim.commands(), expected);
  // Every sent byte, garbage included, must be recorded in order; polled, not read once.
  EXPECT_TRUE(WaitUntil([&] { return sim.receivedBytes() == sent; }));
  const auto state = sim.state();
  EXPECT_EQ(state.calibration, 0x49);
  EXPECT_EQ(state.baudRate, 115200);
  EXPECT_TRUE(state.saved);
  EXPECT_EQ(state.address, 0xE0);
}

TEST(SensorSim, SendsAutomaticReportsOnceAsked) {
  SensorSimulator sim;
  SimulatorOptions options;
  options.rateHz = 500;
  options.distance = 1234;
  ASSERT_TRUE(sim.start(options));
  auto port = OpenDevice(sim);
  ASSERT_NE(port, nullptr);
  ASSERT_TRUE(Send(*port, {0xA5, 0x56, 0x02, 0xFD}));
  // Ten seven-byte frames; a frame cut off at the end is dropped by Frames.
  const auto frames = Frames(ReadAtLeast(*port, 10 * 7));
  ASSERT_GE(frames.size(), 10u);
  for (const auto& f : frames) {
    EXPECT_TRUE(f.good);
    EXPECT_EQ(f.type, 0x45);
    EXPECT_EQ(f.value, 1234);
  }
  EXPECT_TRUE(sim.state().automaticReports);
}

TEST(SensorSim, FloodsWithNoiseAndBadSumsThenHangsUp) {
  SensorSimulator sim;
  SimulatorOptions options;
  options.flood = true;
  options.noise = true;
  options.badChecksumEvery = 4;
  options.closeAfter = 400;
  options.distance = 500;
  // The flood starts before the device is opened; a line in its default state would mangle it.
  options.rawDevice = true;
  ASSERT_TRUE(sim.start(options));
  auto port = OpenDevice(sim);
  ASSERT_NE(port, nullptr);

  Bytes received;
  // Collects everything until a queue query or read fails.
  ASSERT_TRUE(WaitUntil([&] { return !Drain(*port, received); }, kDeadline))
      << "the device must fail once the far end has closed";
  EXPECT_TRUE(sim.farEndClosed());
  EXPECT_EQ(sim.framesSent(), 400u);

  std::size_t outside = 0;
  const auto frames = Frames(received, &outside);
  // With badChecksumEvery 4, frames 4, 8, ... 400 carry a bad sum: 100 bad, 300 good.
  ASSERT_EQ(frames.size(), 400u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].good, (i + 1) % 4 != 0) << "frame " << i + 1;
    EXPECT_EQ(frames[i].value, 500);
  }
  EXPECT_GE(outside, 400u) << "noise before every frame";
  // Every byte the simulator counted arrived, with none lost or added.
  EXPECT_EQ(received.size(), sim.bytesSent());

  std::uint32_t mask = 0;
  // After the hangup a wait still returns, reporting a character event instead of blocking.
  EXPECT_TRUE(port->waitEvent(mask));
  EXPECT_EQ(mask, platform::kEvRxChar);
}

TEST(SensorSim, KeepsPlayingWhenTheDeviceIsClosedAndReopened) {
  SensorSimulator sim;
  ASSERT_TRUE(sim.start());
  const Bytes query = {0xA5, 0x55, 0x15, 0x0F};
  const Bytes reply = {0x5A, 0x5A, 0x15, 0x02, 0x00, 0xE0, 0xAB};
  // Same simulator across three opens: each round must get the full reply, and commands
  // accumulate.
  for (int round = 0; round < 3; ++round) {
    auto port = OpenDevice(sim);
    ASSERT_NE(port, nullptr) << "round " << round;
    ASSERT_TRUE(Send(*port, query));
    EXPECT_EQ(ReadAtLeast(*port, reply.size()), reply) << "round " << round;
    port->close();
  }
  EXPECT_EQ(sim.commands().size(), 3u);
}

TEST(SensorSim, CloseFarEndHangsTheDeviceUp) {
  SensorSimulator sim;
  ASSERT_TRUE(sim.start());
  auto port = OpenDevice(sim);
  ASSERT_NE(port, nullptr);
  sim.closeFarEnd();
  EXPECT_TRUE(sim.farEndClosed());
  std::uint32_t mask = 0;
  ASSERT_TRUE(port->waitEvent(mask));
  EXPECT_EQ(mask, platform::kEvRxChar);
  std::uint8_t buffer[8];
  std::uint32_t got = 0;
  // Once the far end is closed, reads fail instead of returning no bytes.
  EXPECT_EQ(port->read(buffer, sizeof buffer, got), IoStatus::Failed);
  sim.stop();
  // A second stop must be harmless.
  sim.stop();
}

TEST(SensorSim, StopReleasesEverything) {
  // A first run starts what a runtime adds along with the first new thread (ThreadSanitizer's
  // background thread), so that the counts below compare like with like.
  {
    SensorSimulator warmUp;
    ASSERT_TRUE(warmUp.start());
  }
  const int descriptors = fixtures::OpenDescriptorCount();
  const int threads = fixtures::ThreadCount();
  // Each sim is destroyed at the end of its iteration; even iterations flood.
  for (int i = 0; i < 20; ++i) {
    SensorSimulator sim;
    SimulatorOptions options;
    options.flood = i % 2 == 0;
    ASSERT_TRUE(sim.start(options));
    // A second start on a running simulator is refused.
    EXPECT_FALSE(sim.start(options)) << "already running";
  }
  // Descriptors must be back to the baseline at once; threads are polled until the count matches.
  EXPECT_EQ(fixtures::OpenDescriptorCount(), descriptors);
  EXPECT_TRUE(WaitUntil([&] { return fixtures::ThreadCount() == threads; }));
}

}  // namespace
