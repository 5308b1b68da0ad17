// The termios serial device through real pseudo-terminals, one thread.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/ConfiguredPort.h"
#include "fixtures/ProcessCounts.h"
#include "fixtures/PtyPair.h"
#include "fixtures/TempDir.h"
#include "fixtures/TestLockFolder.h"
#include "platform/serial/CommApi.h"
#include "platform/serial/DeviceName.h"
#include "platform/serial/TermiosPort.h"

namespace {

using fixtures::PtyPair;
using fixtures::TempDir;
using fixtures::TestComm;
using fixtures::WaitUntil;
using platform::IoStatus;
using platform::kEvRxChar;
using platform::LineSettings;
using platform::SerialPort;

std::shared_ptr<SerialPort> Open(const PtyPair& pty) { return TestComm().openPort(pty.devicePath()); }

bool ReadsAll(SerialPort& port, std::size_t n, std::vector<std::uint8_t>& out) {
  return WaitUntil([&] {
    std::uint32_t queued = 0;
    if (!port.queuedInput(queued) || queued == 0) return out.size() >= n;
    std::vector<std::uint8_t> buffer(queued);
    std::uint32_t got = 0;
    if (port.read(buffer.data(), queued, got) != IoStatus::Done) return false;
    out.insert(out.end(), buffer.begin(), buffer.begin() + got);
    return out.size() >= n;
  });
}

TEST(DeviceNameFor, FormsTheDevicePath) {
  const struct {
    const char* box;
    const char* path;
  } cases[] = {
      {"ttyUSB0", "/dev/ttyUSB0"},
      {"/dev/pts/3", "/dev/pts/3"},
      {"", "/dev/"},
      {" ttyS0", "/dev/ ttyS0"},  // not trimmed
      {"ttyS0 ", "/dev/ttyS0 "},
      {"TTYs0", "/dev/TTYs0"},  // case kept
      {"pts/2", "/dev/pts/2"},
      {"/", "/"},
      {"./ttyS0", "/dev/./ttyS0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::DeviceNameFor(c.box), c.path) << "box text \"" << c.box << '"';
  }
}

TEST(OpenPort, OpensATerminalForExclusiveUse) {
  PtyPair pty;
  auto port = Open(pty);
  ASSERT_NE(port, nullptr);
  EXPECT_FALSE(port->isClosed());

  EXPECT_EQ(Open(pty), nullptr) << "a second open of a held device must fail";

  port->close();
  EXPECT_TRUE(port->isClosed());
  auto again = Open(pty);
  EXPECT_NE(again, nullptr) << "the device must be free again after a close";
}

TEST(OpenPort, ReleasesTheDeviceWhenTheLastHolderLetsGoWithoutClose) {
  PtyPair pty;
  auto port = Open(pty);
  ASSERT_NE(port, nullptr);
  port.reset();
  EXPECT_NE(Open(pty), nullptr);
}

TEST(OpenPort, RefusesWhatIsNoTerminal) {
  TempDir dir;
  const std::string file = dir / "plain";
  std::ofstream(file) << "not a terminal";
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  const int descriptorsBefore = fixtures::OpenDescriptorCount();
  for (const std::string& path :
       {file, dir.path(), fifo, std::string("/dev/"), std::string("/dev/null"), dir / "missing", std::string()}) {
    EXPECT_EQ(TestComm().openPort(path), nullptr) << path;
  }
  EXPECT_EQ(fixtures::OpenDescriptorCount(), descriptorsBefore) << "a failed open leaked";
}

struct RateCase {
  std::int32_t baud;
  speed_t code;
};

class LineSettingsAtRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(LineSettingsAtRate, AppliesABinaryEightNoneOneLineAndKeepsHardwareFlowControl) {
  PtyPair pty;
  // The device as another program left it: cooked, two stop bits, hardware and software flow
  // control, every input translation. (A pseudo-terminal always keeps eight data bits and no
  // parity.)
  termios before = pty.deviceTermios();
  before.c_lflag |= ICANON | ECHO | ECHONL | ISIG | IEXTEN;
  before.c_oflag |= OPOST | ONLCR;
  before.c_iflag |= ICRNL | INLCR | IGNCR | ISTRIP | IUCLC | BRKINT | PARMRK | IXON | IXOFF | IXANY | IMAXBEL;
  before.c_cflag |= CSTOPB | CRTSCTS | HUPCL;
  before.c_cc[VMIN] = 5;
  before.c_cc[VTIME] = 3;
  before.c_cc[VSTART] = 0x11;
  ASSERT_EQ(::tcsetattr(pty.farEnd(), TCSANOW, &before), 0);

  auto port = Open(pty);
  ASSERT_NE(port, nullptr);
  LineSettings settings;
  ASSERT_TRUE(port->getLineSettings(settings));
  EXPECT_EQ(settings.stopBits, 2);
  settings.baudRate = GetParam().baud;
  settings.byteSize = 8;
  settings.parity = 0;
  settings.stopBits = 0;
  ASSERT_TRUE(port->setLineSettings(settings));

  const termios t = pty.deviceTermios();
  EXPECT_EQ(::cfgetospeed(&t), GetParam().code);
  EXPECT_EQ(pty.deviceSpeed(), static_cast<std::uint32_t>(GetParam().baud));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IUCLC | BRKINT | PARMRK), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | IMAXBEL), 0u) << "no software flow control";
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
  // Kept as the port had them.
  EXPECT_EQ(t.c_cflag & (CRTSCTS | HUPCL), static_cast<tcflag_t>(CRTSCTS | HUPCL));
  EXPECT_EQ(t.c_cc[VSTART], 0x11);

  LineSettings back;
  ASSERT_TRUE(port->getLineSettings(back));
  EXPECT_EQ(back.baudRate, GetParam().baud);
  EXPECT_EQ(back.byteSize, 8);
  EXPECT_EQ(back.parity, 0);
  EXPECT_EQ(back.stopBits, 0);
}

