/*
 * Maps port-box text to a device path: absolute paths pass unchanged, e.g. ttyUSB0 becomes
 * /dev/ttyUSB0.
 */
#include "platform/serial/DeviceName.h"

namespace platform {

std::string DeviceNameFor(std::string_view boxText) {
  if (!boxText.empty() && boxText.front() == '/') return std::string(boxText);
  std::string name = "/dev/";
  name.append(boxText);
  return name;
}

}  // namespace platform
