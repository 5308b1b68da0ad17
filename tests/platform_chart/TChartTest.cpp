// The chart widget: axis rules, the series, repaint coalescing, drawing a zero-size axis, the
// operator's mouse zoom and pan, and the scaling rules wired to the real axes.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "console/scaling/ChartScaling.h"
#include "platform/chart/TChart.h"
#include "platform/text/Errors.h"

using platform::chart::ChartAxis;
using platform::chart::ChartSeries;
using platform::chart::TChart;

namespace {

// Creates the single QApplication that every widget test here needs before any TChart exists. argc
// and argv are static because QApplication keeps referring to them for its whole lifetime, so they
// must outlive it.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "chart_widget_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  // Runs after the last test, once every chart built by a test has already been destroyed.
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

// gtest takes ownership of the environment; the pointer is kept only so that registration happens
// during static initialisation.
const ::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

constexpr int kDeadlineMs = 10000;

// Lets the posted work run out: a queued replot is a posted call, the repaint after it a posted
// update request.
void Settle() {
  // A fixed number of passes rather than a wait on a condition, so it returns even when nothing
  // was pending.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// Returns the AxisException's message, or "accepted" when the action throws nothing, so a test can
// compare the result with one string. Any other exception type passes on to the test.
std::string AxisMessage(const std::function<void()>& action) {
  try {
    action();
  } catch (const platform::AxisException& e) {
    return e.what();
  }
  return "accepted";
}

// ---- axes ----

struct AxisCase {
  // Becomes the generated test's name through the lambda in the instantiation, so it must be a
  // valid, unique identifier.
  const char* name;
  bool bottom;
  bool setMinimum;
  // Passed to SetMinimum when setMinimum is true, otherwise to SetMaximum.
  double value;
  std::string outcome;  // "accepted" or the refusal's message
  // The bounds expected after the call, whether the call was refused or accepted.
  double minAfter;
  double maxAfter;
};

class ChartAxisRules : public ::testing::TestWithParam<AxisCase> {};

TEST_P(ChartAxisRules, RefusesCrossingBoundsAndStoresTheRestUnchanged) {
  const AxisCase& c = GetParam();
  TChart chart;
  ChartAxis& axis = c.bottom ? chart.BottomAxis() : chart.LeftAxis();
  // Widens the axis first so that both checks have room. Left starts at 0..0, so a maximum of 31
  // is accepted against its minimum of 0.
  axis.SetMaximum(c.bottom ? 199.0 : 31.0);
  EXPECT_EQ(AxisMessage([&] {
              if (c.setMinimum)
                axis.SetMinimum(c.value);
              else
                axis.SetMaximum(c.value);
            }),
            c.outcome);
  // An exact comparison on purpose. An accepted value must be stored bit for bit, e.g.
  // 29.100000381469727, which is float 29.1 widened, stays as it is.
  EXPECT_EQ(axis.Minimum(), c.minAfter);
  EXPECT_EQ(axis.Maximum(), c.maxAfter);
}

// The exact texts carried by the chart's refusals; the fake axes in the scaling tests throw the
// same ones.
const std::string kMinRefused = "Axis Minimum Value must be <= Maximum";
const std::string kMaxRefused = "Axis Maximum Value must be >= Minimum";

// Equal bounds are accepted from either side, while a NaN is refused by both setters and leaves
// both bounds untouched.
INSTANTIATE_TEST_SUITE_P(
    BottomAndLeft, ChartAxisRules,
    ::testing::Values(AxisCase{"BottomMinimumAboveMaximum", true, true, 200.0, kMinRefused, 0.0, 199.0},
                      AxisCase{"BottomMinimumEqualMaximum", true, true, 199.0, "accepted", 199.0, 199.0},
                      AxisCase{"BottomMaximumBelowMinimum", true, false, -1.0, kMaxRefused, 0.0, 199.0},
                      AxisCase{"BottomMaximumEqualMinimum", true, false, 0.0, "accepted", 0.0, 0.0},
                      AxisCase{"LeftMinimumAboveMaximum", false, true, 31.5, kMinRefused, 0.0, 31.0},
                      AxisCase{"LeftMinimumStoredUnchanged", false, true, 29.100000381469727, "accepted",
                               29.100000381469727, 31.0},
                      AxisCase{"LeftMaximumBelowMinimum", false, false, -0.5, kMaxRefused, 0.0, 31.0},
                      AxisCase{"LeftMinimumNotANumber", false, true, std::nan(""), kMinRefused, 0.0, 31.0},
                      AxisCase{"LeftMaximumNotANumber", false, false, std::nan(""), kMaxRefused, 0.0, 31.0}),
    [](const ::testing::TestParamInfo<AxisCase>& info) { return info.param.name; });

// These starting bounds match the fake axes: bottom 0..199 and left 0..0.
TEST(ChartAxis, StartsAtTheFormsBoundsWithAutomaticScalingOff) {
  TChart chart;
  EXPECT_EQ(chart.BottomAxis().Minimum(), 0.0);
  EXPECT_EQ(chart.BottomAxis().Maximum(), 199.0);
  EXPECT_EQ(chart.LeftAxis().Minimum(), 0.0);
  EXPECT_EQ(chart.LeftAxis().Maximum(), 0.0);
  for (ChartAxis* axis : {&chart.BottomAxis(), &chart.LeftAxis()}) {
    EXPECT_FALSE(axis->Automatic());
    EXPECT_FALSE(axis->AutomaticMinimum());
    EXPECT_FALSE(axis->AutomaticMaximum());
  }
}

// SetAutomatic(false) clears both sides, even after one side was already switched off on its own.
TEST(ChartAxis, AutomaticOffTurnsBothSidesOff) {
  TChart chart;
  ChartAxis& axis = chart.LeftAxis();
  axis.SetAutomatic(true);
  EXPECT_TRUE(axis.AutomaticMinimum());
  EXPECT_TRUE(axis.AutomaticMaximum());
  axis.SetAutomaticMaximum(false);
  axis.SetAutomatic(false);
  EXPECT_FALSE(axis.Automatic());
  EXPECT_FALSE(axis.AutomaticMinimum());
  EXPECT_FALSE(axis.AutomaticMaximum());
}

// The 500 points reach X 499 and Y 1499, far outside the view. Neither repainting nor exporting
// may widen the axes to fit them.
TEST(ChartAxis, RepaintingNeverMovesTheBounds) {
  TChart chart;
  chart.resize(953, 313);
  chart.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
  for (int x = 0; x < 500; ++x) chart.Series1().AddXY(x, 1000.0 + x);
  chart.LeftAxis().SetMaximum(31.0);
  // Maximum first: setting the minimum to 31 while the maximum is still 0 would be refused.
  chart.LeftAxis().SetMinimum(31.0);
  Settle();
  // Forces a draw right now instead of waiting for the queued one.
  chart.replot(QCustomPlot::rpImmediateRefresh);
  (void)chart.toPixmap();
  EXPECT_EQ(chart.BottomAxis().Minimum(), 0.0);
  EXPECT_EQ(chart.BottomAxis().Maximum(), 199.0);
  EXPECT_EQ(chart.LeftAxis().Minimum(), 31.0);
  EXPECT_EQ(chart.LeftAxis().Maximum(), 31.0);
}

// ---- series ----

TEST(ChartSeries, AfterAddRunsInsideTheAddWithThePointHeld) {
  TChart chart;
  ChartSeries& series = chart.Series1();
  struct Seen {
    int index;
    int count;
    double lastY;
    double maxX;
  };
  std::vector<Seen> seen;
  // The handler records what the series reports from inside the callback, to show that the new
  // point is already counted.
  series.SetOnAfterAdd([&](ChartSeries& sender, int index) {
    EXPECT_EQ(&sender, &series);
    seen.push_back({index, sender.Count(), sender.LastY(), sender.MaxX()});
  });

  // AddXY returns the index at which the point was placed.
  EXPECT_EQ(series.AddXY(0.0, 29.100000381469727, "", ChartSeries::kSeriesColor), 0);
  EXPECT_EQ(series.AddXY(1.0, 0.5), 1);
  EXPECT_EQ(series.AddXY(2.0, 6553.5), 2);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].index, 0);
  EXPECT_EQ(seen[0].count, 1);
  EXPECT_EQ(seen[0].lastY, 29.100000381469727);
  EXPECT_EQ(seen[0].maxX, 0.0);
  EXPECT_EQ(seen[2].index, 2);
  EXPECT_EQ(seen[2].count, 3);
  EXPECT_EQ(seen[2].lastY, 6553.5);
  EXPECT_EQ(seen[2].maxX, 2.0);

