#pragma once
// The exception boundary. Every handler of the window runs through guarded(): an exception that
// leaves it ends the handler, its message goes to the error box, and the program goes on.
// GuardedApplication catches what escapes any other event handler in the same way; it also has Qt
// use its native event dispatcher, so the program, its tests and its benchmarks run the same loop.

#include <QApplication>
#include <exception>
#include <utility>

namespace platform::ui {

// Shows the error box for the exception being handled. Call only inside a catch block.
void ReportCurrentException();

// Runs fn() inside the boundary.
template <class F>
void RunGuarded(F&& fn) {
  try {
    std::forward<F>(fn)();
  } catch (const std::exception&) {
    ReportCurrentException();
  }
}

// A callable for connect() that runs fn inside the boundary; the signal's arguments are dropped.
template <class F>
auto guarded(F fn) {
  return [fn = std::move(fn)]() mutable { RunGuarded(fn); };
}

class GuardedApplication : public QApplication {
 public:
  GuardedApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace platform::ui
