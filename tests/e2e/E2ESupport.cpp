#include "E2ESupport.h"

#include <cstdio>
#include <cstdlib>

namespace e2e {

Watchdog::Watchdog(std::string what, std::chrono::milliseconds deadline) : FWhat(std::move(what)) {
  FThread = std::thread([this, deadline] {
    std::unique_lock lock(FMutex);
    if (!FDone.wait_for(lock, deadline, [this] { return FDisarmed; })) {
      std::fprintf(stderr, "watchdog: %s did not return within %lld ms\n", FWhat.c_str(),
                   static_cast<long long>(deadline.count()));
      std::abort();
    }
  });
}

void Watchdog::disarm() {
  {
    std::lock_guard lock(FMutex);
    FDisarmed = true;
  }
  FDone.notify_all();
}

Watchdog::~Watchdog() {
  disarm();
  FThread.join();
}

}  // namespace e2e