  // Clear does not call the handler. It sets Count, LastY and MaxX back to 0, so the next point
  // again gets index 0.
  series.Clear();
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(series.Count(), 0);
  EXPECT_EQ(series.LastY(), 0.0);
  EXPECT_EQ(series.MaxX(), 0.0);

  EXPECT_EQ(series.AddXY(0.0, 7.0), 0);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3].index, 0);
}

TEST(ChartSeries, AnXBelowTheLastIsPlacedInOrder) {
  TChart chart;
  ChartSeries& series = chart.Series1();
  int lastIndex = -1;
  series.SetOnAfterAdd([&](ChartSeries&, int index) { lastIndex = index; });
  series.AddXY(0.0, 1.0);
  series.AddXY(10.0, 2.0);
  series.AddXY(20.0, 3.0);
  // Trace: the series holds X 0, 10, 20. Adding (10,4) gives 0, 10, 10, 20, and adding (5,5) gives
  // 0, 5, 10, 10, 20. LastY stays 3 because the point with X 20 is still last in order.
  EXPECT_EQ(series.AddXY(10.0, 4.0), 2);  // after the point with the same X
  EXPECT_EQ(lastIndex, 2);
  EXPECT_EQ(series.AddXY(5.0, 5.0), 1);
  EXPECT_EQ(series.Count(), 5);
  EXPECT_EQ(series.LastY(), 3.0);
  EXPECT_EQ(series.MaxX(), 20.0);
}

