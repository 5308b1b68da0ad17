/*
 * Wraps a precise QTimer in the library's rules: each setter returns at once on an unchanged value
 * and otherwise calls UpdateTimer, which stops the timer and arms it again only when it is
 * enabled, has a nonzero interval and has a handler.
 */
#include "platform/ui/PlatformTimer.h"

#include <climits>
#include <utility>

#include "platform/text/Errors.h"

namespace platform::ui {

PlatformTimer::PlatformTimer(QObject* parent) : QObject(parent) {
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (onTimer_) onTimer_();
  });
}

std::function<bool()>& PlatformTimer::RefuseHook() {
  static std::function<bool()> hook;
  return hook;
}

void PlatformTimer::setOnTimer(std::function<void()> handler) {
  onTimer_ = std::move(handler);
  UpdateTimer();
}

void PlatformTimer::setInterval(std::uint32_t milliseconds) {
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  UpdateTimer();
}

void PlatformTimer::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  UpdateTimer();
}

void PlatformTimer::UpdateTimer() {
  timer_.stop();
  if (!enabled_ || interval_ == 0 || !onTimer_) return;
  // When this throws, the timer is already stopped and enabled_ already stored, so Enabled reads
  // true while nothing is armed.
  if (RefuseHook() && RefuseHook()()) throw platform::EOutOfResources("Not enough timers available");
  // Beyond INT_MAX ms (about 24.8 days) QTimer cannot hold the period; such a timer never
  // ticks in practice, so none is armed.
  if (interval_ > static_cast<std::uint32_t>(INT_MAX)) return;
  timer_.start(static_cast<int>(interval_));
}

}  // namespace platform::ui
