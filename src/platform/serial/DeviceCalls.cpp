/*
 * Forwards each device call to tcgetattr, tcsetattr, ioctl or the termios2 helpers. The tcsetattr
 * and modem-line calls are repeated when a signal interrupts them; tcgetattr is not.
 */
#include "platform/serial/DeviceCalls.h"

#include <sys/ioctl.h>

#include "platform/serial/CustomRate.h"
#include "platform/serial/RetryOnEintr.h"

namespace platform {

bool DeviceCalls::getAttributes(int fd, termios& t) { return ::tcgetattr(fd, &t) == 0; }

bool DeviceCalls::setAttributes(int fd, const termios& t) {
  return RetryOnEintr([&] { return ::tcsetattr(fd, TCSANOW, &t); }) == 0;
}

bool DeviceCalls::setRateByNumber(int fd, std::uint32_t rate) { return detail::SetRateByNumber(fd, rate); }

bool DeviceCalls::readOutputRate(int fd, std::uint32_t& rate) { return detail::ReadOutputRate(fd, rate); }

// bits is the by-value parameter, whose address ioctl reads because TIOCMBIS and TIOCMBIC take a
// pointer to int.
bool DeviceCalls::modemLines(int fd, unsigned long request, int bits) {
  return RetryOnEintr([&] { return ::ioctl(fd, request, &bits); }) == 0;
}

}  // namespace platform