// The callback's exception leaves AddXY, but the point has already been stored.
TEST(ChartSeries, AnExceptionFromAfterAddLeavesThePointHeld) {
  TChart chart;
  ChartSeries& series = chart.Series1();
  series.SetOnAfterAdd([](ChartSeries&, int) { throw platform::AxisException("refused"); });
  EXPECT_THROW(series.AddXY(0.0, 1.0), platform::AxisException);
  EXPECT_EQ(series.Count(), 1);
}

// ---- repaints ----

TEST(TChartRepaint, OneReplotPerPassOfTheEventLoop) {
  TChart chart;
  chart.resize(953, 313);
  chart.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
  Settle();

  int replots = 0;
  QObject::connect(&chart, &QCustomPlot::afterReplot, [&] { ++replots; });
  console::ChartScaling scaling;
  console::ChartScalingAxes axes(chart);
  std::int64_t pointCount = 0;
  // pointCount is incremented only after AddXY returns. Inside the callback it therefore equals
  // the new point's X, which is also its index.
  chart.Series1().SetOnAfterAdd(
      [&](ChartSeries& series, int) { scaling.Series1AfterAdd(series.LastY(), pointCount, series.MaxX(), axes, "."); });

  // One batch: many points, each moving the axes.
  for (int i = 0; i < 1000; ++i, ++pointCount) chart.Series1().AddXY(pointCount, 30.0 + i % 7);
  // Even though the axes moved 1000 times, nothing has been drawn synchronously; all the replots
  // wait for the event loop.
  EXPECT_EQ(replots, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return replots > 0; }, kDeadlineMs));
  Settle();
  EXPECT_EQ(replots, 1);

  // A clear repaints once as well, later.
  chart.Series1().Clear();
  chart.SetTitle(QStringLiteral("title"));
  // The clear and the title change have not caused a replot yet; together they produce a single
  // replot later.
  EXPECT_EQ(replots, 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return replots > 1; }, kDeadlineMs));
  Settle();
  EXPECT_EQ(replots, 2);
}

// ---- drawing ----

int CountPixels(const QImage& image, QRect area, QRgb colour) {
  // QRect's right() and bottom() are inclusive, so the loops cover exactly width × height pixels.
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.pixel(x, y) == colour) ++count;
  return count;
}

class ZeroSizeVerticalAxis : public ::testing::TestWithParam<double> {};

