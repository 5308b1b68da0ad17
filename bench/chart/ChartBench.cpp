// Costs of the live chart: one plotted point with its share of the queued repaint, one repaint
// of the 200-point view, and the memory each held point takes, at few and at many points held.

#include <benchmark/benchmark.h>

#include <QApplication>

#include <unistd.h>
#include <cstdio>
#include <map>
#include <memory>

#include "LiveChart.h"
#include "fixtures/ProcessCounts.h"

namespace {

constexpr std::int64_t kFew = 1'000;
constexpr std::int64_t kMany = 5'000'000;

// One shown chart per number of held points, filled once and kept for every benchmark.
std::map<std::int64_t, std::unique_ptr<LiveChart>>& Charts() {
  static std::map<std::int64_t, std::unique_ptr<LiveChart>> charts;
  return charts;
}

void Settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

LiveChart& ChartHolding(std::int64_t points) {
  std::unique_ptr<LiveChart>& chart = Charts()[points];
  if (!chart) {
    chart = std::make_unique<LiveChart>();
    chart->Chart().resize(953, 313);
    chart->Chart().show();
    chart->Add(points);
    Settle();
  }
  return *chart;
}

// Growth of the resident size over kMany points added through the series, per point. Runs first,
// before any other chart has taken memory.
void BM_MemoryPerHeldPoint(benchmark::State& state) {
  for (auto _ : state) {
    LiveChart chart;
    const long long before = fixtures::ResidentBytes();
    chart.Add(kMany);
    const long long after = fixtures::ResidentBytes();
    state.counters["bytes_per_point"] = static_cast<double>(after - before) / static_cast<double>(kMany);
    state.counters["points"] = static_cast<double>(chart.Chart().Series1().Count());
  }
}
BENCHMARK(BM_MemoryPerHeldPoint)->Iterations(1)->Unit(benchmark::kMillisecond);

// A batch of points (AddXY, the scaling rules), then one pass of the event loop that runs the
// batch's one queued repaint. Time per point.
void BM_PlotPoint(benchmark::State& state) {
  const std::int64_t held = state.range(0);
  const int batch = static_cast<int>(state.range(1));
  LiveChart& chart = ChartHolding(held);
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) chart.AddNext();
    QCoreApplication::processEvents();
    if (chart.PointCount() > held + held / 10 + 1000) {
      // Back to the number held that this run measures.
      state.PauseTiming();
      chart.Clear();
      chart.Add(held);
      Settle();
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations() * batch);
  state.counters["per_point"] = benchmark::Counter(static_cast<double>(state.iterations() * batch),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlotPoint)
    ->ArgNames({"held", "batch"})
    ->Args({kFew, 1})
    ->Args({kMany, 1})
    ->Args({kFew, 10})
    ->Args({kMany, 10})
    ->Unit(benchmark::kMicrosecond);

// One immediate repaint of the view of the latest 200 points.
void BM_Repaint(benchmark::State& state) {
  LiveChart& chart = ChartHolding(state.range(0));
  for (auto _ : state) chart.Chart().replot(QCustomPlot::rpImmediateRefresh);
}
BENCHMARK(BM_Repaint)->ArgName("held")->Arg(kFew)->Arg(kMany)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Charts().clear();
  return 0;
}
