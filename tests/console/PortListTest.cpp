/*
 * Checks SysfsPortListSource, which lists serial ports from a sysfs-like class folder. A fake tree
 * built in a temporary folder decides, entry by entry, which names are listed, and each listed
 * entry must carry its path under the given device folder. Two more tests cover a missing root and
 * the host's real list.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <fstream>

#include "platform/ui/PortList.h"

namespace {

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Returns names in the order readdir gives them, "." and ".." included, so the expected list
// follows the file system's order rather than the table's.
std::vector<std::string> DirectoryOrder(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  while (const dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
  ::closedir(dir);
  return names;
}

}  // namespace

TEST(SysfsPortList, ListsDevicesWithHardwareInDirectoryOrder) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const std::string sys = tmp.filePath("sys").toStdString();
  const std::string dev = tmp.filePath("dev").toStdString();
  const std::string hw = tmp.filePath("hw").toStdString();
  ASSERT_EQ(::mkdir(sys.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dev.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(hw.c_str(), 0755), 0);
  struct Tty {
    const char* name;
    bool device;
    const char* type;  // nullptr: no type attribute
    bool listed;
  };
  // Only entries with a device link count. With a link, a type of "0" drops the entry, while a
  // missing type keeps it whether or not a node exists under dev.
  const Tty ttys[] = {
      {"ttyS0", true, "4\n", true},      // a 16550A
      {"ttyS1", true, "0\n", false},     // placeholder without a UART
      {"tty1", false, nullptr, false},   // virtual terminal
      {"ttyUSB0", true, nullptr, true},  // no type, device node missing: kept
      {"ttyACM0", true, nullptr, true},  // no type, not a tty: kept
      {"ptmx", false, nullptr, false},
  };
  for (const Tty& t : ttys) {
    const std::string dir = sys + "/" + t.name;
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    if (t.device) {
      ASSERT_EQ(::symlink(hw.c_str(), (dir + "/device").c_str()), 0);
    }
    if (t.type) WriteFile(dir + "/type", t.type);
  }
  // A plain file, not a character device, so the listing cannot depend on what the node is;
  // ttyUSB0 gets no node at all.
  WriteFile(dev + "/ttyACM0", "");

  platform::SysfsPortListSource source(sys, dev);
  std::vector<std::string> expected;
  // The dot entries match no table name, so they never reach the expected list.
  for (const std::string& name : DirectoryOrder(sys)) {
    for (const Tty& t : ttys) {
      if (name == t.name && t.listed) expected.push_back(name);
    }
  }
  std::vector<std::string> names, data;
  for (const platform::PortEntry& e : source.entries()) {
    names.push_back(e.valueName);
    ASSERT_TRUE(e.data.has_value());
    data.push_back(*e.data);
  }
  EXPECT_EQ(names, expected);
  std::vector<std::string> expectedData;
  // Each listed name maps to dev/name, even ttyUSB0, whose node was never created.
  for (const std::string& n : expected) expectedData.push_back(dev + "/" + n);
  EXPECT_EQ(data, expectedData);
}

TEST(SysfsPortList, MissingRootGivesNoPorts) {
  platform::SysfsPortListSource source("/nonexistent/sys/class/tty", "/dev");
  // An unreadable root must give an empty list; a throw would fail the test.
  EXPECT_TRUE(source.entries().empty());
}

TEST(SysfsPortList, RealListNamesDeviceNodes) {
  // Passes without checking anything on a host with no serial ports; otherwise every entry must
  // point into /dev under its own name.
  for (const platform::PortEntry& e : platform::DefaultPortListSource()->entries()) {
    ASSERT_TRUE(e.data.has_value());
    EXPECT_EQ(*e.data, "/dev/" + e.valueName);
  }
}