TEST_P(ZeroSizeVerticalAxis, DrawsTheLineAcrossTheMiddleAndKeepsTheBounds) {
  const double value = GetParam();
  TChart chart;
  chart.resize(953, 313);
  chart.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
  chart.LeftAxis().SetMaximum(value);
  chart.LeftAxis().SetMinimum(value);
  for (int x = 0; x < 200; ++x) chart.Series1().AddXY(x, value);
  // The image is grabbed only once the queued repaint has run, so it shows all 200 points.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !chart.RepaintPending(); }, kDeadlineMs));
  Settle();

  const QImage image = chart.grab().toImage();
  const QRect plot = chart.axisRect()->rect();
  // A band 7 px tall centred on the plot's vertical middle and inset 10 px at each end. A line
  // drawn across the middle fills more than half the plot's width with red.
  const QRect band(plot.left() + 10, plot.center().y() - 3, plot.width() - 20, 7);
  EXPECT_GT(CountPixels(image, band, qRgb(255, 0, 0)), plot.width() / 2);
  EXPECT_EQ(chart.LeftAxis().Minimum(), value);
  EXPECT_EQ(chart.LeftAxis().Maximum(), value);

  // Exported at the widget's own size, so the same band lies over the same part of the plot.
  const QImage pixmap = chart.toPixmap(953, 313).toImage();
  EXPECT_GT(CountPixels(pixmap, band, qRgb(255, 0, 0)), plot.width() / 2);
  EXPECT_EQ(chart.LeftAxis().Minimum(), value);
  EXPECT_EQ(chart.LeftAxis().Maximum(), value);
}

// 0.0 is the left axis as it starts (0..0); 31.0 is reached by setting equal bounds.
INSTANTIATE_TEST_SUITE_P(AtStartAndAfterEqualBounds, ZeroSizeVerticalAxis, ::testing::Values(0.0, 31.0));

// ---- mouse ----

class TChartMouse : public ::testing::Test {
 protected:
  void SetUp() override {
    chart.resize(953, 313);
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    chart.LeftAxis().SetMaximum(100.0);
    Settle();
    const QRect plot = chart.axisRect()->rect();
    // Axis units per pixel: 199 units over the plot's width, e.g. about 0.22 at 900 px.
    // ExpectBounds turns its pixel slack into axis units with these values.
    unitX = 199.0 / plot.width();
    unitY = 100.0 / plot.height();
  }

  // A point of the plot area as it is laid out now, by fractions of its width and height.
  QPoint At(double fx, double fy) const {
    const QRect plot = chart.axisRect()->rect();
    // Truncated to whole pixels, which is why bounds are only checked to within a slack.
    return QPoint(plot.left() + static_cast<int>(fx * plot.width()), plot.top() + static_cast<int>(fy * plot.height()));
  }

  // Drags and lets the chart repaint, so that the next drag sees its new layout.
  void Drag(Qt::MouseButton button, QPoint from, QPoint to) {
    QTest::mousePress(&chart, button, Qt::NoModifier, from);
    // The midpoint move gives the chart motion events between the press and the release, as a real
    // drag would.
    QTest::mouseMove(&chart, (from + to) / 2);
    QTest::mouseMove(&chart, to);
    QTest::mouseRelease(&chart, button, Qt::NoModifier, to);
    Settle();
  }

  void ExpectBounds(double bottomMin, double bottomMax, double leftMin, double leftMax, double slack) {
    EXPECT_NEAR(chart.BottomAxis().Minimum(), bottomMin, slack * unitX);
    EXPECT_NEAR(chart.BottomAxis().Maximum(), bottomMax, slack * unitX);
    EXPECT_NEAR(chart.LeftAxis().Minimum(), leftMin, slack * unitY);
    EXPECT_NEAR(chart.LeftAxis().Maximum(), leftMax, slack * unitY);
  }

  TChart chart;
  double unitX = 0.0;  // axis units per pixel at the start
  double unitY = 0.0;
};

