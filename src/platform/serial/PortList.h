#pragma once
// The list of serial ports that the window offers: named entries whose data are the port names,
// in the system's order. The real source lists the kernel's serial devices; tests inject their own.
// No Qt here.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/Errors.h"

namespace platform {

struct PortEntry {
  std::string valueName;
  std::optional<std::string> data;  // nullopt: the data are not text and cannot be read
};

class PortListSource {
 public:
  virtual ~PortListSource() = default;
  // Every entry, in the source's own order; no sorting, no duplicates removed.
  virtual std::vector<PortEntry> entries() = 0;
};

// The serial devices under sysRoot (normally /sys/class/tty) that have a device behind them, as
// devRoot + "/" + name, in directory order. Placeholder UARTs that the kernel knows to be absent
// (port type unknown) are left out. The entry's name is the device's name.
// Decided from sysfs alone: no device is opened, because opening a tty raises DTR and RTS, and
// many boards reset on DTR.
class SysfsPortListSource : public PortListSource {
 public:
  explicit SysfsPortListSource(std::string sysRoot = "/sys/class/tty", std::string devRoot = "/dev");
  std::vector<PortEntry> entries() override;

 private:
  bool isAbsentUart(const std::string& name) const;

  std::string sysRoot_;
  std::string devRoot_;
};

// The system's own list (SysfsPortListSource on the real folders).
std::unique_ptr<PortListSource> DefaultPortListSource();

// The error of an entry whose data cannot be read: "Invalid data type for '<name>'".
[[noreturn]] inline void RaiseInvalidDataType(const std::string& valueName) {
  throw ERegistryException("Invalid data type for '" + valueName + "'");
}

}  // namespace platform
