#include "platform/chart/TChart.h"

TChart::TChart(QWidget* parent) : QCustomPlot(parent) {}