INSTANTIATE_TEST_SUITE_P(Rates, LineSettingsAtRate, ::testing::Values(RateCase{9600, B9600}, RateCase{115200, B115200}),
                         [](const auto& info) { return std::to_string(info.param.baud); });

// A break is no byte of the stream: a port set to ignore breaks goes on ignoring them, and one
// that was not keeps reading a break as 0x00, whatever else the binary line clears.
TEST(LineSettings, KeepWhetherThePortIgnoresBreaks) {
  for (const bool ignoresBreaks : {true, false}) {
    SCOPED_TRACE(ignoresBreaks ? "IGNBRK set" : "IGNBRK clear");
    PtyPair pty;
    termios before = pty.deviceTermios();
    before.c_iflag |= BRKINT | PARMRK | IXON;
    if (ignoresBreaks) {
      before.c_iflag |= IGNBRK;
    } else {
      before.c_iflag &= ~IGNBRK;
    }
    ASSERT_EQ(::tcsetattr(pty.farEnd(), TCSANOW, &before), 0);

    auto port = fixtures::OpenConfigured(pty);
    ASSERT_NE(port, nullptr);
    const termios t = pty.deviceTermios();
    EXPECT_EQ((t.c_iflag & IGNBRK) != 0, ignoresBreaks);
    EXPECT_EQ(t.c_iflag & (BRKINT | PARMRK | IXON), 0u);
  }
}

