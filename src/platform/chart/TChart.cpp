#include "platform/chart/TChart.h"

#include <QtWidgets/qdrawutil.h>
#include <QPainter>
#include <QSignalBlocker>

#include <algorithm>

#include "platform/text/Errors.h"

namespace platform::chart {

namespace {

// A drag shorter than this in both directions is a click and leaves the view alone.
constexpr int kMinDragPixels = 5;
// Outer bevel, border and inner bevel around the chart.
constexpr int kBevelWidth = 1;
constexpr int kBorderWidth = 4;
constexpr int kFrameWidth = 2 * kBevelWidth + kBorderWidth;
constexpr int kTopBottomMargin = 5;
// Background gradient, white at the top to this colour at the bottom.
const QColor kBackgroundEnd(202, 188, 181);

// Label steps no finer than a given increment.
class MinimumStepTicker : public QCPAxisTicker {
 public:
  explicit MinimumStepTicker(double step) : step_(step) {}

 protected:
  double getTickStep(const QCPRange& range) override { return std::max(step_, QCPAxisTicker::getTickStep(range)); }

 private:
  double step_;
};

// The chart's title: its text is measured and drawn once, and copied at every replot after that,
// since the line moves many times a second while the title stays.
class TitleElement : public QCPTextElement {
 public:
  using QCPTextElement::QCPTextElement;

 protected:
  QSize minimumOuterSizeHint() const override {
    return TextSize() + QSize(mMargins.left() + mMargins.right(), mMargins.top() + mMargins.bottom());
  }
  QSize maximumOuterSizeHint() const override {
    return {QWIDGETSIZE_MAX, TextSize().height() + mMargins.top() + mMargins.bottom()};
  }
  void draw(QCPPainter* painter) override {
    if (drawn_.isNull() || drawnText_ != mText || drawnFont_ != mFont || drawnColor_ != mTextColor ||
        drawnFlags_ != mTextFlags || drawn_.size() != mRect.size()) {
      drawn_ = QPixmap(mRect.size());
      drawn_.fill(Qt::transparent);
      QPainter text(&drawn_);
      text.setFont(mFont);
      text.setPen(mTextColor);
      text.drawText(QRect(QPoint(0, 0), mRect.size()), mTextFlags, mText, &drawnBounds_);
      drawnText_ = mText;
      drawnFont_ = mFont;
      drawnColor_ = mTextColor;
      drawnFlags_ = mTextFlags;
    }
    mTextBoundingRect = drawnBounds_.translated(mRect.topLeft());
    painter->drawPixmap(mRect.topLeft(), drawn_);
  }

 private:
  QSize TextSize() const {
    if (sizedText_ != mText || sizedFont_ != mFont) {
      sizedText_ = mText;
      sizedFont_ = mFont;
      textSize_ = QFontMetrics(mFont).boundingRect(0, 0, 0, 0, Qt::TextDontClip, mText).size();
    }
    return textSize_;
  }

