#pragma once
// Fixtures of the whole-console tests: the application object, a recorder that sees and answers
// every box, a port list with no entries, and a watchdog for calls that must return.

#include <QMessageBox>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Boxes.h"
#include "platform/ui/PortList.h"

namespace e2e {

// Records every box shown while it lives and closes each with OK as soon as it is on screen.
class BoxRecorder {
 public:
  BoxRecorder();
  ~BoxRecorder();
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;

  std::vector<platform::ui::BoxInfo> shown;

  std::size_t count(const QString& text) const;

 private:
  platform::ui::BoxHook FPrevious;
};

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
  std::string FWhat;
  std::mutex FMutex;
  std::condition_variable FDone;
  bool FDisarmed = false;
  std::thread FThread;
};

}  // namespace e2e
