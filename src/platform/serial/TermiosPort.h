#pragma once
// The serial device on termios: opening a terminal device for exclusive use.

#include <memory>
#include <string>

#include "platform/serial/CommApi.h"
#include "platform/serial/DeviceCalls.h"

namespace platform {

// Opens the terminal device at path for exclusive use, non-blocking: flock, TIOCEXCL and the lock
// file LCK..NAME in lockFolder (LockFile.h), which is removed when the port is released. nullptr
// when path is no terminal device, is held by another user, or cannot be opened. A lock folder
// that is missing or cannot be written does not refuse the port.
std::shared_ptr<SerialPort> OpenTermiosPort(const std::string& path, const std::string& lockFolder);
// The same with calls of the caller's own for the line settings and the modem lines.
std::shared_ptr<SerialPort> OpenTermiosPort(const std::string& path, const std::string& lockFolder,
                                            std::shared_ptr<DeviceCalls> calls);
// The same with the system's lock folder.
std::shared_ptr<SerialPort> OpenTermiosPort(const std::string& path);

}  // namespace platform
