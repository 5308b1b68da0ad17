// The serial device's receive path through a pseudo-terminal, read as the link reads it:
// waitEvent, then queuedInput, then one read of at most 10,241 bytes.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "fixtures/ConfiguredPort.h"
#include "fixtures/PtyPair.h"
#include "platform/serial/CommApi.h"

namespace {

using Clock = std::chrono::steady_clock;
using fixtures::OpenConfigured;
using platform::IoStatus;
using platform::kEvRxChar;
using platform::SerialPort;

// Caps each read. With the 16,384-byte writer chunk, it sets how far past the pattern position a
// single slice can reach.
constexpr std::uint32_t kReadBuffer = 10241;
// The test pattern repeats after 64,256 bytes, so one copy checks any stretch of it.
constexpr std::size_t kPatternPeriod = 251 * 256;

void BM_DeviceReceiveStream(benchmark::State& state) {
  fixtures::PtyPair pty;
  auto port = OpenConfigured(pty);
  if (port == nullptr) {
    state.SkipWithError("cannot open the pseudo-terminal");
    return;
  }
  // Two periods are kept so that any slice starting inside the first period stays inside the
  // vector. That holds for a writer chunk of 16,384 bytes and for a read of up to 10,241 bytes.
  const auto pattern = fixtures::TestPattern(2 * kPatternPeriod);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const int far = pty.farEnd();
    std::size_t at = 0;
    const std::size_t chunk = 16384;
    while (!stop.load(std::memory_order_relaxed)) {
      // A write may be partial. Advancing by what was actually written, modulo the period, makes
      // the next write continue the pattern with no gap.
      const ssize_t r = ::write(far, pattern.data() + at, chunk);
      if (r > 0) {
        at = (at + static_cast<std::size_t>(r)) % kPatternPeriod;
        continue;
      }
      // Only errors other than EAGAIN and EINTR stop the writer. On those two, or when nothing was
      // written, it waits up to 100 ms for room at the far end.
      if (r < 0 && errno != EAGAIN && errno != EINTR) break;
      pollfd p{far, POLLOUT, 0};
      ::poll(&p, 1, 100);
    }
  });

  std::vector<std::uint8_t> buffer(kReadBuffer);
  std::size_t at = 0;  // position in the pattern of the next byte expected
  std::uint64_t total = 0;
  bool intact = true;
  // A pass ends after at least 1 MiB, so it may overshoot by up to one read.
  const std::uint64_t perIteration = 1 << 20;
  for (auto _ : state) {
    std::uint64_t got = 0;
    while (got < perIteration) {
      std::uint32_t mask = 0;
      if (!port->waitEvent(mask)) {
        intact = false;
        break;
      }
      std::uint32_t queued = 0;
      // Events without received characters, and an empty input queue, go back to waiting without a
      // read.
      if ((mask & kEvRxChar) == 0 || !port->queuedInput(queued) || queued == 0) continue;
      std::uint32_t n = 0;
      if (port->read(buffer.data(), std::min(queued, kReadBuffer), n) != IoStatus::Done) {
        intact = false;
        break;
      }
      // A mismatch is recorded but the bytes still count. The pass finishes its 1 MiB and then the
      // outer loop stops.
      if (std::memcmp(buffer.data(), pattern.data() + at, n) != 0) intact = false;
      at = (at + n) % kPatternPeriod;
      got += n;
    }
    total += got;
    if (!intact) break;
  }
  stop = true;  // the writer sees it within its poll's 100 ms
  writer.join();
  if (!intact) state.SkipWithError("bytes lost, doubled or reordered");
  state.SetBytesProcessed(static_cast<std::int64_t>(total));
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(total) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DeviceReceiveStream)->UseRealTime()->Unit(benchmark::kMillisecond);

// From the far end's write of one byte to the reader holding it.
void BM_DeviceReceiveLatency(benchmark::State& state) {
  fixtures::PtyPair pty;
  auto port = OpenConfigured(pty);
  if (port == nullptr) {
    state.SkipWithError("cannot open the pseudo-terminal");
    return;
  }
  // Clock tick counts are stored rather than time points so the two threads can share the value as
  // a plain atomic integer.
  std::atomic<std::int64_t> sentAt{0};
  std::atomic<std::uint64_t> received{0};
  std::vector<double> latencies;
  latencies.reserve(1 << 20);
  std::thread reader([&] {
    std::vector<std::uint8_t> buffer(kReadBuffer);
    for (;;) {
      std::uint32_t mask = 0;
      if (!port->waitEvent(mask)) break;
      std::uint32_t queued = 0;
      if ((mask & kEvRxChar) == 0 || !port->queuedInput(queued) || queued == 0) continue;
      std::uint32_t n = 0;
      if (port->read(buffer.data(), std::min(queued, kReadBuffer), n) != IoStatus::Done) break;
      if (n == 0) continue;
      const auto now = Clock::now().time_since_epoch().count();
      latencies.push_back(static_cast<double>(now - sentAt.load()) / 1e3);  // µs
      // Adding the byte count and notifying wakes the benchmark thread, which is parked in
      // received.wait.
      received.fetch_add(n);
      received.notify_one();
    }
  });

  std::uint64_t expected = 0;
  const std::uint8_t byte = 0x5A;
  for (auto _ : state) {
    sentAt = Clock::now().time_since_epoch().count();
    if (::write(pty.farEnd(), &byte, 1) != 1) {
      state.SkipWithError("far end write failed");
      break;
    }
    ++expected;
    // The wait repeats until the count reaches the number of bytes written. A wake alone does not
    // prove this byte arrived.
    for (std::uint64_t seen = received.load(); seen < expected; seen = received.load()) {
      received.wait(seen);
    }
  }
  // The reader leaves its loop only when waitEvent or read fails, so the port is closed before the
  // join.
  port->close();
  reader.join();
  if (latencies.empty()) return;
  std::sort(latencies.begin(), latencies.end());
  // The quantile index is q times the sample count, clamped to the last sample. For 1,000 samples,
  // 0.5 picks index 500 and 0.99 picks index 990.
  const auto at = [&](double q) {
    return latencies[std::min(latencies.size() - 1,
                              static_cast<std::size_t>(q * static_cast<double>(latencies.size())))];
  };
  state.counters["median_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = latencies.back();
}
BENCHMARK(BM_DeviceReceiveLatency)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
