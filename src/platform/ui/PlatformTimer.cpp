#include "platform/ui/PlatformTimer.h"

#include <climits>
#include <utility>

#include "platform/text/Errors.h"

namespace platform::ui {

PlatformTimer::PlatformTimer(QObject* parent) : QObject(parent) {
  FTimer.setTimerType(Qt::PreciseTimer);
  connect(&FTimer, &QTimer::timeout, this, [this] {
    if (FOnTimer) FOnTimer();
  });
}

std::function<bool()>& PlatformTimer::RefuseHook() {
  static std::function<bool()> hook;
  return hook;
}

void PlatformTimer::setOnTimer(std::function<void()> handler) {
  FOnTimer = std::move(handler);
  UpdateTimer();
}

void PlatformTimer::setInterval(std::uint32_t milliseconds) {
  if (milliseconds == FInterval) return;
  FInterval = milliseconds;
  UpdateTimer();
}

void PlatformTimer::setEnabled(bool enabled) {
  if (enabled == FEnabled) return;
  FEnabled = enabled;
  UpdateTimer();
}

void PlatformTimer::UpdateTimer() {
  FTimer.stop();
  if (!FEnabled || FInterval == 0 || !FOnTimer) return;
  if (RefuseHook() && RefuseHook()()) throw platform::EOutOfResources("Not enough timers available");
  // Beyond INT_MAX ms (about 24.8 days) QTimer cannot hold the period; such a timer never
  // ticks in practice, so none is armed.
  if (FInterval > static_cast<std::uint32_t>(INT_MAX)) return;
  FTimer.start(static_cast<int>(FInterval));
}

}  // namespace platform::ui
