#pragma once
// A timer with the class library's rules: Interval is an unsigned 32-bit count of milliseconds
// (1000 at start; Enabled true at start, as the library's), setting Interval or Enabled to the value it already holds
// does nothing, Interval 0 arms nothing and never ticks, and a timer that the system refuses makes enabling raise
// EOutOfResources "Not enough timers available" (Enabled then reads true, but no tick comes).

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>

namespace platform::ui {

class PlatformTimer : public QObject {
  Q_OBJECT
 public:
  explicit PlatformTimer(QObject* parent = nullptr);

  std::uint32_t Interval() const { return interval_; }
  void setInterval(std::uint32_t milliseconds);
  bool Enabled() const { return enabled_; }
  void setEnabled(bool enabled);

  // The tick handler; without one no system timer is armed.
  void setOnTimer(std::function<void()> handler);

  // True while a system timer is armed.
  bool isArmed() const { return timer_.isActive(); }

  // Test seam: when set and returning true, the system refuses the next timer.
  static std::function<bool()>& RefuseHook();

 private:
  void UpdateTimer();

  std::function<void()> onTimer_;
  std::uint32_t interval_ = 1000;
  bool enabled_ = true;
  QTimer timer_;
};

}  // namespace platform::ui
