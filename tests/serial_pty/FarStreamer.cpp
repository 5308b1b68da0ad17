/*
 * Runs a background thread that writes a byte stream to the far end of a pseudo-terminal in chunks
 * of up to 64 KiB, asking fill for each chunk's bytes by stream offset. When the far end takes
 * nothing more, the thread polls for write room together with an eventfd that stop() signals.
 * written_, finished_ and broken_ are atomics that other threads read while it runs.
 */
#include "FarStreamer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>
#include <vector>

#include "fixtures/PtyPair.h"

namespace serial_pty {

FarStreamer::FarStreamer(int farEnd, Fill fill, std::uint64_t budget)
    : farEnd_(farEnd), stopFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), fill_(std::move(fill)), budget_(budget) {
  if (stopFd_ < 0) throw std::runtime_error("eventfd failed");
  // The thread starts only after the eventfd check, so run never sees a bad stop descriptor.
  thread_ = std::thread([this] { run(); });
}

FarStreamer::~FarStreamer() {
  stop();
  ::close(stopFd_);
}

void FarStreamer::stop() {
  // The eventfd counter stays nonzero, so a stop that comes before the thread reaches poll is
  // still seen there.
  eventfd_write(stopFd_, 1);
  if (thread_.joinable()) thread_.join();
}

void FarStreamer::run() {
  constexpr std::size_t kChunk = 64 * 1024;
  std::vector<std::uint8_t> chunk(kChunk);
  std::uint64_t offset = 0;
  while (offset < budget_) {
    // The last chunk is what the budget leaves: a budget of 10 MiB + 17 ends with a 17-byte chunk.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, budget_ - offset));
    fill_(offset, chunk.data(), n);
    std::size_t done = 0;
    while (done < n) {
      const ssize_t r = ::write(farEnd_, chunk.data() + done, n - done);
      if (r > 0) {
        done += static_cast<std::size_t>(r);
        written_.store(offset + done);
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        broken_.store(true);
        return;
      }
      pollfd fds[2] = {{farEnd_, POLLOUT, 0}, {stopFd_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        broken_.store(true);
        return;
      }
      // The stop signal is checked before hangup, so a stop is never reported as broken.
      if (fds[1].revents != 0) return;
      // Without a device side the far end reports a hangup; it takes no more then.
      if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        broken_.store(true);
        return;
      }
    }
    offset += n;
  }
  finished_.store(true);
}

FarStreamer::Fill PatternFill() {
  return [](std::uint64_t start, std::uint8_t* out, std::size_t n) {
    const auto bytes = fixtures::TestPattern(n, static_cast<std::size_t>(start));
    std::copy(bytes.begin(), bytes.end(), out);
  };
}

}  // namespace serial_pty
