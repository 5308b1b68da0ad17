#pragma once
// The live chart widget: a QCustomPlot with the console's axis and series rules.
//
// The axes keep their bounds in the plot's own QCPAxis ranges, so what the operator's zoom and
// pan leave there is what Minimum() and Maximum() read. Every change requests a replot on the
// display's refresh schedule, however many points come in.

#include <qcustomplot.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/ui/RefreshSchedule.h"
#include "protocol/ReportDecoder.h"

namespace platform::chart {

// One axis of the chart. A bound that would put the minimum above the maximum is refused with
// platform::AxisException and the axis stays as it was; a bound equal to the other is accepted.
class ChartAxis {
 public:
  explicit ChartAxis(QCPAxis* axis);
  ChartAxis(const ChartAxis&) = delete;
  ChartAxis& operator=(const ChartAxis&) = delete;

  double Minimum() const;
  double Maximum() const;
  void SetMinimum(double value);
  void SetMaximum(double value);

  // Held for the window's settings. The chart never moves the bounds of an axis by itself,
  // automatic or not: only the program and the operator's zoom and pan do.
  bool Automatic() const { return automatic_; }
  bool AutomaticMinimum() const { return automaticMinimum_; }
  bool AutomaticMaximum() const { return automaticMaximum_; }
  // Switches AutomaticMinimum and AutomaticMaximum along with it.
  void SetAutomatic(bool on);
  void SetAutomaticMinimum(bool on) { automaticMinimum_ = on; }
  void SetAutomaticMaximum(bool on) { automaticMaximum_ = on; }

  QCPAxis* Axis() const { return axis_; }

 private:
  friend class TChart;
  // Both bounds at once, for zoom and pan; minimum <= maximum.
  void SetBounds(double minimum, double maximum);
  void RequestRepaint();

  QCPAxis* axis_;
  bool automatic_ = false;
  bool automaticMinimum_ = false;
  bool automaticMaximum_ = false;
};

// The chart's line series. Points are kept in order of X; a point whose X is not below the last
// one's is appended in constant time.
class ChartSeries {
 public:
  // Runs inside AddXY once the point is held, with the new point's index.
  using AfterAddHandler = std::function<void(ChartSeries& sender, int valueIndex)>;

  // The colour value of a point that takes the series' colour.
  static constexpr std::uint32_t kSeriesColor = protocol::kSeriesDefaultColor;

  explicit ChartSeries(QCPGraph* graph);
  ChartSeries(const ChartSeries&) = delete;
  ChartSeries& operator=(const ChartSeries&) = delete;

  // Adds (x, y), runs OnAfterAdd and returns the point's index. Every point is drawn in the
  // series' colour and without a label, so label and color are accepted and not kept.
  int AddXY(double x, double y, std::string_view label = {}, std::uint32_t color = kSeriesColor);
  // Removes every point; OnAfterAdd does not run.
  void Clear();

  int Count() const;
  // The Y of the last point in X order, and the largest X; 0 when the series is empty.
  double LastY() const;
  double MaxX() const;

  void SetOnAfterAdd(AfterAddHandler handler) { onAfterAdd_ = std::move(handler); }

  QCPGraph* Graph() const { return graph_; }

 private:
  QCPGraph* graph_;
  AfterAddHandler onAfterAdd_;
};

class TChart : public QCustomPlot {
  Q_OBJECT
 public:
  explicit TChart(QWidget* parent = nullptr);
  ~TChart() override;

  ChartAxis& BottomAxis() { return bottomAxis_; }
  ChartAxis& LeftAxis() { return leftAxis_; }
  ChartSeries& Series1() { return series1_; }

  // The one-line title above the plot.
  void SetTitle(const QString& text);
  QString Title() const;

  // Whether a left-button zoom is in force that a drag toward the upper left would undo.
  bool Zoomed() const { return zoomUndo_.has_value(); }

  // Repaints after new points or bounds, on the display's refresh schedule.
  void RequestRepaint() { repaint_.Request(); }
  bool RepaintPending() const { return repaint_.Pending(); }

 protected:
  void draw(QCPPainter* painter) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  struct Bounds {
    double minimum;
    double maximum;
  };
  struct ViewBounds {
    Bounds bottom;
    Bounds left;
  };
  enum class Drag { None, Zoom, Pan };

  static Bounds DrawnBounds(const ChartAxis& axis);
  ViewBounds CurrentBounds() const;
  void SetView(const ViewBounds& view);
  double PixelToX(int x) const;
  double PixelToY(int y) const;
  void WidenEmptyRanges();
  void RestoreRanges();
  void FinishZoomDrag(QPoint end);
  void PanTo(QPoint position);
  void PaintBackground(QSize size);

  platform::ui::RefreshSchedule repaint_;
  ChartAxis bottomAxis_;
  ChartAxis leftAxis_;
  ChartSeries series1_;
  QCPTextElement* title_;

  // Bounds as set while a zero-size axis is drawn over a widened range.
  std::optional<ViewBounds> drawnFrom_;

  Drag drag_ = Drag::None;
  QPoint dragStart_;
  QPoint dragEnd_;
  ViewBounds panStart_{};
  double panUnitsPerPixelX_ = 0.0;
  double panUnitsPerPixelY_ = 0.0;
  std::optional<ViewBounds> zoomUndo_;
};

}  // namespace platform::chart
