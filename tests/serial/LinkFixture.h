#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeComm.h"
#include "FakeHost.h"
#include "serial/SerialLink.h"

namespace serial_test {

// The send path's stall rule with its real limit, measured on the fake system's clock.
inline serial::WriteStallRule FakeClockStallRule(World& world) {
  return {serial::kWriteStallLimit, [&world] { return world.now(); }};
}

class LinkTest : public testing::Test {
 protected:
  // Declared in this order so that the link, and with it its thread, goes first.
  FakeComm comm;
  FakeHost host{comm.world};
  std::unique_ptr<serial::SerialLink> link = std::make_unique<serial::SerialLink>(
      comm, host, serial::SerialLink::DeviceNameFn{}, FakeClockStallRule(comm.world));

  // Opens the port and waits until the comm-event thread waits for port events.
  std::shared_ptr<FakePort> openLink() {
    link->open();
    auto port = comm.lastPort();
    EXPECT_TRUE(host.open);
    EXPECT_NE(port, nullptr);
    if (port) {
      EXPECT_TRUE(comm.world.waitUntil([&] { return port->waitingForEvent() > 0; }));
    }
    return port;
  }

  // Every handle the link was given was closed exactly once, by the window thread or not at
  // all again, and the comm-event threads have ended.
  void expectAllReleasedOnce() {
    for (std::size_t i = 0; i < comm.portCount(); ++i) {
      EXPECT_EQ(comm.port(i)->closeCount(), 1) << "port " << i;
      EXPECT_EQ(comm.port(i)->windowUsesAfterClose(), 0) << "port " << i;
    }
    for (std::size_t i = 0; i < comm.eventCount(); ++i) {
      EXPECT_EQ(comm.event(i)->closeCount(), 1) << "event " << i;
      EXPECT_EQ(comm.event(i)->windowUsesAfterClose(), 0) << "event " << i;
    }
    EXPECT_TRUE(comm.allThreadsEnded());
  }

  void expectClosedState() {
    EXPECT_FALSE(host.open);
    EXPECT_TRUE(host.openButtonEnabled);
    EXPECT_FALSE(link->portHandleOpen());
  }

  static std::vector<std::uint8_t> bytesUpTo(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
    return bytes;
  }

  int logIndex(const std::string& text, int from = 0) { return comm.world.find(text, from); }
};

}  // namespace serial_test