TEST_F(TChartMouse, LeftDragDrawsTheRectangleWhileDragging) {
  const QPoint from = At(0.2, 0.2);
  const QPoint to = At(0.6, 0.7);
  // A strip along the top edge of the dragged rectangle, inset 2 px at each end so that its
  // corners do not count.
  const QRect topEdge(from.x() + 2, from.y(), to.x() - from.x() - 4, 1);
  const QRgb black = qRgb(0, 0, 0);
  EXPECT_EQ(CountPixels(chart.grab().toImage(), topEdge, black), 0);
  QTest::mousePress(&chart, Qt::LeftButton, Qt::NoModifier, from);
  QTest::mouseMove(&chart, to);
  EXPECT_GT(CountPixels(chart.grab().toImage(), topEdge, black), topEdge.width() / 3);
  QTest::mouseRelease(&chart, Qt::LeftButton, Qt::NoModifier, to);
  EXPECT_EQ(CountPixels(chart.grab().toImage(), topEdge, black), 0);
}

TEST_F(TChartMouse, DragTowardLowerRightZoomsAndTowardUpperLeftUndoes) {
  Drag(Qt::LeftButton, At(0.25, 0.25), At(0.75, 0.75));
  EXPECT_TRUE(chart.Zoomed());
  // Screen Y grows downward, so fy 0.25 is the top of the view: the left axis becomes 25..75, and
  // the bottom axis becomes 49.75..149.25.
  ExpectBounds(0.25 * 199.0, 0.75 * 199.0, 25.0, 75.0, 2.0);

  // A second zoom narrows further; one undo still goes back to the start.
  Drag(Qt::LeftButton, At(0.0, 0.0), At(0.5, 0.5));
  // The second zoom takes the upper-left quarter of the zoomed view: bottom 49.75..99.5 and left
  // 50..75.
  ExpectBounds(0.25 * 199.0, 0.5 * 199.0, 50.0, 75.0, 2.0);

  // A drag toward the upper left undoes every zoom at once and restores the exact bounds from
  // before the first zoom.
  Drag(Qt::LeftButton, At(0.7, 0.7), At(0.3, 0.3));
  EXPECT_FALSE(chart.Zoomed());
  EXPECT_EQ(chart.BottomAxis().Minimum(), 0.0);
  EXPECT_EQ(chart.BottomAxis().Maximum(), 199.0);
  EXPECT_EQ(chart.LeftAxis().Minimum(), 0.0);
  EXPECT_EQ(chart.LeftAxis().Maximum(), 100.0);
}

TEST_F(TChartMouse, ClickAndUndoWithoutZoomLeaveTheView) {
  // A 2 px drag does not zoom, so the undo that follows has nothing to restore and changes
  // nothing.
  Drag(Qt::LeftButton, At(0.5, 0.5), At(0.5, 0.5) + QPoint(2, 2));
  Drag(Qt::LeftButton, At(0.7, 0.7), At(0.3, 0.3));
  EXPECT_EQ(chart.BottomAxis().Minimum(), 0.0);
  EXPECT_EQ(chart.BottomAxis().Maximum(), 199.0);
  EXPECT_EQ(chart.LeftAxis().Minimum(), 0.0);
  EXPECT_EQ(chart.LeftAxis().Maximum(), 100.0);
}

TEST_F(TChartMouse, RightDragMovesBothAxesWithTheMouse) {
  const QPoint from = At(0.5, 0.5);
  Drag(Qt::RightButton, from, from + QPoint(100, -50));
  // Moving the mouse 100 px right and 50 px up lowers both views by that many pixels' worth of
  // units. Both spans stay exactly as they were.
  ExpectBounds(-100 * unitX, 199.0 - 100 * unitX, -50 * unitY, 100.0 - 50 * unitY, 1.0);
  EXPECT_DOUBLE_EQ(chart.BottomAxis().Maximum() - chart.BottomAxis().Minimum(), 199.0);
  EXPECT_DOUBLE_EQ(chart.LeftAxis().Maximum() - chart.LeftAxis().Minimum(), 100.0);

  // Far enough that the horizontal maximum ends below 0; the chart allows it.
  for (int i = 0; i < 3; ++i) Drag(Qt::RightButton, At(0.5, 0.5), At(0.9, 0.5));
  EXPECT_LT(chart.BottomAxis().Maximum(), 0.0);
  EXPECT_LE(chart.BottomAxis().Minimum(), chart.BottomAxis().Maximum());
}

