/*
 * Runs the refresh callback at most once per kIntervalMs with a single-shot timer whose activity
 * means a refresh is waiting; a granted TakeTurn, the timeout and Refreshed each set last_, from
 * which sinceLast measures the next wait.
 */
#include "platform/ui/RefreshSchedule.h"

#include <algorithm>

namespace platform::ui {

RefreshSchedule::RefreshSchedule(std::function<void()> refresh, Clock clock)
    : refresh_(std::move(refresh)), clock_(std::move(clock)) {
  timer_.setSingleShot(true);
  // A coarse timer may fire up to 5 % early, and so refresh more often than the interval allows.
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
    last_ = clock_();
    refresh_();
  });
}

qint64 RefreshSchedule::sinceLast() const {
  if (!last_) return kIntervalMs;
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - *last_).count();
}

bool RefreshSchedule::TakeTurn() {
  if (timer_.isActive()) return false;
  const qint64 since = sinceLast();
  if (since >= kIntervalMs) {
    last_ = clock_();
    return true;
  }
  // For example, a refresh 15 ms ago arms 25 ms; until then TakeTurn and Request return at their
  // first check.
  timer_.start(static_cast<int>(kIntervalMs - since));
  return false;
}

void RefreshSchedule::Request() {
  if (timer_.isActive()) return;
  timer_.start(static_cast<int>(std::max<qint64>(0, kIntervalMs - sinceLast())));
}

void RefreshSchedule::Refreshed() {
  timer_.stop();
  last_ = clock_();
}

}  // namespace platform::ui