TEST(LineSettings, TakesARateWithoutConstantAndRefusesImpossibleOnes) {
  PtyPair pty;
  auto port = Open(pty);
  ASSERT_NE(port, nullptr);
  LineSettings settings;
  ASSERT_TRUE(port->getLineSettings(settings));
  settings.byteSize = 8;
  settings.parity = 0;
  settings.stopBits = 0;

  settings.baudRate = 250000;
  ASSERT_TRUE(port->setLineSettings(settings));
  EXPECT_EQ(pty.deviceSpeed(), 250000u);
  EXPECT_EQ(pty.deviceInputSpeed(), 250000u);
  LineSettings back;
  ASSERT_TRUE(port->getLineSettings(back));
  EXPECT_EQ(back.baudRate, 250000);

  // Back to a standard rate: the input speed must follow as well.
  settings.baudRate = 9600;
  ASSERT_TRUE(port->setLineSettings(settings));
  const termios t = pty.deviceTermios();
  EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B9600));
  EXPECT_EQ(pty.deviceSpeed(), 9600u);
  EXPECT_EQ(pty.deviceInputSpeed(), 9600u);

  for (const std::int32_t refused : {0, -1, -9600, INT_MIN}) {
    settings.baudRate = refused;
    EXPECT_FALSE(port->setLineSettings(settings)) << refused;
    EXPECT_EQ(pty.deviceSpeed(), 9600u) << "a refused rate must change nothing: " << refused;
  }
  settings.baudRate = 9600;
  settings.byteSize = 9;
  EXPECT_FALSE(port->setLineSettings(settings)) << "nine data bits";
  // The driver takes the call but keeps eight data bits: the read-back finds the refusal.
  settings.byteSize = 7;
  EXPECT_FALSE(port->setLineSettings(settings)) << "seven data bits on a pseudo-terminal";
}

TEST(PortIo, RoundTripsBytesBothWays) {
  PtyPair pty;
  auto port = Open(pty);
  ASSERT_NE(port, nullptr);
  LineSettings settings;
  ASSERT_TRUE(port->getLineSettings(settings));
  settings.baudRate = 115200;
  settings.byteSize = 8;
  ASSERT_TRUE(port->setLineSettings(settings));
  ASSERT_TRUE(port->setEventMask(kEvRxChar));

  // Every byte value goes out untranslated.
  const auto out = fixtures::TestPattern(512);
  ASSERT_EQ(port->write(out.data(), static_cast<std::uint32_t>(out.size())), IoStatus::Done);
  EXPECT_EQ(pty.readFar(out.size()), out);

  // Nothing queued: the read returns at once with nothing, which is no failure.
  std::uint8_t buffer[1024];
  std::uint32_t got = 99;
  EXPECT_EQ(port->read(buffer, sizeof buffer, got), IoStatus::Done);
  EXPECT_EQ(got, 0u);

  const auto in = fixtures::TestPattern(300, 1000);
  ASSERT_TRUE(pty.writeFar(in));
  std::uint32_t mask = 0;
  ASSERT_TRUE(port->waitEvent(mask));  // already queued: returns at once
  EXPECT_EQ(mask, kEvRxChar);
  std::vector<std::uint8_t> received;
  ASSERT_TRUE(ReadsAll(*port, in.size(), received));
  EXPECT_EQ(received, in);

  ASSERT_EQ(port->write(out.data(), 0), IoStatus::Done);
  std::uint32_t taken = 7;
  EXPECT_EQ(port->awaitWrite(std::chrono::milliseconds(0), taken), IoStatus::Done) << "nothing pending";
  EXPECT_EQ(taken, 0u);
}

// A device in the kernel's default state has software flow control, CR/LF translation, echo and
// line editing on: once set up, the line must be binary.
TEST(BinaryLine, EveryByteValueCrossesUnchangedBothWaysAndNothingIsEchoed) {
  PtyPair pty;
  ASSERT_NE(pty.deviceTermios().c_iflag & IXON, 0u) << "the device must start as the kernel has it";
  auto port = fixtures::OpenConfigured(pty);
  ASSERT_NE(port, nullptr);
  std::vector<std::uint8_t> all(256);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint8_t>(i);

  ASSERT_TRUE(pty.writeFar(all));
  std::vector<std::uint8_t> received;
  EXPECT_TRUE(ReadsAll(*port, all.size(), received)) << "got " << received.size() << " bytes";
  EXPECT_EQ(received, all);

  // Sent in reverse order, so that an echo of what was received would show ahead of them.
  const std::vector<std::uint8_t> out(all.rbegin(), all.rend());
  ASSERT_EQ(port->write(out.data(), static_cast<std::uint32_t>(out.size())), IoStatus::Done);
  EXPECT_EQ(pty.readFar(out.size()), out);
}