TEST_F(TChartMouse, ZoomOnAZeroSizeAxisKeepsMinimumBelowMaximum) {
  // Makes the left axis 100..100, a zero-size axis, before zooming and panning on it.
  chart.LeftAxis().SetMinimum(100.0);
  Settle();
  Drag(Qt::LeftButton, At(0.25, 0.25), At(0.75, 0.75));
  EXPECT_LT(chart.LeftAxis().Minimum(), chart.LeftAxis().Maximum());
  EXPECT_GT(chart.LeftAxis().Minimum(), 99.0);
  EXPECT_LT(chart.LeftAxis().Maximum(), 101.0);
  Drag(Qt::RightButton, At(0.5, 0.5), At(0.5, 0.9));
  EXPECT_LT(chart.LeftAxis().Minimum(), chart.LeftAxis().Maximum());
}

// ---- the scaling rules on the real axes ----

class WiredChart : public ::testing::Test {
 protected:
  void SetUp() override {
    chart.Series1().SetOnAfterAdd([this](ChartSeries& series, int) {
      // Wired the same way as the console: the returned texts are kept so that tests can read
      // them.
      texts = scaling.Series1AfterAdd(series.LastY(), pointCount, series.MaxX(), axes, ".");
    });
  }
  void Add(double v, int times = 1) {
    for (int i = 0; i < times; ++i) {
      chart.Series1().AddXY(static_cast<double>(pointCount), v, "", ChartSeries::kSeriesColor);
      ++pointCount;
    }
  }
  // Same order as the console's clear: the series, the counter, the scaling state, then the bottom
  // axis reset through a forwarding axis.
  void Clear() {
    chart.Series1().Clear();
    pointCount = 0;
    scaling.Clear();
    console::ForwardingAxis bottom(chart.BottomAxis());
    console::ResetBottomAxis(bottom);
  }

  TChart chart;
  console::ChartScaling scaling;
  console::ChartScalingAxes<TChart> axes{chart};
  std::int64_t pointCount = 0;
  console::ScalingTexts texts;
};

TEST_F(WiredChart, PointsScrollAndScaleTheChart) {
  Add(30.0);
  // The texts produced after the first point of 30.
  EXPECT_EQ(texts.Edit2, "255,0");
  EXPECT_EQ(texts.Edit1, "31.00,0.00");
  Add(30.0, 249);
  // 250 points occupy X 0..249. The view keeps its 199-unit span and ends at the last X, so it
  // runs 50..249.
  EXPECT_EQ(chart.BottomAxis().Minimum(), 50.0);
  EXPECT_EQ(chart.BottomAxis().Maximum(), 249.0);
  EXPECT_EQ(chart.LeftAxis().Minimum(), 30.0);
  EXPECT_EQ(chart.LeftAxis().Maximum(), 31.0);
}

TEST_F(WiredChart, HorizontalViewPannedBelowZeroRecoversOnTheNextPointAndOnClear) {
  Add(30.0, 250);
  ChartAxis& bottom = chart.BottomAxis();
  bottom.SetMinimum(-300.0);
  bottom.SetMaximum(-101.0);
  // The straight order would be refused here.
  EXPECT_EQ(AxisMessage([&] { bottom.SetMinimum(0.0); }), kMinRefused);

  // Although the direct order is refused, the next point still moves the view to 51..250 without a
  // throw.
  ASSERT_NO_THROW(Add(30.0));
  EXPECT_EQ(bottom.Minimum(), 51.0);
  EXPECT_EQ(bottom.Maximum(), 250.0);

  bottom.SetMinimum(-300.0);
  bottom.SetMaximum(-101.0);
  ASSERT_NO_THROW(Clear());
  // The clear brings the panned view back to 0..199 but leaves the left axis at 30..31.
  EXPECT_EQ(bottom.Minimum(), 0.0);
  EXPECT_EQ(bottom.Maximum(), 199.0);
  EXPECT_EQ(chart.LeftAxis().Minimum(), 30.0);
  EXPECT_EQ(chart.LeftAxis().Maximum(), 31.0);
  Add(30.0);
  EXPECT_EQ(chart.Series1().Count(), 1);
  EXPECT_EQ(chart.Series1().MaxX(), 0.0);
}

}  // namespace
