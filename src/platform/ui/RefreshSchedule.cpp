#include "platform/ui/RefreshSchedule.h"

#include <algorithm>

namespace platform::ui {

RefreshSchedule::RefreshSchedule(std::function<void()> refresh) : refresh_(std::move(refresh)) {
  timer_.setSingleShot(true);
  // A coarse timer may fire up to 5 % early, and so refresh more often than the interval allows.
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
    since_.start();
    refresh_();
  });
}

bool RefreshSchedule::TakeTurn() {
  if (timer_.isActive()) return false;
  const qint64 since = since_.isValid() ? since_.elapsed() : kIntervalMs;
  if (since >= kIntervalMs) {
    since_.start();
    return true;
  }
  timer_.start(static_cast<int>(kIntervalMs - since));
  return false;
}

void RefreshSchedule::Request() {
  if (timer_.isActive()) return;
  const qint64 since = since_.isValid() ? since_.elapsed() : kIntervalMs;
  timer_.start(static_cast<int>(std::max<qint64>(0, kIntervalMs - since)));
}

void RefreshSchedule::Refreshed() {
  timer_.stop();
  since_.start();
}

}  // namespace platform::ui
