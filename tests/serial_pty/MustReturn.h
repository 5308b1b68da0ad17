#pragma once
// A guard for calls that must not hang: if the call has not returned by the deadline, the test
// process ends with a message, since a hung call could not report its failure any other way.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace serial_pty {

inline void MustReturnWithin(std::chrono::seconds limit, const char* what,
                             const std::function<void()>& body) {
  std::mutex mutex;
  std::condition_variable returned;
  bool done = false;
  std::thread watch([&] {
    std::unique_lock lock(mutex);
    if (!returned.wait_for(lock, limit, [&] { return done; })) {
      std::fprintf(stderr, "FAILED: %s did not return within %lld s\n", what,
                   static_cast<long long>(limit.count()));
      std::fflush(stderr);
      std::abort();
    }
  });
  struct Release {
    std::mutex& mutex;
    std::condition_variable& returned;
    bool& done;
    std::thread& watch;
    ~Release() {
      {
        std::lock_guard lock(mutex);
        done = true;
      }
      returned.notify_all();
      watch.join();
    }
  } release{mutex, returned, done, watch};
  body();
}

}  // namespace serial_pty
