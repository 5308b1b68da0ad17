/*
 * Feeds a made-up distance signal point by point into the chart's first series, whose after-add
 * callback reruns the scaling rules and keeps their texts; Clear resets the series, the count, the
 * scaling state and the bottom axis.
 */
#include "LiveChart.h"

#include <cmath>

namespace {

// A slow swing between about 150 and 250 cm with a ripple of a few millimetres on top.
double SignalAt(std::int64_t x) {
  const double swing = 2000.0 + 450.0 * std::sin(static_cast<double>(x) / 40.0);
  // For x = 1, 7919 % 23 is 7, so the ripple is -4 tenths; for x ≥ 0 it stays within -11 to 11.
  const double ripple = static_cast<double>((x * 7919) % 23) - 11.0;
  // The cast truncates toward zero, to whole tenths.
  const auto tenths = static_cast<int>(swing + ripple);
  return static_cast<double>(static_cast<float>(tenths) / 10.0f);
}

}  // namespace

LiveChart::LiveChart() {
  chart_.Series1().SetOnAfterAdd([this](platform::chart::ChartSeries& series, int) {
    texts_ = scaling_.Series1AfterAdd(series.LastY(), pointCount_, series.MaxX(), axes_, ".");
  });
}

void LiveChart::AddNext() {
  chart_.Series1().AddXY(static_cast<double>(pointCount_), SignalAt(pointCount_), {},
                         platform::chart::ChartSeries::kSeriesColor);
  ++pointCount_;
}

void LiveChart::Add(std::int64_t points) {
  for (std::int64_t i = 0; i < points; ++i) AddNext();
}

void LiveChart::Clear() {
  chart_.Series1().Clear();
  pointCount_ = 0;
  scaling_.Clear();
  console::ForwardingAxis bottom(chart_.BottomAxis());
  console::ResetBottomAxis(bottom);
}
