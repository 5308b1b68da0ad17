#pragma once
// One serial link on the real termios services with its loop host, as the console holds it:
// port names go through the console's device naming.

#include <cstdint>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LoopHost.h"
#include "fixtures/MustReturn.h"
#include "fixtures/ProcessCounts.h"
#include "fixtures/PtyPair.h"
#include "fixtures/TestLockFolder.h"
#include "platform/serial/CommApi.h"
#include "platform/serial/DeviceName.h"
#include "serial/SerialLink.h"

namespace serial_pty {

struct Station {
  explicit Station(std::string portText = {}, serial::WriteStallRule stall = {})
      : link(fixtures::TestComm(), host, platform::DeviceNameFor, std::move(stall)) {
    host.portText = std::move(portText);
  }
  // A link left open is closed here, within a limit, so that the link's own end finds no thread.
  ~Station() { close(); }
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // The host goes last: the link's thread may still call it while the link stops.
  LoopHost host;
  serial::SerialLink link;

  // The close button. The close ends the comm-event thread and waits for it: a close that does not
  // wake the thread fails the test within the limit instead of hanging it.
  void close(const char* what = "the link's close") {
    fixtures::MustReturnWithin(std::chrono::seconds(30), what, [&] { link.close(); });
  }

  // Serves posts until at least n bytes in all have been received.
  bool receiveAtLeast(std::int64_t n, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    return host.serveUntil(
        link, [&] { return host.receivedBytes >= n; }, deadline);
  }
};

// The process's threads other than link threads, for comparing after a close. Read while a
// helper thread runs, so that a thread that a runtime starts along with the first new thread
// (ThreadSanitizer's) is counted already.
inline int BaselineThreadCount() {
  std::promise<void> release;
  std::promise<void> started;
  std::thread helper([&] {
    started.set_value();
    release.get_future().wait();
  });
  started.get_future().wait();
  const int count = fixtures::ThreadCount() - 1;
  release.set_value();
  helper.join();
  return count;
}

// Waits until the process has as many threads as given: a joined thread can linger in the
// process's task list for a moment.
inline bool ThreadsBackTo(int count) {
  return fixtures::WaitUntil([count] { return fixtures::ThreadCount() == count; });
}

// The command text that stands for bytes: two hex digits and a blank for each.
inline std::string CommandText(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (const auto b : bytes) {
    char pair[4];
    std::snprintf(pair, sizeof pair, "%02X ", b);
    text += pair;
  }
  return text;
}

// Records every received byte.
inline LoopHost::Receiver RecordInto(std::vector<std::uint8_t>& bytes) {
  return [&bytes](const std::uint8_t* p, std::int32_t n) { bytes.insert(bytes.end(), p, p + n); };
}

}  // namespace serial_pty
