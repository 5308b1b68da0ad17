#pragma once
// The serial device on termios: opening a terminal device for exclusive use.

#include <memory>
#include <string>

#include "platform/serial/CommApi.h"

namespace platform {

// Opens the terminal device at path for exclusive use, non-blocking: flock, TIOCEXCL and the lock
// file LCK..NAME in lockFolder (LockFile.h), which is removed when the port is released. nullptr
// when path is no terminal device, is held by another user, or cannot be opened. A lock folder
// that is missing or cannot be written does not refuse the port.
std::shared_ptr<SerialPort> OpenTermiosPort(const std::string& path, const std::string& lockFolder);
// The same with the system's lock folder.
std::shared_ptr<SerialPort> OpenTermiosPort(const std::string& path);

}  // namespace platform
