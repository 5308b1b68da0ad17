// The chart's scrolling and scaling rules, run against fake axes that refuse crossing bounds.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "FakeAxes.h"
#include "console/scaling/ChartScaling.h"

namespace {

using charttest::FakeAxes;
using Log = std::vector<std::string>;

// Plots values the way the decoder does: X is the running point count, which is also the
// series' largest X.
struct Plot {
  // One ChartScaling, the fake axes and a point counter are shared by every Add, so state carries
  // from call to call as it does in the window.
  console::ChartScaling scaling;
  FakeAxes axes;
  std::int64_t pointCount = 0;
  // Placeholders only; every Add overwrites them with the returned texts.
  console::ScalingTexts texts{"Edit2", "Edit1"};
  // This is the decimal separator written into Edit1; a comma gives read-outs like 31,00,0,00.
  std::string separator = ".";

  // Passes the count both as point index and as X, then counts the point, so the first value lands
  // at X = 0.
  void Add(double v) {
    texts = scaling.Series1AfterAdd(v, pointCount, static_cast<double>(pointCount), axes, separator);
    ++pointCount;
  }
  void Add(double v, int times) {
    for (int i = 0; i < times; ++i) Add(v);
  }
  // Resets the scaling state, the counter and the horizontal axis, but leaves the vertical axis as
  // it is.
  void Clear() {
    scaling.Clear();
    pointCount = 0;
    console::ResetBottomAxis(axes.bottom);
  }
};

struct SequenceCase {
  const char* name;
  std::vector<double> values;
  std::string separator;
  double leftMin;
  double leftMax;
  std::string edit2;
  std::string edit1;
};

class ScalingSequence : public ::testing::TestWithParam<SequenceCase> {};

// Every case stays under 200 points, so the horizontal axis must still show 0 to 199.
TEST_P(ScalingSequence, BoundsAndReadOutsAfterTheLastValue) {
  const SequenceCase& c = GetParam();
  Plot plot;
  plot.separator = c.separator;
  for (double v : c.values) plot.Add(v);
  EXPECT_EQ(plot.axes.left.Minimum(), c.leftMin);
  EXPECT_EQ(plot.axes.left.Maximum(), c.leftMax);
  EXPECT_EQ(plot.texts.Edit2, c.edit2);
  EXPECT_EQ(plot.texts.Edit1, c.edit1);
  EXPECT_EQ(plot.axes.bottom.Minimum(), 0.0);
  EXPECT_EQ(plot.axes.bottom.Maximum(), 199.0);
}

// Traced from the cases, the first value v sets the maximum to v + 1 (30 gives 31) over a minimum
// of 0. A later value above the maximum gives value + 1, and one below the minimum gives value - 1
// (30 under 31..31 gives 29). The third point sets the minimum to its value (29.8). A value equal
// to a bound changes nothing.
INSTANTIATE_TEST_SUITE_P(
    FromStart, ScalingSequence,
    ::testing::Values(
        SequenceCase{"FirstPoint", {30.0}, ".", 0.0, 31.0, "255,0", "31.00,0.00"},
        SequenceCase{"FirstPointCommaSeparator", {30.0}, ",", 0.0, 31.0, "255,0", "31,00,0,00"},
        SequenceCase{"ThirdPointLiftsMinimum", {30.0, 30.5, 29.8}, ".", 29.8, 31.0, "1,2", "31.00,29.80"},
        SequenceCase{"FourthPointInsideRange", {30.0, 30.5, 29.8, 30.2}, ".", 29.8, 31.0, "1,3", "31.00,29.80"},
        SequenceCase{"EqualToMaximumDoesNotGrow", {30.0, 31.0}, ".", 0.0, 31.0, "254,1", "31.00,0.00"},
        SequenceCase{"EqualToMinimumDoesNotGrow", {30.0, 30.5, 29.8, 29.8}, ".", 29.8, 31.0, "1,3", "31.00,29.80"},
        SequenceCase{"ThirdPointMinimumEqualsMaximum", {30.0, 30.5, 31.0}, ".", 31.0, 31.0, "253,2", "31.00,31.00"},
        SequenceCase{"FallingBelowEqualBounds", {30.0, 30.5, 31.0, 30.0}, ".", 29.0, 31.0, "252,2", "31.00,29.00"}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

// A rescan pulls a bound in only when it lies strictly more than 3 beyond the recent extreme.
// The first point rescans; with the ring all 0.0 the recent maximum is the value, 30, and the
// recent minimum 0.
TEST(ChartScaling, RescanPullsInOnlyBoundsMoreThanThreeBeyond) {
  // Each case shows a left range before the first point. The rescan measures it against the recent
  // maximum 30 and minimum 0, and pulls a bound that is too far out to that extreme plus or minus
  // 1: 33.01 becomes 31 and -3.01 becomes -1.
  const struct {
    const char* name;
    double shownMin;
    double shownMax;
    double leftMin;
    double leftMax;
  } cases[] = {
      {"maximum exactly 3 above", 0.0, 33.0, 0.0, 33.0},
      {"maximum 3.01 above", 0.0, 33.01, 0.0, 31.0},
      {"minimum exactly 3 below", -3.0, 31.0, -3.0, 31.0},
      {"minimum 3.01 below", -3.01, 31.0, -1.0, 31.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Plot plot;
    plot.axes.left.Show(c.shownMin, c.shownMax);
    plot.Add(30.0);
    EXPECT_EQ(plot.axes.left.Minimum(), c.leftMin);
    EXPECT_EQ(plot.axes.left.Maximum(), c.leftMax);
  }
}

// The third point since start or clear sets the minimum to its value; the 203rd, which lands in
// the same ring slot, does not.
TEST(ChartScaling, ThirdPointRuleCountsPointsNotRingSlots) {
  // 202 points leave RecentPos at 2, the slot the third point (X = 2) used. The 32 then only
  // raises the maximum to 33 and leaves the minimum at 30.
  Plot plot;
  plot.Add(30.0, 202);
  ASSERT_EQ(plot.scaling.RecentPos, 2);
  plot.Add(32.0);  // X = 202
  EXPECT_EQ(plot.axes.left.Minimum(), 30.0);
  EXPECT_EQ(plot.axes.left.Maximum(), 33.0);
  EXPECT_EQ(plot.texts.Edit1, "33.00,30.00");
}

// Edit2 showed 255 for the first countdown while MaxCountdown is already 254. The value fills slot
// 0 and the position moves to 1.
TEST(ChartScaling, FirstPointLeavesStateForTheNext) {
  Plot plot;
  plot.Add(30.0);
  EXPECT_EQ(plot.scaling.MaxCountdown, 254);
  EXPECT_EQ(plot.scaling.MinCountdown, 0);
  EXPECT_EQ(plot.scaling.RecentValues[0], 30.0);
  EXPECT_EQ(plot.scaling.RecentValues[1], 0.0);
  EXPECT_EQ(plot.scaling.RecentPos, 1);
}

// With a constant 30 the bounds hold at 30..31 from the third point on. Edit2 reads 0,1 at point
// 256 and 0,0 from point 257 on.
TEST(ChartScaling, ConstantValueSettlesToRescanOnEveryPoint) {
  Plot plot;
  for (int point = 1; point <= 300; ++point) {
    plot.Add(30.0);
    if (point >= 3) {
      ASSERT_EQ(plot.axes.left.Minimum(), 30.0) << "point " << point;
      ASSERT_EQ(plot.axes.left.Maximum(), 31.0) << "point " << point;
      ASSERT_EQ(plot.texts.Edit1, "31.00,30.00") << "point " << point;
    }
    if (point == 256) {
      EXPECT_EQ(plot.texts.Edit2, "0,1");
    }
    if (point >= 257) {
      ASSERT_EQ(plot.texts.Edit2, "0,0") << "point " << point;
    }
  }
}

// The number of constant 30s before the spike fixes its ring slot: 300 puts it at slot 100, 400 at
// slot 0 and 250 at slot 50.
struct SpikeCase {
  const char* name;
  int before;  // constant points before the spike
  std::string edit2AtSpike;
};

class SpikeInConstantSignal : public ::testing::TestWithParam<SpikeCase> {};

TEST_P(SpikeInConstantSignal, MaximumFallsBackOnThe201stPointAfterIt) {
  const SpikeCase& c = GetParam();
  Plot plot;
  plot.Add(30.0, c.before);
  plot.Add(100.0);
  EXPECT_EQ(plot.axes.left.Maximum(), 101.0);
  EXPECT_EQ(plot.texts.Edit2, c.edit2AtSpike);
  EXPECT_EQ(plot.texts.Edit1, "101.00,30.00");

  // After 200 further points the position has come round to the spike's slot and overwritten it,
  // yet the maximum still holds at 101; only the next point pulls it back to 31.
  for (int after = 1; after <= 200; ++after) {
    plot.Add(30.0);
    ASSERT_EQ(plot.axes.left.Maximum(), 101.0) << after << " points after the spike";
  }
  plot.Add(30.0);
  EXPECT_EQ(plot.axes.left.Maximum(), 31.0);
  EXPECT_EQ(plot.axes.left.Minimum(), 30.0);
  EXPECT_EQ(plot.texts.Edit1, "31.00,30.00");
}

INSTANTIATE_TEST_SUITE_P(RingFull, SpikeInConstantSignal,
                         ::testing::Values(SpikeCase{"SpikeInSlot100", 300, "99,0"},
                                           SpikeCase{"SpikeInSlot0", 400, "255,0"},
                                           SpikeCase{"SpikeInSlot50", 250, "49,6"}),
                         [](const ::testing::TestParamInfo<SpikeCase>& info) { return info.param.name; });

// 200 points of 50 bring the ring back to slot 0. A drop to 20 lowers the minimum to 19, and Edit2
// shows 255 loaded into the second countdown.
TEST(ChartScaling, GrowthDownwardAtSlotZeroLoadsTwoHundredFiftyFive) {
  Plot plot;
  plot.Add(50.0, 200);
  ASSERT_EQ(plot.scaling.RecentPos, 0);
  plot.Add(20.0);
  EXPECT_EQ(plot.axes.left.Minimum(), 19.0);
  EXPECT_EQ(plot.axes.left.Maximum(), 51.0);
  EXPECT_EQ(plot.texts.Edit2, "55,255");
  EXPECT_EQ(plot.texts.Edit1, "51.00,19.00");
}

// The log records each axis operation as axis, property and value. The first 199 points leave the
// bottom axis alone, and X = 200 turns off its automatic range and slides it to 1..200.
TEST(ChartScaling, HorizontalWindowSlidesFromTheTwoHundredFirstPoint) {
  Plot plot;
  plot.Add(30.0, 199);
  plot.axes.log.clear();
  plot.Add(30.0);  // X = 199
  EXPECT_EQ(plot.axes.bottom.Minimum(), 0.0);
  EXPECT_EQ(plot.axes.bottom.Maximum(), 199.0);
  for (const std::string& op : plot.axes.log) EXPECT_NE(op[0], 'B') << op;

  plot.axes.log.clear();
  plot.Add(30.0);  // X = 200
  EXPECT_EQ(plot.axes.bottom.Minimum(), 1.0);
  EXPECT_EQ(plot.axes.bottom.Maximum(), 200.0);
  // The minimum goes to 0, then the maximum is set, then the real minimum: from 0..199 no step
  // puts the minimum above the maximum, which the fake axes refuse.
  EXPECT_EQ(Log(plot.axes.log.begin(), plot.axes.log.begin() + 4),
            (Log{"B.auto=false", "B.min=0", "B.max=200", "B.min=1"}));

  plot.Add(30.0);  // X = 201
  EXPECT_EQ(plot.axes.bottom.Minimum(), 2.0);
  EXPECT_EQ(plot.axes.bottom.Maximum(), 201.0);
}

// 300 points of 50 leave the axis at 50..51. Clear must keep that range and RecentMax/RecentMin
// while zeroing the ring, its position and both countdowns.
TEST(ChartScaling, ClearKeepsTheVerticalRangeAndRestartsFromIt) {
  Plot plot;
  plot.Add(50.0, 300);
  ASSERT_EQ(plot.axes.left.Minimum(), 50.0);
  ASSERT_EQ(plot.axes.left.Maximum(), 51.0);
  const double recentMax = plot.scaling.RecentMax;
  const double recentMin = plot.scaling.RecentMin;

  plot.axes.log.clear();
  plot.Clear();
  // Only the bottom axis is touched, and it is reset to 0..199.
  EXPECT_EQ(plot.axes.log, (Log{"B.min=0", "B.max=199"}));
  EXPECT_EQ(plot.axes.left.Minimum(), 50.0);
  EXPECT_EQ(plot.axes.left.Maximum(), 51.0);
  EXPECT_EQ(plot.scaling.RecentPos, 0);
  EXPECT_EQ(plot.scaling.MaxCountdown, 0);
  EXPECT_EQ(plot.scaling.MinCountdown, 0);
  for (double slot : plot.scaling.RecentValues) ASSERT_EQ(slot, 0.0);
  EXPECT_EQ(plot.scaling.RecentMax, recentMax);
  EXPECT_EQ(plot.scaling.RecentMin, recentMin);

  // The kept 50..51 meets 30, so the minimum drops to 29 and the maximum comes down to 31. The
  // third point after the clear, 29.9, sets the minimum again, so the third-point count restarts
  // with the clear.
  plot.Add(30.0);
  EXPECT_EQ(plot.axes.left.Minimum(), 29.0);
  EXPECT_EQ(plot.axes.left.Maximum(), 31.0);
  EXPECT_EQ(plot.texts.Edit2, "0,0");
  EXPECT_EQ(plot.texts.Edit1, "31.00,29.00");
  plot.Add(30.2);
  plot.Add(29.9);
  EXPECT_EQ(plot.axes.left.Minimum(), 29.9);
  EXPECT_EQ(plot.axes.left.Maximum(), 31.0);
  EXPECT_EQ(plot.texts.Edit1, "31.00,29.90");
  EXPECT_EQ(plot.axes.bottom.Minimum(), 0.0);
  EXPECT_EQ(plot.axes.bottom.Maximum(), 199.0);
}

// 450 points scroll the window to 250..449; the reset still sets the minimum first, since 0 lies
// below the scrolled maximum.
TEST(ChartScaling, ClearAfterScrollingSetsTheMinimumFirst) {
  Plot plot;
  plot.Add(30.0, 450);
  ASSERT_EQ(plot.axes.bottom.Minimum(), 250.0);
  plot.axes.log.clear();
  plot.Clear();
  EXPECT_EQ(plot.axes.log, (Log{"B.min=0", "B.max=199"}));
  plot.Add(30.0);
  EXPECT_EQ(plot.axes.bottom.Minimum(), 0.0);
  EXPECT_EQ(plot.axes.bottom.Maximum(), 199.0);
}

// The operator zooms or pans one axis after 250 constant points (X = 0..249); then X = 250
// comes in.
struct OperatorCase {
  const char* name;
  // The axis the operator moved; shownMin and shownMax give the range shown on it.
  bool bottom;  // which axis the operator moved
  double shownMin;
  double shownMax;
  double leftMin;
  double leftMax;
  Log bottomOps;  // the horizontal operations of the next point, in order
};

class OperatorMovedAxis : public ::testing::TestWithParam<OperatorCase> {};

// Whatever was shown, the bottom axis must end at 51..250, the newest 200 points up to X = 250.
TEST_P(OperatorMovedAxis, NextPointWorksOnTheMovedBounds) {
  const OperatorCase& c = GetParam();
  Plot plot;
  plot.Add(30.0, 250);
  (c.bottom ? plot.axes.bottom : plot.axes.left).Show(c.shownMin, c.shownMax);
  plot.axes.log.clear();

  ASSERT_NO_THROW(plot.Add(30.0));
  EXPECT_EQ(plot.axes.bottom.Minimum(), 51.0);
  EXPECT_EQ(plot.axes.bottom.Maximum(), 250.0);
  EXPECT_EQ(plot.axes.left.Minimum(), c.leftMin);
  EXPECT_EQ(plot.axes.left.Maximum(), c.leftMax);
  Log bottomOps;
  for (const std::string& op : plot.axes.log)
    if (op[0] == 'B') bottomOps.push_back(op);
  EXPECT_EQ(bottomOps, c.bottomOps);
}

// This is the usual order; only a bottom range lying wholly below 0 needs the maximum set before
// the minimum of 0.
const Log kWindowOps{"B.auto=false", "B.min=0", "B.max=250", "B.min=51"};

// For the left cases, 10..20 keeps 10 and grows to 31, 1000..1010 drops to 29 and keeps 1010, and
// -500..-490 keeps -500 and grows to 31. A zero-size 30..30 holds.
INSTANTIATE_TEST_SUITE_P(
    ZoomAndPan, OperatorMovedAxis,
    ::testing::Values(OperatorCase{"BottomPannedBelowZero",
                                   true,
                                   -300.0,
                                   -101.0,
                                   30.0,
                                   31.0,
                                   {"B.auto=false", "B.max=250", "B.min=0", "B.min=51"}},
                      OperatorCase{"BottomMaximumAtZero", true, -199.0, 0.0, 30.0, 31.0, kWindowOps},
                      OperatorCase{"BottomBeyondNewestPoint", true, 500.0, 600.0, 30.0, 31.0, kWindowOps},
                      OperatorCase{"BottomZoomedIn", true, 100.0, 120.0, 30.0, 31.0, kWindowOps},
                      OperatorCase{"LeftZoomedBelowValues", false, 10.0, 20.0, 10.0, 31.0, kWindowOps},
                      OperatorCase{"LeftPannedAboveValues", false, 1000.0, 1010.0, 29.0, 1010.0, kWindowOps},
                      OperatorCase{"LeftPannedBelowValues", false, -500.0, -490.0, -500.0, 31.0, kWindowOps},
                      OperatorCase{"LeftZeroSizeAtValue", false, 30.0, 30.0, 30.0, 30.0, kWindowOps}),
    [](const ::testing::TestParamInfo<OperatorCase>& info) { return info.param.name; });

// A pan made before X = 200 stays for the next 100 points, then the slide at X = 200 replaces it
// with 1..200.
TEST(ChartScaling, HorizontalPanBeforeTheWindowSlidesStaysUntilXIs200) {
  Plot plot;
  plot.Add(30.0, 100);
  plot.axes.bottom.Show(50.0, 249.0);
  plot.Add(30.0, 100);  // X = 100..199
  EXPECT_EQ(plot.axes.bottom.Minimum(), 50.0);
  EXPECT_EQ(plot.axes.bottom.Maximum(), 249.0);
  plot.Add(30.0);  // X = 200
  EXPECT_EQ(plot.axes.bottom.Minimum(), 1.0);
  EXPECT_EQ(plot.axes.bottom.Maximum(), 200.0);
}

struct ResetCase {
  const char* name;
  double shownMin;
  double shownMax;
  Log ops;
};

class ResetBottomAxis : public ::testing::TestWithParam<ResetCase> {};

// ResetBottomAxis on its own must end at 0..199 from any shown range without a refused step.
TEST_P(ResetBottomAxis, EndsAtZeroTo199) {
  const ResetCase& c = GetParam();
  FakeAxes axes;
  axes.bottom.Show(c.shownMin, c.shownMax);
  ASSERT_NO_THROW(console::ResetBottomAxis(axes.bottom));
  EXPECT_EQ(axes.bottom.Minimum(), 0.0);
  EXPECT_EQ(axes.bottom.Maximum(), 199.0);
  EXPECT_EQ(axes.log, c.ops);
}

// The maximum goes first only when the shown maximum is below 0 (-101), where a minimum of 0 would
// cross it. A maximum of exactly 0 still lets the minimum go first.
INSTANTIATE_TEST_SUITE_P(FromAnyView, ResetBottomAxis,
                         ::testing::Values(ResetCase{"AtStart", 0.0, 199.0, {"B.min=0", "B.max=199"}},
                                           ResetCase{"Scrolled", 300.0, 499.0, {"B.min=0", "B.max=199"}},
                                           ResetCase{"StraddlingZero", -50.0, 20.0, {"B.min=0", "B.max=199"}},
                                           ResetCase{"MaximumAtZero", -5.0, 0.0, {"B.min=0", "B.max=199"}},
                                           ResetCase{"PannedBelowZero", -300.0, -101.0, {"B.max=199", "B.min=0"}}),
                         [](const ::testing::TestParamInfo<ResetCase>& info) { return info.param.name; });

// Whatever the operator does to either axis between points, for every value the decoder can
// deliver, the rules never get a bound refused, keep the new value inside the vertical range
// and, from X = 200 on, show exactly the latest 200 points.
TEST(ChartScaling, NoBoundIsRefusedWhateverTheOperatorDoes) {
  // The seed is fixed, so a failing point reproduces on every run.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> distance(0, 65535);
  std::uniform_real_distribution<double> anywhere(-20000.0, 20000.0);
  std::uniform_int_distribution<int> dice(0, 99);

  // Before each point a roll picks an operator action: 3 in 100 move the left axis, 3 move the
  // bottom one, and 1 clears. Rolls 0 and 3 give zero-size ranges.
  Plot plot;
  for (int i = 0; i < 20000; ++i) {
    const int roll = dice(random);
    if (roll < 3) {
      const double a = anywhere(random);
      const double b = roll == 0 ? a : anywhere(random);
      plot.axes.left.Show(std::min(a, b), std::max(a, b));
    } else if (roll < 6) {
      const double a = anywhere(random);
      const double b = roll == 3 ? a : anywhere(random);
      plot.axes.bottom.Show(std::min(a, b), std::max(a, b));
    } else if (roll == 6) {
      ASSERT_NO_THROW(plot.Clear());
    }
    // A distance in tenths, divided by 10 in single precision as the decoder does.
    const double v = static_cast<double>(static_cast<float>(distance(random)) / 10.0f);
    ASSERT_NO_THROW(plot.Add(v)) << "point " << i;
    // This is the X of the point just added, counted from the last clear.
    const std::int64_t x = plot.pointCount - 1;
    ASSERT_LE(plot.axes.left.Minimum(), v);
    ASSERT_GE(plot.axes.left.Maximum(), v);
    // Because pointCount restarts on Clear, the window check applies only once 200 points have
    // arrived since the last clear.
    if (x >= 200) {
      ASSERT_EQ(plot.axes.bottom.Minimum(), static_cast<double>(x - 199));
      ASSERT_EQ(plot.axes.bottom.Maximum(), static_cast<double>(x));
    }
    // The ring position follows the points since the last clear, modulo 200.
    ASSERT_EQ(plot.scaling.RecentPos, plot.pointCount % 200);
  }
}

}  // namespace
