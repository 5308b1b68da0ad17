#pragma once
// Fixtures of the whole-console tests: a port list with no entries, and a watchdog for calls that
// must return. The application object and the box recorder are the window tests' own.

#include <QMessageBox>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/WindowTestSupport.h"
#include "platform/serial/PortList.h"

namespace e2e {

using ::BoxRecorder;

// The operator types the port's path; the list offers nothing.
class NoPorts : public platform::PortListSource {
 public:
  std::vector<platform::PortEntry> entries() override { return {}; }
};

// Ends the program with a message when disarm() does not come within the deadline: for calls on
// the window thread that must return, where a hang would otherwise stall the test run.
class Watchdog {
 public:
  Watchdog(std::string what, std::chrono::milliseconds deadline);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  void disarm();

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool disarmed_ = false;
  std::thread thread_;
};

}  // namespace e2e
