#pragma once
// Repeats a system call that a signal interrupted.

#include <cerrno>

namespace platform {

// Calls call() again for as long as it fails with EINTR (a negative result and errno EINTR), and
// returns the first other result; errno then still holds that call's error.
template <typename Call>
auto RetryOnEintr(Call call) -> decltype(call()) {
  for (;;) {
    const auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

}  // namespace platform
