#pragma once
// The display's one refresh schedule: a refresh runs at most once per kIntervalMs. A stream of
// frames arrives in many small batches; a repaint for each would cost a core, while 25 refreshes a
// second look live.

#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace platform::ui {

class RefreshSchedule {
 public:
  static constexpr int kIntervalMs = 40;
  // The monotonic time the interval is measured in; tests hand in a clock of their own.
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit RefreshSchedule(std::function<void()> refresh, Clock clock = &std::chrono::steady_clock::now);
  RefreshSchedule(const RefreshSchedule&) = delete;
  RefreshSchedule& operator=(const RefreshSchedule&) = delete;

  // Whether a refresh may run now: true when the last one is an interval or more ago, and the
  // interval then counts from now. Otherwise the refresh runs once when the interval is over, and
  // every request until then folds into it.
  bool TakeTurn();
  // Asks for a refresh: it runs once control is back in the event loop, or when the interval is
  // over if the last one is more recent; every request until then folds into it.
  void Request();
  // A refresh made outside the schedule: the interval counts from now, and one that waits is
  // dropped.
  void Refreshed();
  bool Pending() const { return timer_.isActive(); }

 private:
  // Whole milliseconds since the last refresh; a full interval when there has been none.
  qint64 sinceLast() const;

  std::function<void()> refresh_;
  Clock clock_;
  QTimer timer_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace platform::ui
