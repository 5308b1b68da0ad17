#pragma once
// A chart wired as the window wires it: every added point runs the scrolling and scaling rules.
// Fed with a made-up distance signal, for the benchmarks and the snapshot tool.

#include <cstdint>

#include "console/scaling/ChartScaling.h"
#include "platform/chart/TChart.h"

class LiveChart {
 public:
  LiveChart();

  // Adds the next point of the signal: X is the running count, Y a distance in tenths divided
  // by 10 in single precision, as the decoder plots it.
  void AddNext();
  void Add(std::int64_t points);
  // What the clear button does to the chart.
  void Clear();

  platform::chart::TChart& Chart() { return chart_; }
  std::int64_t PointCount() const { return pointCount_; }
  const console::ScalingTexts& Texts() const { return texts_; }

 private:
  platform::chart::TChart chart_;
  console::ChartScaling scaling_;
  console::ChartScalingAxes<platform::chart::TChart> axes_{chart_};
  std::int64_t pointCount_ = 0;
  console::ScalingTexts texts_;
};
