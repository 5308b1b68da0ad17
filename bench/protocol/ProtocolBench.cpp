// Decoder and encoder throughput on one core.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fixtures/ReportFrames.h"
#include "protocol/CommandEncoder.h"
#include "protocol/ReportDecoder.h"

namespace {

class NullOutputs : public protocol::DecoderOutputs {
 public:
  void rxCountChanged(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
  void distanceChanged(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
  void addPoint(double x, double y, std::string_view, std::uint32_t) override {
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(y);
  }
  void addressChanged(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
  void dumpInserted(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
};

// About 1 MiB as a module sends it: distance frames, now and then an address frame, and line
// noise (sync bytes included) between them: 0 to 5 bytes before every frame when dense, 1 to 8
// bytes before one frame in 16 when sparse.
std::vector<std::uint8_t> SensorStream(bool denseNoise) {
  std::mt19937 random(2024);
  std::vector<std::uint8_t> stream;
  stream.reserve((1u << 20) + 64);
  while (stream.size() < (1u << 20)) {
    const auto noise = denseNoise ? random() % 6 : (random() % 16 == 0 ? 1 + random() % 8 : 0);
    for (unsigned k = 0; k < noise; ++k) {
      stream.push_back(random() % 16 == 0 ? 0x5A : static_cast<std::uint8_t>(random()));
    }
    const auto value = static_cast<std::uint16_t>(random() % 4000);
    const auto frame = random() % 50 == 0 ? fixtures::AddressFrame(value) : fixtures::DistanceFrame(value);
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  return stream;
}

// Arguments: the batch size (bytes per read), whether the dump is on, whether noise is dense.
void BM_Decoder(benchmark::State& state) {
  const auto stream = SensorStream(state.range(2) != 0);
  const auto batch = static_cast<std::size_t>(state.range(0));
  const bool dumpOn = state.range(1) != 0;
  protocol::ReportDecoder decoder;
  NullOutputs out;
  for (auto _ : state) {
    for (std::size_t at = 0; at < stream.size(); at += batch) {
      const auto n = static_cast<std::int32_t>(std::min(batch, stream.size() - at));
      decoder.ProcessReceived(stream.data() + at, n, dumpOn, true, out);
    }
  }
  const auto bytes = static_cast<std::int64_t>(stream.size()) * static_cast<std::int64_t>(state.iterations());
  state.SetBytesProcessed(bytes);
  state.counters["ns_per_byte"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["points_per_pass"] =
      static_cast<double>(decoder.PointCount()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Decoder)
    ->ArgNames({"batch", "dump", "dense"})
    ->ArgsProduct({{64, 1024, 10241}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Argument: the text, 0 the longest typed text of blank-separated pairs, 1 one preset.
void BM_Encoder(benchmark::State& state) {
  std::string text;
  if (state.range(0) == 0) {
    while (text.size() + 12 <= 3 * protocol::kCommandBufferSize) text += "A5 55 15 0F ";
  } else {
    text = protocol::kPresetCommands[0];
  }
  protocol::CommandBuffer buffer{};
  for (auto _ : state) {
    auto n = protocol::HexTextToBytes(text, buffer);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buffer.data());
  }
  const auto bytes = static_cast<std::int64_t>(text.size()) * static_cast<std::int64_t>(state.iterations());
  state.SetBytesProcessed(bytes);
  state.counters["ns_per_byte"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Encoder)->ArgName("preset")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