  QPixmap drawn_;
  QString drawnText_;
  QFont drawnFont_;
  QColor drawnColor_;
  int drawnFlags_ = 0;
  QRect drawnBounds_;
  mutable QString sizedText_;
  mutable QFont sizedFont_;
  mutable QSize textSize_;
};

// Sets both bounds of a QCPAxis without letting it swap them on the way: the bound that moves
// away from the other goes first. Needs minimum <= maximum.
void SetRangeInOrder(QCPAxis* axis, double minimum, double maximum) {
  if (minimum > axis->range().upper) {
    axis->setRangeUpper(maximum);
    axis->setRangeLower(minimum);
  } else {
    axis->setRangeLower(minimum);
    axis->setRangeUpper(maximum);
  }
}

}  // namespace

// ---- ChartAxis ----

ChartAxis::ChartAxis(QCPAxis* axis) : axis_(axis) {}

double ChartAxis::Minimum() const { return axis_->range().lower; }

double ChartAxis::Maximum() const { return axis_->range().upper; }

void ChartAxis::SetMinimum(double value) {
  // Written so that NaN is refused as well.
  if (!(value <= Maximum())) throw platform::AxisException("Axis Minimum Value must be <= Maximum");
  if (value == Minimum()) return;
  axis_->setRangeLower(value);
  RequestRepaint();
}

void ChartAxis::SetMaximum(double value) {
  if (!(value >= Minimum())) throw platform::AxisException("Axis Maximum Value must be >= Minimum");
  if (value == Maximum()) return;
  axis_->setRangeUpper(value);
  RequestRepaint();
}

void ChartAxis::SetAutomatic(bool on) {
  automatic_ = on;
  automaticMinimum_ = on;
  automaticMaximum_ = on;
}

void ChartAxis::SetBounds(double minimum, double maximum) {
  if (minimum == Minimum() && maximum == Maximum()) return;
  SetRangeInOrder(axis_, minimum, maximum);
  RequestRepaint();
}

namespace {

void RequestRepaintOf(QCustomPlot* plot) {
  if (auto* chart = qobject_cast<TChart*>(plot))
    chart->RequestRepaint();
  else
    plot->replot(QCustomPlot::rpQueuedReplot);
}

}  // namespace

void ChartAxis::RequestRepaint() { RequestRepaintOf(axis_->parentPlot()); }

// ---- ChartSeries ----

ChartSeries::ChartSeries(QCPGraph* graph) : graph_(graph) {}

int ChartSeries::AddXY(double x, double y, std::string_view /*label*/, std::uint32_t /*color*/) {
  QCPGraphDataContainer& data = *graph_->data();
  const bool atEnd = data.isEmpty() || !(x < (data.constEnd() - 1)->key);
  data.add(QCPGraphData(x, y));
  // An out-of-order X is inserted after the points with the same or a smaller X.
  const int index =
      atEnd ? static_cast<int>(data.size() - 1) : static_cast<int>(data.findEnd(x, false) - data.constBegin() - 1);
  RequestRepaintOf(graph_->parentPlot());
  if (onAfterAdd_) onAfterAdd_(*this, index);
  return index;
}

void ChartSeries::Clear() {
  QCPGraphDataContainer& data = *graph_->data();
  data.clear();
  data.squeeze();  // give the memory of a long run back
  RequestRepaintOf(graph_->parentPlot());
}

int ChartSeries::Count() const { return static_cast<int>(graph_->data()->size()); }

double ChartSeries::LastY() const {
  const QCPGraphDataContainer& data = *graph_->data();
  return data.isEmpty() ? 0.0 : (data.constEnd() - 1)->value;
}

double ChartSeries::MaxX() const {
  const QCPGraphDataContainer& data = *graph_->data();
  return data.isEmpty() ? 0.0 : (data.constEnd() - 1)->key;
}

// ---- TChart ----

TChart::TChart(QWidget* parent)
    : QCustomPlot(parent),
      repaint_([this] { replot(rpQueuedReplot); }),
      bottomAxis_(xAxis),
      leftAxis_(yAxis),
      series1_(addGraph(xAxis, yAxis)),
      title_(new TitleElement(this)) {
  QFont titleFont(QStringLiteral("Arial"));
  titleFont.setPixelSize(14);
  title_->setFont(titleFont);
  title_->setTextColor(Qt::black);
  plotLayout()->insertRow(0);
  plotLayout()->addElement(0, 0, title_);
  plotLayout()->setMargins(
      QMargins(kFrameWidth, kFrameWidth + kTopBottomMargin, kFrameWidth, kFrameWidth + kTopBottomMargin));
  legend->setVisible(false);

  // The gradient and the bevels are painted once for the chart's size (resizeEvent); a repaint
  // copies them. All layers share one paint buffer, so a repaint clears and copies one image.
  setBackground(Qt::NoBrush);
  PaintBackground(size());
  layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);

