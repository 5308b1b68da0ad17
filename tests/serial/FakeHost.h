#pragma once
// The main window as the link sees it, for tests. Boxes record their text and then run the
// test's onBox hook, which stands for whatever the operator or the box's event loop does while
// the box is shown. Receive notifications queue up until the test handles them.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "FakeComm.h"
#include "platform/text/Convert.h"
#include "platform/text/Errors.h"
#include "serial/LinkHost.h"
#include "serial/SerialLink.h"

namespace serial_test {

enum class BoxKind { Notice, OwnedNotice, Message, ThreadNotice };

struct Box {
  BoxKind kind;
  std::string text;
  bool operator==(const Box&) const = default;
};

class FakeHost : public serial::LinkHost {
 public:
  explicit FakeHost(World& world) : world_(world) {}

  std::string portText = "ttyS0";
  std::string baudText = "9600";
  bool open = false;
  bool openButtonEnabled = true;
  int plotResets = 0;
  int autoStops = 0;
  std::string label = "0";
  std::vector<Box> boxes;
  std::function<void(const Box&)> onBox;
  std::vector<std::uint8_t> received;
  std::vector<std::int32_t> batches;
  int throwFromProcess = 0;

  std::string portBoxText() override { return portText; }
  std::int32_t baudRateFromBox() override { return platform::StrToInt(baudText); }
  bool portOpen() override { return open; }
  void setPortOpen(bool value) override {
    open = value;
    world_.log(std::string("portOpen ") + (value ? "1" : "0"));
  }
  void setOpenButtonEnabled(bool enabled) override {
    openButtonEnabled = enabled;
    world_.log(std::string("openButton ") + (enabled ? "1" : "0"));
  }
  void resetPlotSwitch() override { ++plotResets; }
  void stopAutoSend() override {
    ++autoStops;
    world_.log("autoStop");
  }
  void setTxCountText(std::string_view text) override {
    label = std::string(text);
    world_.log("label " + label);
  }
  void showNotice(std::string_view text) override { show(BoxKind::Notice, text); }
  void showOwnedNotice(std::string_view text) override { show(BoxKind::OwnedNotice, text); }
  void showMessage(std::string_view text) override { show(BoxKind::Message, text); }
  void processReceived(const std::uint8_t* bytes, std::int32_t count) override {
    world_.log("processed " + std::to_string(count));
    received.insert(received.end(), bytes, bytes + count);
    batches.push_back(count);
    if (throwFromProcess > 0) {
      --throwFromProcess;
      throw platform::AxisException("axis refused");
    }
  }

  bool postCommNotify() override {
    std::lock_guard lock(world_.mutex);
    if (refusePost) return false;
    ++queued_;
    ++posted_;
    if (queued_ > maxQueued_) maxQueued_ = queued_;
    world_.logLocked("posted");
    return true;
  }
  void noticeFromThread(std::string_view text) override {
    std::lock_guard lock(world_.mutex);
    threadNotices_.emplace_back(text);
    world_.logLocked("threadNotice " + std::string(text));
  }

  // Test side.
  void refusePosts() {
    std::lock_guard lock(world_.mutex);
    refusePost = true;
  }
  int queued() {
    std::lock_guard lock(world_.mutex);
    return queued_;
  }
  int posted() {
    std::lock_guard lock(world_.mutex);
    return posted_;
  }
  int maxQueued() {
    std::lock_guard lock(world_.mutex);
    return maxQueued_;
  }
  std::vector<std::string> threadNotices() {
    std::lock_guard lock(world_.mutex);
    return threadNotices_;
  }
  bool waitForNotification() {
    return world_.waitUntil([this] { return queued_ > 0; });
  }
  // Handles one queued notification, as the window thread's dispatch would.
  void handleOne(serial::SerialLink& link) {
    {
      std::lock_guard lock(world_.mutex);
      --queued_;
    }
    link.receive();
  }
  // Handles notifications until the comm-event thread waits for port events with nothing
  // queued for the window. False if that state does not come within the deadline.
  bool drain(serial::SerialLink& link, FakePort& port) {
    for (;;) {
      bool quiet = false;
      const bool settled = world_.waitUntil([&] {
        quiet = queued_ == 0 && port.waiting_ > 0 && !port.charEvent_;
        return quiet || queued_ > 0;
      });
      if (!settled) return false;
      if (quiet) return true;
      handleOne(link);
    }
  }

 private:
  void show(BoxKind kind, std::string_view text) {
    const Box box{kind, std::string(text)};
    boxes.push_back(box);
    world_.log("box " + box.text);
    if (onBox) onBox(box);
  }

  World& world_;
  bool refusePost = false;
  int queued_ = 0;
  int posted_ = 0;
  int maxQueued_ = 0;
  std::vector<std::string> threadNotices_;
};

}  // namespace serial_test
