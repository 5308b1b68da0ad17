// The serial link over a pseudo-terminal, end to end: the far end writes, the comm-event thread
// posts, the window-thread loop reads and decodes. Throughput, frame latency, and the CPU that
// the receiving side spends on a 115,200-baud stream.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <thread>
#include <vector>

#include "FarStreamer.h"
#include "LoopHost.h"
#include "fixtures/PtyPair.h"
#include "fixtures/ReportFrames.h"
#include "fixtures/TestLockFolder.h"
#include "platform/serial/DeviceName.h"
#include "protocol/ReportDecoder.h"
#include "serial/SerialLink.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFrameSize = 7;

using fixtures::DistanceFrame;  // kFrameSize bytes

// Decoder outputs that do nothing but count good distance frames.
class CountingOutputs : public protocol::DecoderOutputs {
 public:
  std::int64_t frames = 0;
  void rxCountChanged(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
  void distanceChanged(std::string_view text) override {
    benchmark::DoNotOptimize(text.data());
    ++frames;
  }
  void addPoint(double x, double y, std::string_view, std::uint32_t) override {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(y);
  }
  void addressChanged(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
  void dumpInserted(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
};

// A link on a fresh pseudo-terminal whose received bytes go into the decoder, plotting on.
struct Receiver {
  fixtures::PtyPair pty;
  serial_pty::LoopHost host;
  serial::SerialLink link{fixtures::TestComm(), host, platform::DeviceNameFor};
  protocol::ReportDecoder decoder;
  CountingOutputs outputs;

  Receiver() {
    host.portText = pty.devicePath();
    host.onReceive = [this](const std::uint8_t* bytes, std::int32_t count) {
      decoder.ProcessReceived(bytes, count, false, true, outputs);
    };
    link.open();
  }
  ~Receiver() { link.close(); }

  bool framesAtLeast(std::int64_t n, std::chrono::milliseconds deadline) {
    return host.serveUntil(
        link, [&] { return outputs.frames >= n; }, deadline);
  }
};

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Sustained receive: the far end writes distance frames without pause; each iteration moves
// about 32 MiB through the link into the decoder. Fails when a byte or a frame is missing.
void BM_SustainedReceive(benchmark::State& state) {
  Receiver r;
  if (!r.host.open) {
    state.SkipWithError("the link did not open");
    return;
  }
  constexpr std::size_t kFramesPerIteration = (32u << 20) / kFrameSize;
  constexpr std::uint64_t kBytesPerIteration = kFramesPerIteration * kFrameSize;
  // One period of the stream: every value of a 12-bit distance, as frames.
  std::vector<std::uint8_t> period;
  for (std::uint16_t v = 0; v < 4096; ++v) {
    const auto f = DistanceFrame(v);
    period.insert(period.end(), f.begin(), f.end());
  }
  std::uint64_t base = 0;
  for (auto _ : state) {
    const std::uint64_t from = base;
    serial_pty::FarStreamer far(
        r.pty.farEnd(),
        [&period, from](std::uint64_t start, std::uint8_t* out, std::size_t n) {
          std::uint64_t at = (from + start) % period.size();
          for (std::size_t i = 0; i < n; ++i) {
            out[i] = period[at];
            if (++at == period.size()) at = 0;
          }
        },
        kBytesPerIteration);
    base += kBytesPerIteration;
    const auto want = static_cast<std::int64_t>(base / kFrameSize);
    if (!r.framesAtLeast(want, 120s)) {
      state.SkipWithError("frames missing");
      return;
    }
    far.stop();
  }
  if (r.decoder.RxCount() != static_cast<std::int64_t>(base) ||
      r.outputs.frames != static_cast<std::int64_t>(base / kFrameSize)) {
    state.SkipWithError("bytes lost or corrupted");
    return;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(base));
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(base) / 1e6, benchmark::Counter::kIsRate);
  state.counters["bytes_per_batch"] = static_cast<double>(base) / static_cast<double>(r.host.batches);
  state.counters["notifications_per_batch"] =
      static_cast<double>(r.host.posted()) / static_cast<double>(r.host.batches);
}
BENCHMARK(BM_SustainedReceive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Latency of one frame: from the far end's write to the decoder having decoded it inside
// processReceived. The link idles between frames, as with a module that is asked now and then.
void BM_FrameLatency(benchmark::State& state) {
  Receiver r;
  if (!r.host.open) {
    state.SkipWithError("the link did not open");
    return;
  }
  Clock::time_point decodedAt;
  r.host.onReceive = [&](const std::uint8_t* bytes, std::int32_t count) {
    const auto before = r.outputs.frames;
    r.decoder.ProcessReceived(bytes, count, false, true, r.outputs);
    if (r.outputs.frames != before) decodedAt = Clock::now();
  };
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(state.max_iterations));
  std::uint16_t value = 0;
  for (auto _ : state) {
    const auto frame = DistanceFrame(value++ % 4096);
    const auto want = r.outputs.frames + 1;
    const auto writtenAt = Clock::now();
    if (!r.pty.writeFar(frame.data(), frame.size()) || !r.framesAtLeast(want, 10s)) {
      state.SkipWithError("frame lost");
      return;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(decodedAt - writtenAt).count());
  }
  std::sort(micros.begin(), micros.end());
  const auto at = [&](double q) {
    return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))];
  };
  state.counters["median_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = micros.back();
}
BENCHMARK(BM_FrameLatency)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(20000);