TEST(BinaryLine, AReceivedXoffDoesNotStopSending) {
  PtyPair pty;
  auto port = fixtures::OpenConfigured(pty);
  ASSERT_NE(port, nullptr);
  const std::vector<std::uint8_t> command = {0xA5, 0x56, 0x01, 0xFC};
  for (const std::uint8_t received : {0x13, 0x11, 0x13}) {
    SCOPED_TRACE(static_cast<int>(received));
    ASSERT_TRUE(pty.writeFar({received}));
    std::vector<std::uint8_t> got;
    ASSERT_TRUE(ReadsAll(*port, 1, got));
    EXPECT_EQ(got, std::vector<std::uint8_t>{received});
    // A stopped line takes no byte: the write would be left pending.
    EXPECT_EQ(port->write(command.data(), static_cast<std::uint32_t>(command.size())), IoStatus::Done);
    EXPECT_EQ(pty.readFar(command.size()), command);
  }
}

TEST(PortIo, PurgeDiscardsQueuedInput) {
  PtyPair pty;
  auto port = Open(pty);
  ASSERT_NE(port, nullptr);
  LineSettings settings;
  ASSERT_TRUE(port->getLineSettings(settings));
  settings.baudRate = 9600;
  ASSERT_TRUE(port->setLineSettings(settings));

  ASSERT_TRUE(pty.writeFar(fixtures::TestPattern(100)));
  ASSERT_TRUE(WaitUntil([&] {
    std::uint32_t queued = 0;
    return port->queuedInput(queued) && queued == 100;
  }));
  EXPECT_TRUE(port->purge(platform::kPurgeRxAbort | platform::kPurgeRxClear));
  std::uint32_t queued = 1;
  EXPECT_TRUE(port->queuedInput(queued));
  EXPECT_EQ(queued, 0u);
  EXPECT_TRUE(port->purge(0x000F));
}

// A wait for a write on a line that takes nothing ends after its time with nothing taken; a read
// by the far end lets bytes go again. A purge of the output drops what is pending, in the port
// and in the kernel, so the far end gets fewer bytes than a close alone leaves it.
TEST(PortIo, AWaitForAWriteEndsInTimeAndAPurgeDropsWhatIsPending) {
  using std::chrono::milliseconds;
  std::vector<std::size_t> delivered;
  for (const bool purge : {false, true}) {
    SCOPED_TRACE(purge ? "purged" : "closed only");
    PtyPair pty;
    auto port = fixtures::OpenConfigured(pty);
    ASSERT_NE(port, nullptr);
    const auto bytes = fixtures::TestPattern(1 << 16);
    ASSERT_EQ(port->write(bytes.data(), static_cast<std::uint32_t>(bytes.size())), IoStatus::Pending);
    // The kernel passes on what it holds for a moment; then a wait takes nothing.
    std::uint32_t taken = 1;
    IoStatus status = IoStatus::Pending;
    for (int i = 0; i < 1000 && status == IoStatus::Pending && taken > 0; ++i) {
      status = port->awaitWrite(milliseconds(20), taken);
    }
    ASSERT_EQ(status, IoStatus::Pending);
    ASSERT_EQ(taken, 0u);
    ASSERT_FALSE(pty.readFar(4096).empty());
    EXPECT_EQ(port->awaitWrite(std::chrono::seconds(30), taken), IoStatus::Pending);
    EXPECT_GT(taken, 0u) << "a read by the far end lets bytes go";

    if (purge) {
      EXPECT_TRUE(port->purge(platform::kPurgeTxAbort | platform::kPurgeTxClear));
      EXPECT_EQ(port->awaitWrite(milliseconds(0), taken), IoStatus::Failed) << "the write is dropped";
    }
    port->close();
    const auto got = pty.readFarUntilHangup();
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + 4096)) << "the stream goes on in order";
    delivered.push_back(got.size());
  }
  EXPECT_LT(delivered[1], delivered[0]);
}

