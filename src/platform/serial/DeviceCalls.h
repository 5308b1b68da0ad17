#pragma once
// The calls through which the termios port sets the line, reads it back and sets the modem lines.
// The real calls are the default; a test puts its own in their place where a pseudo-terminal
// cannot show what a serial driver does (store only an approximation of a rate, take a
// modem-line call).

#include <termios.h>

#include <cstdint>

namespace platform {

class DeviceCalls {
 public:
  virtual ~DeviceCalls() = default;

  // tcgetattr, and tcsetattr with TCSANOW; false when the driver refuses.
  virtual bool getAttributes(int fd, termios& t);
  virtual bool setAttributes(int fd, const termios& t);
  // Sets input and output speed to rate by number (termios2); false when the driver refuses.
  virtual bool setRateByNumber(int fd, std::uint32_t rate);
  // The output speed in baud as the driver holds it (termios2); false when it cannot be read.
  virtual bool readOutputRate(int fd, std::uint32_t& rate);
  // A modem-line request (TIOCMBIS, TIOCMBIC) with its TIOCM_ bits; false when it fails.
  virtual bool modemLines(int fd, unsigned long request, int bits);
};

}  // namespace platform
