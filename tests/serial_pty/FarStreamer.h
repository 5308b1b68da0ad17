#pragma once
// The far end of a pseudo-terminal sending without pause: a thread that writes a byte stream to
// the far end's descriptor as fast as the device side drains it, until a byte budget is spent,
// stop() is called, or the device side goes away.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <thread>

namespace serial_pty {

class FarStreamer {
 public:
  // Fills out with the n stream bytes that start at stream offset start.
  using Fill = std::function<void(std::uint64_t start, std::uint8_t* out, std::size_t n)>;
  static constexpr std::uint64_t kEndless = std::numeric_limits<std::uint64_t>::max();

  // farEnd must stay open until the streamer is stopped. Throws std::runtime_error when the
  // stop signal cannot be made.
  FarStreamer(int farEnd, Fill fill, std::uint64_t budget = kEndless);
  ~FarStreamer();
  FarStreamer(const FarStreamer&) = delete;
  FarStreamer& operator=(const FarStreamer&) = delete;

  // Ends the stream and waits for the thread. Idempotent.
  void stop();

  std::uint64_t written() const { return written_.load(); }
  // True once the whole budget has been written.
  bool finished() const { return finished_.load(); }
  // True when the far end refused a write or the device side went away before the end.
  bool broken() const { return broken_.load(); }

 private:
  void run();

  int farEnd_;
  int stopFd_;
  Fill fill_;
  std::uint64_t budget_;
  std::atomic<std::uint64_t> written_{0};
  std::atomic<bool> finished_{false};
  std::atomic<bool> broken_{false};
  std::thread thread_;
};

// A fill for fixtures::TestPattern.
FarStreamer::Fill PatternFill();

}  // namespace serial_pty