TEST(PortIo, FarEndGoneIsReportedAsInputThatFailsToRead) {
  PtyPair pty;
  auto port = Open(pty);
  ASSERT_NE(port, nullptr);
  ASSERT_TRUE(port->setEventMask(kEvRxChar));
  pty.closeFarEnd();

  std::uint32_t mask = 0;
  ASSERT_TRUE(port->waitEvent(mask));
  EXPECT_EQ(mask, kEvRxChar);
  std::uint32_t queued = 0;
  ASSERT_TRUE(port->queuedInput(queued));
  EXPECT_GE(queued, 1u) << "the reader must be sent on to the read";
  std::uint8_t buffer[16];
  std::uint32_t got = 0;
  EXPECT_EQ(port->read(buffer, sizeof buffer, got), IoStatus::Failed);
  const std::uint8_t frame[] = {0xA5, 0x55, 0x15, 0x0F};
  EXPECT_EQ(port->write(frame, sizeof frame), IoStatus::Failed);

  // The device stays closable, and the mask can still be cleared to end a waiter.
  EXPECT_TRUE(port->setEventMask(0));
  port->close();
}

TEST(PortLifetime, EveryCallAfterCloseFailsCleanly) {
  PtyPair pty;
  auto port = Open(pty);
  ASSERT_NE(port, nullptr);
  port->close();
  port->close();  // idempotent

  LineSettings settings;
  std::uint32_t mask = 7;
  std::uint32_t count = 7;
  std::uint8_t buffer[4] = {0xA5, 0x55, 0x15, 0x0F};
  std::uint32_t got = 7;
  EXPECT_FALSE(port->setTimeouts());
  EXPECT_FALSE(port->setQueueSizes(4096, 1024));
  EXPECT_FALSE(port->getLineSettings(settings));
  settings.baudRate = 9600;
  settings.byteSize = 8;
  EXPECT_FALSE(port->setLineSettings(settings));
  EXPECT_FALSE(port->setEventMask(kEvRxChar));
  EXPECT_FALSE(port->waitEvent(mask));
  EXPECT_EQ(mask, 0u);
  EXPECT_FALSE(port->queuedInput(count));
  EXPECT_EQ(port->read(buffer, 4, got), IoStatus::Failed);
  EXPECT_EQ(got, 0u);
  port->completeRead(got);
  EXPECT_EQ(port->write(buffer, 4), IoStatus::Failed);
  EXPECT_EQ(port->awaitWrite(std::chrono::milliseconds(0), got), IoStatus::Failed);
  EXPECT_FALSE(port->purge(0x000F));
  EXPECT_FALSE(port->raiseDtr());
  EXPECT_TRUE(port->isClosed());
}

TEST(PortLifetime, ThousandOpenCloseCyclesLeaveNoDescriptor) {
  PtyPair pty;
  const int before = fixtures::OpenDescriptorCount();
  for (int i = 0; i < 1000; ++i) {
    auto port = Open(pty);
    ASSERT_NE(port, nullptr) << "cycle " << i;
    LineSettings settings;
    ASSERT_TRUE(port->getLineSettings(settings));
    settings.baudRate = i % 2 == 0 ? 9600 : 250000;
    ASSERT_TRUE(port->setLineSettings(settings));
    ASSERT_TRUE(port->setEventMask(kEvRxChar));
    port->raiseDtr();  // refused by a pseudo-terminal; must not matter
    port->purge(0x000F);
    port->close();
  }
  EXPECT_EQ(fixtures::OpenDescriptorCount(), before);
}

}  // namespace
