// Opening and closing the serial link on real pseudo-terminals: what opens, what is refused,
// exclusive use, and that open/close cycles leave no descriptor or thread behind.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Station.h"
#include "fixtures/ProcessCounts.h"
#include "fixtures/PtyPair.h"
#include "serial/LinkTexts.h"

namespace serial_pty {
namespace {

using fixtures::OpenDescriptorCount;
using fixtures::PtyPair;
using fixtures::TestPattern;

const std::vector<std::string> kOpenFailed = {std::string(serial::kTextOpenFailed)};

// A regular file that exists for the test's duration.
class TempFile {
 public:
  TempFile() {
    char name[] = "/tmp/serial-pty-test-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) {
      ::close(fd);
      path_ = name;
    }
  }
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void ExpectOpen(const Station& s) {
  EXPECT_TRUE(s.host.open);
  EXPECT_FALSE(s.host.openButtonEnabled);
  EXPECT_TRUE(s.link.portHandleOpen());
}

void ExpectClosed(const Station& s) {
  EXPECT_FALSE(s.host.open);
  EXPECT_TRUE(s.host.openButtonEnabled);
  EXPECT_FALSE(s.link.portHandleOpen());
}

TEST(PtyOpen, OpensTerminalsAndRefusesEverythingElseWithoutLeaks) {
  PtyPair pty;
  TempFile file;
  ASSERT_FALSE(file.path().empty());
  ASSERT_EQ(pty.devicePath().rfind("/dev/", 0), 0u);
  struct Row {
    const char* name;
    std::string portText;
    bool opens;
  };
  const std::vector<Row> rows = {
      {"device path", pty.devicePath(), true},
      {"name under /dev", pty.devicePath().substr(5), true},
      {"regular file", file.path(), false},
      {"empty port box", "", false},
      {"directory", "/tmp", false},
      {"no such device", "/dev/no-such-serial-device", false},
      {"name with a trailing blank", pty.devicePath() + " ", false},
  };
  const int threads = BaselineThreadCount();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const int descriptors = OpenDescriptorCount();
    {
      Station s(row.portText);
      s.link.open();
      if (row.opens) {
        ExpectOpen(s);
        EXPECT_TRUE(s.host.boxes.empty());
        // The line works: bytes from the far end arrive.
        ASSERT_TRUE(pty.writeFar({0x5A, 0x00, 0xFF}));
        std::vector<std::uint8_t> got;
        s.host.onReceive = RecordInto(got);
        ASSERT_TRUE(s.receiveAtLeast(3));
        EXPECT_EQ(got, (std::vector<std::uint8_t>{0x5A, 0x00, 0xFF}));
        s.close();
      } else {
        EXPECT_EQ(s.host.boxes, kOpenFailed);
      }
      ExpectClosed(s);
      EXPECT_TRUE(ThreadsBackTo(threads));
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
  }
}

TEST(PtyOpen, ASecondLinkCannotOpenTheDeviceUntilTheFirstClosesIt) {
  PtyPair pty;
  Station first(pty.devicePath());
  Station second(pty.devicePath());

  first.link.open();
  ExpectOpen(first);
  second.link.open();
  EXPECT_EQ(second.host.boxes, kOpenFailed);
  ExpectClosed(second);

  // The refused attempt did not disturb the holder.
  ASSERT_TRUE(pty.writeFar({1, 2, 3}));
  ASSERT_TRUE(first.receiveAtLeast(3));

  first.close();
  ExpectClosed(first);
  second.link.open();
  ExpectOpen(second);
  EXPECT_EQ(second.host.boxes, kOpenFailed);  // no further box
  ASSERT_TRUE(pty.writeFar({4, 5}));
  ASSERT_TRUE(second.receiveAtLeast(2));

  // And now the first is the one refused.
  first.link.open();
  EXPECT_EQ(first.host.boxes, kOpenFailed);
  ExpectClosed(first);
  second.close();
  ExpectClosed(second);
}

TEST(PtyOpen, ThousandOpenCloseCyclesLeaveNoDescriptorOrThread) {
  PtyPair pty;
  Station s(pty.devicePath());
  const int descriptors = OpenDescriptorCount();
  const int threads = BaselineThreadCount();
  std::vector<std::uint8_t> got;
  s.host.onReceive = RecordInto(got);
  for (int cycle = 0; cycle < 1000; ++cycle) {
    s.link.open();
    ASSERT_TRUE(s.host.open) << "cycle " << cycle;
    if (cycle % 50 == 0) {
      // Now and then traffic, so that cycles also close a thread that has posted.
      const auto bytes = TestPattern(1 + cycle / 50, static_cast<std::size_t>(cycle));
      got.clear();
      ASSERT_TRUE(pty.writeFar(bytes));
      ASSERT_TRUE(s.host.serveUntil(s.link, [&] { return got.size() >= bytes.size(); })) << "cycle " << cycle;
      EXPECT_EQ(got, bytes) << "cycle " << cycle;
    }
    s.close();
    ASSERT_FALSE(s.host.open) << "cycle " << cycle;
  }
  // A post left over from the last traffic finds the link closed.
  const auto received = s.host.receivedBytes;
  s.host.serveQueued(s.link);
  EXPECT_EQ(s.host.receivedBytes, received);
  EXPECT_TRUE(s.host.boxes.empty());
  EXPECT_TRUE(ThreadsBackTo(threads));
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
}

}  // namespace
}  // namespace serial_pty
