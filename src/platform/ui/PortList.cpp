#include "platform/ui/PortList.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <utility>

namespace platform {

SysfsPortListSource::SysfsPortListSource(std::string sysRoot, std::string devRoot)
    : FSysRoot(std::move(sysRoot)), FDevRoot(std::move(devRoot)) {}

bool SysfsPortListSource::isAbsentUart(const std::string& name) const {
  // Serial-core ports publish their UART type; 0 is "unknown": no chip answers at that address.
  std::ifstream typeFile(FSysRoot + "/" + name + "/type");
  std::string type;
  if (typeFile && std::getline(typeFile, type)) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(type.c_str(), &end, 10);
    if (end != type.c_str() && errno == 0) return value == PORT_UNKNOWN;
  }
  // No readable type: ask the device itself. A port that cannot be opened is kept.
  const std::string path = FDevRoot + "/" + name;
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  serial_struct info{};
  const bool absent = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type == PORT_UNKNOWN;
  ::close(fd);
  return absent;
}

std::vector<PortEntry> SysfsPortListSource::entries() {
  std::vector<PortEntry> result;
  DIR* dir = ::opendir(FSysRoot.c_str());
  if (!dir) return result;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Virtual terminals and pseudo-terminals have no device link.
    struct stat st {};
    if (::stat((FSysRoot + "/" + name + "/device").c_str(), &st) != 0) continue;
    if (isAbsentUart(name)) continue;
    result.push_back({name, FDevRoot + "/" + name});
  }
  ::closedir(dir);
  return result;
}

std::unique_ptr<PortListSource> DefaultPortListSource() {
  return std::make_unique<SysfsPortListSource>();
}

void RaiseInvalidDataType(const std::string& valueName) {
  throw ERegistryException("Invalid data type for '" + valueName + "'");
}

}  // namespace platform
