#pragma once
// The live chart widget: a QCustomPlot with the console's axis and series rules.

#include <qcustomplot.h>

class TChart : public QCustomPlot {
  Q_OBJECT
 public:
  explicit TChart(QWidget* parent = nullptr);
};
