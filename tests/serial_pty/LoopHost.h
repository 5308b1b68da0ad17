#pragma once
// The main window as the serial link sees it, without Qt, for runs over real devices. The
// comm-event thread's posts go into a queue; the thread that owns the link plays the window
// thread and serves that queue with serveUntil / serveQueued, each served post being one call of
// SerialLink::receive. Boxes are recorded and then run the onBox hook, which stands for
// whatever happens while the box is shown.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/Convert.h"
#include "serial/LinkHost.h"
#include "serial/SerialLink.h"

namespace serial_pty {

class LoopHost : public serial::LinkHost {
 public:
  using Receiver = std::function<void(const std::uint8_t*, std::int32_t)>;

  // Window-thread state, read and written by the test directly.
  std::string portText;
  std::string baudText = "115200";
  bool open = false;
  bool openButtonEnabled = true;
  std::string txLabel = "0";
  int autoSendStops = 0;
  std::vector<std::string> boxes;
  std::function<void(std::string_view)> onBox;
  // Runs for every batch after the counts below are updated.
  Receiver onReceive;
  std::int64_t receivedBytes = 0;
  std::int64_t batches = 0;
  std::int32_t largestBatch = 0;

  std::string portBoxText() override { return portText; }
  std::int32_t baudRateFromBox() override { return platform::StrToInt(baudText); }
  bool portOpen() override { return open; }
  void setPortOpen(bool value) override { open = value; }
  void setOpenButtonEnabled(bool enabled) override { openButtonEnabled = enabled; }
  void resetPlotSwitch() override {}
  void stopAutoSend() override { ++autoSendStops; }
  void setTxCountText(std::string_view text) override { txLabel = std::string(text); }
  void showNotice(std::string_view text) override { show(text); }
  void showOwnedNotice(std::string_view text) override { show(text); }
  void showMessage(std::string_view text) override { show(text); }

  void processReceived(const std::uint8_t* bytes, std::int32_t count) override {
    receivedBytes += count;
    ++batches;
    if (count > largestBatch) largestBatch = count;
    if (onReceive) onReceive(bytes, count);
  }

  // Comm-event thread.
  bool postCommNotify() override {
    {
      std::lock_guard lock(mutex_);
      ++queued_;
      ++posted_;
      if (queued_ > maxQueued_) maxQueued_ = queued_;
    }
    changed_.notify_all();
    return true;
  }
  void noticeFromThread(std::string_view text) override {
    {
      std::lock_guard lock(mutex_);
      threadNotices_.emplace_back(text);
    }
    changed_.notify_all();
  }

  // Window thread: serves posts until done() holds, and false when the deadline passes first.
  // done() is checked after every served post, so it must depend on window-thread state only.
  bool serveUntil(serial::SerialLink& link, const std::function<bool()>& done,
                  std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      if (done()) return true;
      {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, end, [this] { return queued_ > 0; })) return done();
        --queued_;
      }
      link.receive();
    }
  }

  // Window thread: serves every post queued now, waiting for none; returns how many.
  int serveQueued(serial::SerialLink& link) {
    int served = 0;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (queued_ == 0) return served;
        --queued_;
      }
      link.receive();
      ++served;
    }
  }

  // Waits until a post is queued, without serving it.
  bool waitForPost(std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, deadline, [this] { return queued_ > 0; });
  }

  int queued() const {
    std::lock_guard lock(mutex_);
    return queued_;
  }
  std::int64_t posted() const {
    std::lock_guard lock(mutex_);
    return posted_;
  }
  int maxQueued() const {
    std::lock_guard lock(mutex_);
    return maxQueued_;
  }
  std::vector<std::string> threadNotices() const {
    std::lock_guard lock(mutex_);
    return threadNotices_;
  }

 private:
  void show(std::string_view text) {
    boxes.emplace_back(text);
    if (onBox) onBox(text);
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int queued_ = 0;
  std::int64_t posted_ = 0;
  int maxQueued_ = 0;
  std::vector<std::string> threadNotices_;
};

}  // namespace serial_pty
