#pragma once
// The terminating signals SIGTERM, SIGHUP and SIGINT as events of the window thread. The signal
// handler only writes the signal's number into a pipe; the thread's event loop watches the pipe,
// as the loops of boxes and dialogs do too, so what the program does about the signal runs as
// ordinary code on that thread, whatever it was doing when the signal came.

#include <signal.h>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace platform::ui {

class TerminationSignals {
 public:
  // Calls onSignal(number) on the thread that made this object, once, for the first of the
  // signals. From that signal on each of them has its default action again, so a second one ends
  // a program that cannot finish what the first one asked. A signal that was ignored when the
  // program started (nohup) stays ignored. One object at a time.
  explicit TerminationSignals(std::function<void(int)> onSignal);
  // Gives the signals back the actions they had before.
  ~TerminationSignals();
  // For when the event loop has ended: gives the signals back the actions they had before, then
  // returns the first signal that came and was not yet passed to onSignal, 0 when none did. From
  // then on onSignal is not called. A signal after this call meets the action it had before.
  int restore();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  void giveBackActions();
  // Empties the pipe; the first signal number in it, 0 when it was empty.
  int drainPipe();
  // Empties the pipe; the first signal in it unless one was taken before, else 0.
  int takeNew();
  void takeSignal();

  std::function<void(int)> onSignal_;
  bool signalled_ = false;
  int readEnd_ = -1;
  int writeEnd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
  struct sigaction previous_[3] = {};
  bool installed_[3] = {};
};

}  // namespace platform::ui
