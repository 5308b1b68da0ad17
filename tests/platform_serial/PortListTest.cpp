// The port list from a fake sysfs tree, with a fake device folder that records every open.

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "fixtures/FileWatch.h"
#include "fixtures/TempDir.h"
#include "platform/serial/PortList.h"

namespace {

using platform::PortEntry;

std::vector<std::string> DirectoryOrder(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  while (const dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
  ::closedir(dir);
  return names;
}

// A sysfs tty folder and a device folder in which every tty has a node (a plain file).
struct FakeSystem {
  fixtures::TempDir root;
  const std::string sys = root / "sys";
  const std::string dev = root / "dev";
  const std::string hw = root / "hw";

  FakeSystem() {
    for (const std::string& dir : {sys, dev, hw}) ::mkdir(dir.c_str(), 0755);
  }

  // type: the text of the tty's type attribute; nullptr when it has none.
  void AddTty(const std::string& name, bool device, const char* type, bool node = true) {
    const std::string dir = sys + "/" + name;
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    if (device) {
      ASSERT_EQ(::symlink(hw.c_str(), (dir + "/device").c_str()), 0);
    }
    if (type) std::ofstream(dir + "/type") << type;
    if (node) std::ofstream(dev + "/" + name) << "";
  }
};

}  // namespace

TEST(SysfsPortList, ListsDevicesFromSysfsAloneInDirectoryOrder) {
  FakeSystem fake;
  struct Tty {
    const char* name;
    bool device;
    const char* type;  // nullptr: no type attribute
    bool listed;
    bool node = true;
  };
  const Tty ttys[] = {
      {"ttyS0", true, "4\n", true},             // on-board 16550A
      {"ttyS1", true, "0\n", false},            // placeholder: no UART at that address
      {"ttyAMA0", true, "32\n", true},          // SoC UART of the serial core
      {"ttyS2", true, "", true},                // an empty type attribute
      {"ttyS3", true, "x\n", true},             // a type that does not read as a number
      {"ttyUSB0", true, nullptr, true},         // USB-serial adapter: no type
      {"ttyACM0", true, nullptr, true},         // ACM modem: no type
      {"ttyUSB1", true, nullptr, true, false},  // no device node (yet): listed all the same
      {"tty1", false, nullptr, false},          // virtual console
      {"ptmx", false, nullptr, false},          // pseudo-terminal master
      {"console", false, nullptr, false},
  };
  for (const Tty& t : ttys) fake.AddTty(t.name, t.device, t.type, t.node);
  fixtures::FileWatch watch(fake.dev, IN_OPEN);
  ASSERT_TRUE(watch.ok());

  const std::vector<PortEntry> entries = platform::SysfsPortListSource(fake.sys, fake.dev).entries();

  // Opening a tty raises DTR and RTS: listing must not open a single device node.
  EXPECT_EQ(watch.names(), std::vector<std::string>{});
  std::vector<std::string> expected;
  for (const std::string& name : DirectoryOrder(fake.sys)) {
    for (const Tty& t : ttys) {
      if (name == t.name && t.listed) expected.push_back(name);
    }
  }
  std::vector<std::string> names, expectedData, data;
  for (const PortEntry& e : entries) {
    names.push_back(e.valueName);
    ASSERT_TRUE(e.data.has_value());
    data.push_back(*e.data);
  }
  for (const std::string& n : expected) expectedData.push_back(fake.dev + "/" + n);
  EXPECT_EQ(names, expected);
  EXPECT_EQ(data, expectedData);
}

TEST(SysfsPortList, MissingRootGivesNoPorts) {
  platform::SysfsPortListSource source("/nonexistent/sys/class/tty", "/dev");
  EXPECT_TRUE(source.entries().empty());
}

TEST(SysfsPortList, RealListNamesDeviceNodes) {
  for (const PortEntry& e : platform::DefaultPortListSource()->entries()) {
    ASSERT_TRUE(e.data.has_value());
    EXPECT_EQ(*e.data, "/dev/" + e.valueName);
  }
}
