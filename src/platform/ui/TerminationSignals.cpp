#include "platform/ui/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <utility>

namespace platform::ui {

namespace {

constexpr int kSignals[3] = {SIGTERM, SIGHUP, SIGINT};

// What the handler may touch: set before the handlers are installed, cleared after they are gone.
std::atomic<int> handlerWriteEnd{-1};
std::atomic<bool> handlerInstalled[3] = {};

extern "C" void OnTerminationSignal(int number) {
  const int savedErrno = errno;
  // From here on a further signal ends the program at once. sigaction and write are safe in a
  // signal handler.
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  for (int i = 0; i < 3; ++i) {
    if (handlerInstalled[i].load()) ::sigaction(kSignals[i], &byDefault, nullptr);
  }
  const int fd = handlerWriteEnd.load();
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
  }
  errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal) : onSignal_(std::move(onSignal)) {
  int ends[2];
  // Without the pipe the signals keep their default action: the program ends as it did before.
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
  notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { takeSignal(); });
  handlerWriteEnd.store(writeEnd_);

  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) {
    if (::sigaction(kSignals[i], nullptr, &previous_[i]) != 0 || previous_[i].sa_handler == SIG_IGN) continue;
    handlerInstalled[i].store(true);
    installed_[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
    if (!installed_[i]) handlerInstalled[i].store(false);
  }
}

TerminationSignals::~TerminationSignals() {
  giveBackActions();
  handlerWriteEnd.store(-1);
  notifier_.reset();
  if (readEnd_ >= 0) ::close(readEnd_);
  if (writeEnd_ >= 0) ::close(writeEnd_);
}

void TerminationSignals::giveBackActions() {
  for (int i = 0; i < 3; ++i) {
    if (!installed_[i]) continue;
    handlerInstalled[i].store(false);
    ::sigaction(kSignals[i], &previous_[i], nullptr);
    installed_[i] = false;
  }
}

int TerminationSignals::restore() {
  // The actions first, the pipe second: a signal that comes in between meets its earlier action,
  // and one that came before is in the pipe already.
  giveBackActions();
  notifier_.reset();
  return takeNew();
}

int TerminationSignals::drainPipe() {
  unsigned char bytes[16];
  ssize_t n;
  int first = 0;
  while ((n = ::read(readEnd_, bytes, sizeof bytes)) > 0) {
    if (first == 0) first = bytes[0];
  }
  return first;
}

int TerminationSignals::takeNew() {
  const int first = drainPipe();
  if (first == 0 || signalled_) return 0;
  signalled_ = true;
  return first;
}

void TerminationSignals::takeSignal() {
  const int first = takeNew();
  if (first == 0) return;
  onSignal_(first);
}

}  // namespace platform::ui
