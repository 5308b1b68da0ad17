#pragma once
// Axes for the scaling rules without a chart: they refuse crossing bounds as the chart does and
// log every operation in order.

#include <string>
#include <vector>

#include "console/scaling/ChartScaling.h"
#include "platform/text/Errors.h"

namespace charttest {

class FakeAxis : public console::ScalingAxis {
 public:
  FakeAxis(std::string name, double minimum, double maximum, std::vector<std::string>& log)
      : name_(std::move(name)), minimum_(minimum), maximum_(maximum), log_(log) {}

  double Minimum() const override { return minimum_; }
  double Maximum() const override { return maximum_; }
  void SetMinimum(double value) override {
    if (value > maximum_) throw platform::AxisException("Axis Minimum Value must be <= Maximum");
    minimum_ = value;
    log_.push_back(name_ + ".min=" + Number(value));
  }
  void SetMaximum(double value) override {
    if (value < minimum_) throw platform::AxisException("Axis Maximum Value must be >= Minimum");
    maximum_ = value;
    log_.push_back(name_ + ".max=" + Number(value));
  }
  void SetAutomatic(bool on) override {
    automatic_ = on;
    log_.push_back(name_ + ".auto=" + (on ? "true" : "false"));
  }

  // The operator's zoom or pan: both bounds at once, not logged.
  void Show(double minimum, double maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
  }
  bool Automatic() const { return automatic_; }

 private:
  static std::string Number(double value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
  }

  std::string name_;
  double minimum_;
  double maximum_;
  bool automatic_ = false;
  std::vector<std::string>& log_;
};

// The axes as the window holds them at start: bottom 0..199, left 0..0.
class FakeAxes : public console::ScalingAxes {
 public:
  console::ScalingAxis& BottomAxis() override { return bottom; }
  console::ScalingAxis& LeftAxis() override { return left; }

  std::vector<std::string> log;
  FakeAxis bottom{"B", 0.0, 199.0, log};
  FakeAxis left{"L", 0.0, 0.0, log};
};

}  // namespace charttest