  QCPGraph* graph = series1_.Graph();
  // A plain polyline, as a fast line series draws: an antialiased wide line costs several times
  // as much to fill.
  graph->setAntialiased(false);
  setPlottingHint(QCP::phFastPolylines, true);
  graph->setPen(QPen(QColor(255, 0, 0), 3));
  graph->setLineStyle(QCPGraph::lsLine);
  graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));

  yAxis->setTicker(QSharedPointer<MinimumStepTicker>::create(0.1));
  SetRangeInOrder(xAxis, 0.0, 199.0);
  SetRangeInOrder(yAxis, 0.0, 0.0);

  // A zero-size axis is drawn over a widened range; the bounds themselves stay as set.
  connect(this, &QCustomPlot::beforeReplot, this, &TChart::WidenEmptyRanges);
  connect(this, &QCustomPlot::afterReplot, this, &TChart::RestoreRanges);
}

TChart::~TChart() = default;

void TChart::PaintBackground(QSize size) {
  if (size.isEmpty()) return;
  QPixmap background(size);
  QPainter painter(&background);
  QLinearGradient gradient(0.0, 0.0, 0.0, size.height());
  gradient.setColorAt(0.0, Qt::white);
  gradient.setColorAt(1.0, kBackgroundEnd);
  painter.fillRect(background.rect(), gradient);
  const QRect all(QPoint(0, 0), size);
  qDrawShadePanel(&painter, all, palette(), false, kBevelWidth);
  const int inset = kBevelWidth + kBorderWidth;
  qDrawShadePanel(&painter, all.adjusted(inset, inset, -inset, -inset), palette(), false, kBevelWidth);
  painter.end();
  setBackground(background, false);
}

void TChart::resizeEvent(QResizeEvent* event) {
  PaintBackground(event->size());
  QCustomPlot::resizeEvent(event);
}

void TChart::SetTitle(const QString& text) {
  title_->setText(text);
  replot(rpQueuedReplot);
}

QString TChart::Title() const { return title_->text(); }

TChart::Bounds TChart::DrawnBounds(const ChartAxis& axis) {
  const double minimum = axis.Minimum();
  const double maximum = axis.Maximum();
  if (maximum > minimum) return {minimum, maximum};
  return {minimum - 1.0, maximum + 1.0};
}

TChart::ViewBounds TChart::CurrentBounds() const {
  return {{bottomAxis_.Minimum(), bottomAxis_.Maximum()}, {leftAxis_.Minimum(), leftAxis_.Maximum()}};
}

void TChart::SetView(const ViewBounds& view) {
  bottomAxis_.SetBounds(view.bottom.minimum, view.bottom.maximum);
  leftAxis_.SetBounds(view.left.minimum, view.left.maximum);
}

void TChart::WidenEmptyRanges() {
  if (drawnFrom_) return;
  const ViewBounds set = CurrentBounds();
  bool widened = false;
  for (ChartAxis* axis : {&bottomAxis_, &leftAxis_}) {
    const Bounds drawn = DrawnBounds(*axis);
    if (drawn.minimum == axis->Minimum() && drawn.maximum == axis->Maximum()) continue;
    const QSignalBlocker block(axis->Axis());
    SetRangeInOrder(axis->Axis(), drawn.minimum, drawn.maximum);
    widened = true;
  }
  if (widened) drawnFrom_ = set;
}

void TChart::RestoreRanges() {
  if (!drawnFrom_) return;
  const ViewBounds set = *drawnFrom_;
  drawnFrom_.reset();
  const QSignalBlocker blockBottom(xAxis);
  const QSignalBlocker blockLeft(yAxis);
  SetRangeInOrder(xAxis, set.bottom.minimum, set.bottom.maximum);
  SetRangeInOrder(yAxis, set.left.minimum, set.left.maximum);
}

void TChart::draw(QCPPainter* painter) {
  WidenEmptyRanges();
  QCustomPlot::draw(painter);
  RestoreRanges();
}

void TChart::paintEvent(QPaintEvent* event) {
  QCustomPlot::paintEvent(event);
  if (drag_ == Drag::Zoom) {
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(dragStart_, dragEnd_).normalized());
  }
}

