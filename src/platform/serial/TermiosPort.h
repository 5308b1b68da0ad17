#pragma once
// The serial device on termios: opening a terminal device for exclusive use.

#include <memory>
#include <string>

#include "platform/serial/CommApi.h"
#include "platform/serial/DeviceCalls.h"

namespace platform {

// Opens the terminal device at path for exclusive use, non-blocking: the lock file LCK..NAME in
// lockFolder (LockFile.h), looked at before the device is opened and removed when the port is
// released, then flock and TIOCEXCL. nullptr when path is no terminal device, when a live process
// holds its lock file or the lock file cannot be read (the device is then not opened at all), when
// another holder has it locked with flock or set its exclusive flag, or when it cannot be opened.
// A lock folder that is missing or cannot be written does not refuse the port.
std::shared_ptr<SerialPort> OpenTermiosPort(const std::string& path, const std::string& lockFolder);
// The same with calls of the caller's own for the line settings and the modem lines.
std::shared_ptr<SerialPort> OpenTermiosPort(const std::string& path, const std::string& lockFolder,
                                            std::shared_ptr<DeviceCalls> calls);

}  // namespace platform
