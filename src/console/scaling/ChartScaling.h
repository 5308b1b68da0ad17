#pragma once
// The live chart's scrolling and scaling: after each plotted point the horizontal axis slides to
// the latest 200 points, and the vertical axis grows at once around a value outside it and
// shrinks back only when a rescan of the recent values finds a bound more than 3 beyond them.
// Plain C++: the axes are reached through ScalingAxes, so the rules run without a window.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace console {

// One chart axis as the rules use it. The chart may refuse a minimum above the maximum or a
// maximum below the minimum by throwing (platform::AxisException), leaving the axis unchanged.
class ScalingAxis {
 public:
  virtual ~ScalingAxis() = default;
  virtual double Minimum() const = 0;
  virtual double Maximum() const = 0;
  virtual void SetMinimum(double value) = 0;
  virtual void SetMaximum(double value) = 0;
  virtual void SetAutomatic(bool on) = 0;
};

class ScalingAxes {
 public:
  virtual ~ScalingAxes() = default;
  virtual ScalingAxis& BottomAxis() = 0;
  virtual ScalingAxis& LeftAxis() = 0;
};

// Forwards to any axis type with the same members (the chart widget's ChartAxis).
template <class Axis>
class ForwardingAxis final : public ScalingAxis {
 public:
  explicit ForwardingAxis(Axis& axis) : axis_(axis) {}
  double Minimum() const override { return axis_.Minimum(); }
  double Maximum() const override { return axis_.Maximum(); }
  void SetMinimum(double value) override { axis_.SetMinimum(value); }
  void SetMaximum(double value) override { axis_.SetMaximum(value); }
  void SetAutomatic(bool on) override { axis_.SetAutomatic(on); }

 private:
  Axis& axis_;
};

// The axes of a chart with BottomAxis() and LeftAxis() (the chart widget TChart).
template <class Chart>
class ChartScalingAxes final : public ScalingAxes {
  using Axis = std::remove_reference_t<decltype(std::declval<Chart&>().BottomAxis())>;

 public:
  explicit ChartScalingAxes(Chart& chart) : bottom_(chart.BottomAxis()), left_(chart.LeftAxis()) {}
  ScalingAxis& BottomAxis() override { return bottom_; }
  ScalingAxis& LeftAxis() override { return left_; }

 private:
  ForwardingAxis<Axis> bottom_;
  ForwardingAxis<Axis> left_;
};

// The two hidden read-outs: the countdowns, and the vertical bounds.
struct ScalingTexts {
  std::string Edit2;
  std::string Edit1;
};

class ChartScaling {
 public:
  static constexpr int kRingSize = 200;

  // Ring of the latest plotted values; RecentPos is the slot the next value goes to.
  std::array<double, kRingSize> RecentValues{};
  std::int32_t RecentPos = 0;
  // Points until the next rescan of each side; they carry ring slot numbers and wrap at 255.
  std::uint8_t MaxCountdown = 0;
  std::uint8_t MinCountdown = 0;
  // The extremes the last rescan found; each call starts them at the new value.
  double RecentMax = 0.0;
  double RecentMin = 0.0;

  // Runs once per added point: v is the new value (the series' last Y), pointCount the new
  // point's X and maxX the series' largest X. Moves the axes and returns the read-out texts,
  // bounds written with decimalSeparator. For the values the sensor delivers (0 to 6553.5),
  // whatever the operator has done to the axes, no bound it sets is refused.
  ScalingTexts Series1AfterAdd(double v, std::int64_t pointCount, double maxX, ScalingAxes& axes,
                               std::string_view decimalSeparator);

  // For the clear button: ring, RecentPos and countdowns back to 0. RecentMax and RecentMin
  // stay; the next point sets them before reading them.
  void Clear();
};

// The horizontal view at start and after a clear: 0 to 199. The minimum goes first unless the
// operator has panned the axis so far that its maximum lies below 0.
void ResetBottomAxis(ScalingAxis& bottom);

}  // namespace console
