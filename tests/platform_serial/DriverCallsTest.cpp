// The termios port against what a pseudo-terminal cannot play: a driver that stores only an
// approximation of the rate asked for, and one that takes modem-line requests. The device is a
// real pseudo-terminal; only the rate read-back and the modem-line calls are the test's own.

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "fixtures/PtyPair.h"
#include "fixtures/TempDir.h"
#include "platform/serial/CommApi.h"
#include "platform/serial/DeviceCalls.h"
#include "platform/serial/TermiosPort.h"

namespace {

using fixtures::PtyPair;
using fixtures::TempDir;
using platform::LineSettings;

class FakeDriver : public platform::DeviceCalls {
 public:
  // The rate the driver reports holding; unset: what the pseudo-terminal holds.
  std::optional<std::uint32_t> heldRate;
  // Every modem-line request, with its bits.
  std::vector<std::pair<unsigned long, int>> modemRequests;

  bool readOutputRate(int fd, std::uint32_t& rate) override {
    if (!heldRate) return DeviceCalls::readOutputRate(fd, rate);
    rate = *heldRate;
    return true;
  }

  bool modemLines(int, unsigned long request, int bits) override {
    modemRequests.emplace_back(request, bits);
    return true;
  }
};

struct OpenPort {
  PtyPair pty;
  TempDir lockFolder;
  std::shared_ptr<FakeDriver> driver = std::make_shared<FakeDriver>();
  std::shared_ptr<platform::SerialPort> port = platform::OpenTermiosPort(pty.devicePath(), lockFolder.path(), driver);

  // The link's settings at baud; the settings' call result.
  bool setLine(std::int32_t baud) {
    LineSettings settings;
    if (!port->getLineSettings(settings)) return false;
    settings.baudRate = baud;
    settings.byteSize = 8;
    settings.parity = 0;
    settings.stopBits = 0;
    return port->setLineSettings(settings);
  }
};

// A receiver tolerates about 2 %; an adapter that stores a rate further off would garble every
// frame, so the settings must be refused.
TEST(DriverRate, ARateHeldWithinTwoPercentIsAcceptedAndOneFurtherOffIsRefused) {
  // A standard rate goes through its constant, another one (250,000) by number.
  const struct {
    const char* what;
    std::int32_t asked;
    std::uint32_t held;
    bool accepted;
  } cases[] = {
      {"exact", 9600, 9600, true},
      {"+1.9 %", 9600, 9782, true},
      {"-1.9 %", 9600, 9418, true},
      {"+2.1 %", 9600, 9802, false},
      {"-2.1 %", 9600, 9398, false},
      {"+1.9 %", 115200, 117389, true},
      {"-1.9 %", 115200, 113011, true},
      {"+2.1 %", 115200, 117619, false},
      {"-2.1 %", 115200, 112781, false},
      {"+2 %", 250000, 255000, true},
      {"-2 %", 250000, 245000, true},
      {"just over +2 %", 250000, 255001, false},
      {"just over -2 %", 250000, 244999, false},
      {"the old rate kept", 115200, 9600, false},
      {"four times", 9600, 38400, false},
      {"none", 250000, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.what << ": asked " << c.asked << ", driver holds " << c.held);
    OpenPort open;
    ASSERT_NE(open.port, nullptr);
    open.driver->heldRate = c.held;
    EXPECT_EQ(open.setLine(c.asked), c.accepted);
  }
}

TEST(DriverModemLines, RaiseDtrSetsTheDtrBitAloneAndNothingElseTouchesTheModemLines) {
  OpenPort open;
  ASSERT_NE(open.port, nullptr);
  ASSERT_TRUE(open.setLine(115200));
  ASSERT_TRUE(open.port->setEventMask(platform::kEvRxChar));
  EXPECT_TRUE(open.driver->modemRequests.empty()) << "the line settings must leave the modem lines alone";

  EXPECT_TRUE(open.port->raiseDtr());
  const std::vector<std::pair<unsigned long, int>> raised = {{TIOCMBIS, TIOCM_DTR}};
  EXPECT_EQ(open.driver->modemRequests, raised) << "one request that sets DTR: not RTS, not a clear";

  open.port->close();
  EXPECT_FALSE(open.port->raiseDtr());
  EXPECT_EQ(open.driver->modemRequests, raised) << "a closed port makes no device call";
}

}  // namespace
