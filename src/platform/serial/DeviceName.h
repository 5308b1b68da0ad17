#pragma once
// The device path that a port name from the port box stands for.

#include <string>
#include <string_view>

namespace platform {

// The text itself when it starts with "/", otherwise "/dev/" + the text; not trimmed, case kept.
// An empty text gives "/dev/", which is no terminal and fails to open.
std::string DeviceNameFor(std::string_view boxText);

}  // namespace platform