// A module streaming distance frames at 115,200 baud (8N1: 11,520 bytes, about 1,646 frames a
// second), each frame written at its own time by a pacing thread. The receiving side's CPU is
// the process's CPU time less the pacing thread's, as a share of one core over the span.
void BM_CpuAt115200Baud(benchmark::State& state) {
  constexpr double kFramesPerSecond = 115200.0 / 10.0 / kFrameSize;
  const auto span = std::chrono::seconds(state.range(0));
  const auto frames = static_cast<std::int64_t>(kFramesPerSecond * static_cast<double>(span.count()));
  for (auto _ : state) {
    Receiver r;
    if (!r.host.open) {
      state.SkipWithError("the link did not open");
      return;
    }
    double writerCpu = 0;
    bool writeFailed = false;
    const double cpuBefore = ProcessCpuSeconds();
    const auto start = Clock::now();
    std::thread writer([&] {
      const double cpuStart = ThreadCpuSeconds();
      timespec next{};
      clock_gettime(CLOCK_MONOTONIC, &next);
      const auto periodNs = static_cast<long>(1e9 / kFramesPerSecond);
      for (std::int64_t i = 0; i < frames; ++i) {
        next.tv_nsec += periodNs;
        while (next.tv_nsec >= 1000000000L) {
          next.tv_nsec -= 1000000000L;
          ++next.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) != 0) {
        }
        const auto f = DistanceFrame(static_cast<std::uint16_t>(i % 4096));
        if (!r.pty.writeFar(f.data(), f.size())) {
          writeFailed = true;
          break;
        }
      }
      writerCpu = ThreadCpuSeconds() - cpuStart;
    });
    const bool all = r.framesAtLeast(frames, span + 30s);
    writer.join();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double receiverCpu = ProcessCpuSeconds() - cpuBefore - writerCpu;
    if (!all || writeFailed || r.decoder.RxCount() != frames * static_cast<std::int64_t>(kFrameSize)) {
      state.SkipWithError("frames lost");
      return;
    }
    state.SetIterationTime(wall);
    state.counters["cpu_percent"] = 100.0 * receiverCpu / wall;
    state.counters["frames_per_s"] = static_cast<double>(frames) / wall;
    state.counters["notifications_per_frame"] = static_cast<double>(r.host.posted()) / static_cast<double>(frames);
    state.counters["batches_per_frame"] = static_cast<double>(r.host.batches) / static_cast<double>(frames);
  }
}
BENCHMARK(BM_CpuAt115200Baud)->Arg(8)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
