#pragma once
// The serial device on termios: opening a terminal device for exclusive use.

#include <memory>
#include <string>

#include "platform/serial/CommApi.h"

namespace platform {

// Opens the terminal device at path for exclusive use (flock and TIOCEXCL), non-blocking.
// nullptr when path is no terminal device, is held by another user, or cannot be opened.
std::shared_ptr<SerialPort> OpenTermiosPort(const std::string& path);

}  // namespace platform
