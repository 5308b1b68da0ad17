#include "platform/serial/CustomRate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "platform/serial/RetryOnEintr.h"

namespace platform::detail {

namespace {

int Ioctl(int fd, unsigned long request, termios2* t) {
  return RetryOnEintr([&] { return ::ioctl(fd, request, t); });
}

}  // namespace

bool SetRateByNumber(int fd, std::uint32_t rate) {
  termios2 t{};
  if (Ioctl(fd, TCGETS2, &t) < 0) return false;
  // Input speed follows output speed: the input speed field set to the same explicit rate.
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ospeed = rate;
  t.c_ispeed = rate;
  return Ioctl(fd, TCSETS2, &t) == 0;
}

bool ReadOutputRate(int fd, std::uint32_t& rate) {
  termios2 t{};
  if (Ioctl(fd, TCGETS2, &t) < 0) return false;
  rate = t.c_ospeed;
  return true;
}

}  // namespace platform::detail
