#include "platform/serial/PortList.h"

#include <dirent.h>
#include <linux/serial.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <utility>

namespace platform {

SysfsPortListSource::SysfsPortListSource(std::string sysRoot, std::string devRoot)
    : sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)) {}

bool SysfsPortListSource::isAbsentUart(const std::string& name) const {
  // Ports of the serial core (on-board 8250s, SoC UARTs such as ttyAMA) publish their UART type;
  // 0 is "unknown": no chip answers at that address. USB-serial and ACM adapters publish none,
  // and a device behind them is always present.
  std::ifstream typeFile(sysRoot_ + "/" + name + "/type");
  std::string type;
  if (!typeFile || !std::getline(typeFile, type)) return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(type.c_str(), &end, 10);
  return end != type.c_str() && errno == 0 && value == PORT_UNKNOWN;
}

std::vector<PortEntry> SysfsPortListSource::entries() {
  std::vector<PortEntry> result;
  DIR* dir = ::opendir(sysRoot_.c_str());
  if (!dir) return result;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Virtual terminals and pseudo-terminals have no device link.
    struct stat st {};
    if (::stat((sysRoot_ + "/" + name + "/device").c_str(), &st) != 0) continue;
    if (isAbsentUart(name)) continue;
    result.push_back({name, devRoot_ + "/" + name});
  }
  ::closedir(dir);
  return result;
}

std::unique_ptr<PortListSource> DefaultPortListSource() { return std::make_unique<SysfsPortListSource>(); }

}  // namespace platform
