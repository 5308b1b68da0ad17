// Costs of the hex dump in the window's memo: one insertion of a batch of frames when the memo
// already holds few or many lines, with and without the repaint that follows it, and the memory
// each dumped frame takes.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "console/TForm1.h"
#include "fixtures/ProcessCounts.h"
#include "fixtures/ReportFrames.h"
#include "fixtures/TestLockFolder.h"
#include "platform/serial/PortList.h"
#include "ui_TForm1.h"

namespace {

constexpr std::int64_t kFew = 1'000;
constexpr std::int64_t kMid = 100'000;
constexpr std::int64_t kMany = 1'000'000;
constexpr int kFramesPerBatch = 20;

class NoPorts : public platform::PortListSource {
 public:
  std::vector<platform::PortEntry> entries() override { return {}; }
};

// A batch of distance frames as the module sends them.
std::vector<std::uint8_t> Batch() {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < kFramesPerBatch; ++i) {
    const auto value = static_cast<std::uint16_t>(1000 + 37 * i);
    const auto frame = fixtures::DistanceFrame(value);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
  }
  return bytes;
}

void Settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// A shown window with the dump on.
std::unique_ptr<TForm1> DumpingWindow() {
  auto form = std::make_unique<TForm1>(std::make_unique<NoPorts>(), fixtures::TestComm());
  form->show();
  form->ui->Button5->click();
  Settle();
  return form;
}

// The memo holds `lines` dumped lines and the caret is at its end, as after that many frames.
void Fill(TForm1& form, std::int64_t lines) {
  form.ui->Memo1->clear();
  std::vector<std::uint8_t> frames;
  for (int i = 0; i < 25; ++i) {
    const std::vector<std::uint8_t> batch = Batch();
    frames.insert(frames.end(), batch.begin(), batch.end());
  }
  const std::int64_t perFill = 25 * kFramesPerBatch;
  for (std::int64_t done = 0; done < lines; done += perFill) {
    form.ProcessReceived(frames.data(), static_cast<std::int32_t>(frames.size()));
    form.FlushDump();
  }
  form.ui->Memo1->moveCursor(QTextCursor::End);
  Settle();
}

// Dumped lines in the memo: each is fourteen digits and its line end.
std::int64_t LinesHeld(const TForm1& form) { return form.ui->Memo1->document()->characterCount() / 15; }

std::map<std::int64_t, std::unique_ptr<TForm1>>& Windows() {
  static std::map<std::int64_t, std::unique_ptr<TForm1>> windows;
  return windows;
}

TForm1& WindowHolding(std::int64_t lines) {
  std::unique_ptr<TForm1>& form = Windows()[lines];
  if (!form) {
    form = DumpingWindow();
    Fill(*form, lines);
  }
  return *form;
}

// Growth of the resident size over many dumped frames, per frame. Runs first, before any other
// window has taken memory.
void BM_MemoryPerDumpedFrame(benchmark::State& state) {
  const std::vector<std::uint8_t> batch = Batch();
  constexpr int kBatches = 20'000;
  for (auto _ : state) {
    auto form = DumpingWindow();
    const long long before = fixtures::ResidentBytes();
    for (int i = 0; i < kBatches; ++i) {
      form->ProcessReceived(batch.data(), static_cast<std::int32_t>(batch.size()));
      if (i % 100 == 0) QCoreApplication::processEvents();
    }
    form->FlushDump();
    Settle();
    const long long after = fixtures::ResidentBytes();
    const double frames = static_cast<double>(kBatches) * kFramesPerBatch;
    state.counters["bytes_per_frame"] = static_cast<double>(after - before) / frames;
    state.counters["lines"] = static_cast<double>(LinesHeld(*form));
  }
}
BENCHMARK(BM_MemoryPerDumpedFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

// One call of the decoder with a batch of frames: decoding and the one insertion with its scroll.
// With repaint set, the pass of the event loop that repaints the memo is timed as well.
void DumpInsertion(benchmark::State& state, bool repaint) {
  const std::int64_t held = state.range(0);
  TForm1& form = WindowHolding(held);
  const std::vector<std::uint8_t> batch = Batch();
  for (auto _ : state) {
    form.ProcessReceived(batch.data(), static_cast<std::int32_t>(batch.size()));
    form.FlushDump();
    if (repaint) QCoreApplication::processEvents();
    if (LinesHeld(form) > held + held / 20 + 2'000) {
      // Back to the number of lines that this run measures.
      state.PauseTiming();
      Fill(form, held);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * kFramesPerBatch);
}

void BM_DumpInsertion(benchmark::State& state) { DumpInsertion(state, false); }
BENCHMARK(BM_DumpInsertion)->ArgName("lines")->Arg(kFew)->Arg(kMid)->Arg(kMany)->Unit(benchmark::kMicrosecond);

void BM_DumpInsertionAndRepaint(benchmark::State& state) { DumpInsertion(state, true); }
BENCHMARK(BM_DumpInsertionAndRepaint)
    ->ArgName("lines")
    ->Arg(kFew)
    ->Arg(kMid)
    ->Arg(kMany)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Windows().clear();
  return 0;
}