double TChart::PixelToX(int x) const {
  const Bounds b = DrawnBounds(bottomAxis_);
  const QRect r = axisRect()->rect();
  return b.minimum + (x - r.left()) * (b.maximum - b.minimum) / std::max(1, r.width());
}

double TChart::PixelToY(int y) const {
  const Bounds b = DrawnBounds(leftAxis_);
  const QRect r = axisRect()->rect();
  return b.minimum + (r.bottom() - y) * (b.maximum - b.minimum) / std::max(1, r.height());
}

void TChart::mousePressEvent(QMouseEvent* event) {
  const QPoint position = event->position().toPoint();
  const bool onPlot = axisRect()->rect().contains(position);
  if (drag_ == Drag::None && onPlot && event->button() == Qt::LeftButton) {
    drag_ = Drag::Zoom;
    dragStart_ = dragEnd_ = position;
    event->accept();
    update();
    return;
  }
  if (drag_ == Drag::None && onPlot && event->button() == Qt::RightButton) {
    drag_ = Drag::Pan;
    dragStart_ = position;
    panStart_ = CurrentBounds();
    const QRect r = axisRect()->rect();
    const Bounds x = DrawnBounds(bottomAxis_);
    const Bounds y = DrawnBounds(leftAxis_);
    panUnitsPerPixelX_ = (x.maximum - x.minimum) / std::max(1, r.width());
    panUnitsPerPixelY_ = (y.maximum - y.minimum) / std::max(1, r.height());
    event->accept();
    return;
  }
  if (drag_ != Drag::None) {
    event->accept();
    return;
  }
  QCustomPlot::mousePressEvent(event);
}

void TChart::mouseMoveEvent(QMouseEvent* event) {
  const QPoint position = event->position().toPoint();
  switch (drag_) {
    case Drag::Zoom:
      dragEnd_ = position;
      update();
      event->accept();
      return;
    case Drag::Pan:
      PanTo(position);
      event->accept();
      return;
    case Drag::None: break;
  }
  QCustomPlot::mouseMoveEvent(event);
}

void TChart::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint position = event->position().toPoint();
  if (drag_ == Drag::Zoom && event->button() == Qt::LeftButton) {
    drag_ = Drag::None;
    FinishZoomDrag(position);
    update();
    event->accept();
    return;
  }
  if (drag_ == Drag::Pan && event->button() == Qt::RightButton) {
    drag_ = Drag::None;
    PanTo(position);
    event->accept();
    return;
  }
  if (drag_ != Drag::None) {
    event->accept();
    return;
  }
  QCustomPlot::mouseReleaseEvent(event);
}

void TChart::FinishZoomDrag(QPoint end) {
  const int dx = end.x() - dragStart_.x();
  const int dy = end.y() - dragStart_.y();
  if (dx > kMinDragPixels && dy > kMinDragPixels) {
    // Toward the lower right: show the rectangle. Pixel rows grow downward.
    const ViewBounds zoomed{{PixelToX(dragStart_.x()), PixelToX(end.x())},
                            {PixelToY(end.y()), PixelToY(dragStart_.y())}};
    if (!zoomUndo_) zoomUndo_ = CurrentBounds();
    SetView(zoomed);
  } else if (dx < -kMinDragPixels || dy < -kMinDragPixels) {
    // Any other way: back to the bounds from before the first zoom.
    if (zoomUndo_) {
      const ViewBounds before = *zoomUndo_;
      zoomUndo_.reset();
      SetView(before);
    }
  }
}

void TChart::PanTo(QPoint position) {
  // The plot follows the mouse: dragging right shows smaller X, dragging down larger Y.
  const double shiftX = -(position.x() - dragStart_.x()) * panUnitsPerPixelX_;
  const double shiftY = (position.y() - dragStart_.y()) * panUnitsPerPixelY_;
  SetView({{panStart_.bottom.minimum + shiftX, panStart_.bottom.maximum + shiftX},
           {panStart_.left.minimum + shiftY, panStart_.left.maximum + shiftY}});
}

}  // namespace platform::chart
