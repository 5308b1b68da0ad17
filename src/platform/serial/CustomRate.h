#pragma once
// Baud rates through the kernel's termios2 interface, which takes any rate (BOTHER). Kept in a
// translation unit of its own because the kernel's termios header clashes with the C library's.

#include <cstdint>

namespace platform::detail {

// Sets input and output speed of the terminal on fd to rate; false when the driver refuses.
bool SetRateByNumber(int fd, std::uint32_t rate);

// The output speed in baud as the driver holds it; false when it cannot be read.
bool ReadOutputRate(int fd, std::uint32_t& rate);

}  // namespace platform::detail
