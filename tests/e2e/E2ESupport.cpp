#include "E2ESupport.h"

#include <cstdio>
#include <cstdlib>

namespace e2e {

Watchdog::Watchdog(std::string what, std::chrono::milliseconds deadline) : what_(std::move(what)) {
  thread_ = std::thread([this, deadline] {
    std::unique_lock lock(mutex_);
    if (!done_.wait_for(lock, deadline, [this] { return disarmed_; })) {
      std::fprintf(stderr, "watchdog: %s did not return within %lld ms\n", what_.c_str(),
                   static_cast<long long>(deadline.count()));
      std::abort();
    }
  });
}

void Watchdog::disarm() {
  {
    std::lock_guard lock(mutex_);
    disarmed_ = true;
  }
  done_.notify_all();
}

Watchdog::~Watchdog() {
  disarm();
  thread_.join();
}

}  // namespace e2e
