#pragma once
// The real operating-system services behind CommApi.h: termios devices, events on a mutex and a
// condition variable, std::thread.

#include <functional>
#include <memory>
#include <string>

#include "platform/serial/CommApi.h"

namespace platform {

class SystemComm final : public CommSystem {
 public:
  // Ports opened here keep their lock files in lockFolder (SystemLockFolder() for the system's).
  explicit SystemComm(std::string lockFolder);

  std::shared_ptr<Event> createEvent(bool initiallySignalled) override;
  std::shared_ptr<SerialPort> openPort(const std::string& deviceName) override;
  std::unique_ptr<Thread> startThread(std::function<void()> body) override;

 private:
  std::string lockFolder_;
};

}  // namespace platform
