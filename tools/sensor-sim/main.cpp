// sensor-sim: a simulated distance-sensor module on a pseudo-terminal. Prints the device path
// to open in the console, then answers its commands until interrupted.

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "sensor-sim/SensorSimulator.h"

namespace {

// Usage text printed to stdout for --help and to stderr after every option error; the command list
// mirrors the frames the simulator is expected to answer.
constexpr const char* kUsage =
    "Usage: sensor-sim [options]\n"
    "Plays a distance-sensor module on a pseudo-terminal and prints the device path to open.\n"
    "\n"
    "  --rate HZ          automatic distance reports per second (default 10)\n"
    "  --distance CM      report this fixed distance in cm, e.g. 29.1 (default: a slow curve)\n"
    "  --flood            stream distance frames from the start, as fast as the line takes them\n"
    "  --noise            random bytes between frames\n"
    "  --bad-checksum N   every Nth frame carries a wrong checksum\n"
    "  --close-after N    close the line after N frames\n"
    "  --help             this text\n"
    "\n"
    "Commands answered: A5 55 15 0F (IIC address), A5 56 01 FC (one distance),\n"
    "A5 56 02 FD (automatic distances), A5 57 xx (set address), A5 58 AE/AF (baud rate),\n"
    "A5 5A 01/02 (save / factory settings), A5 B6 pp cc (calibrate).\n";

// Succeeds only when the whole text is a base-10 number that fits in 64 bits, so "", "12x", "-3"
// and overflowing input all return false.
bool ParseUnsigned(std::string_view text, std::uint64_t& value) {
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// Accepts anything strtod consumes completely, including leading spaces, but rejects empty text,
// trailing characters, and "inf" or "nan" through the isfinite check.
bool ParseDouble(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size() && std::isfinite(value);
}

// Exit status 2 marks a command-line error, distinct from 1 for a pseudo-terminal failure.
int Fail(const std::string& message) {
  std::cerr << "sensor-sim: " << message << "\n\n" << kUsage;
  return 2;
}

// Formats the first four command bytes as spaced uppercase hex, e.g. "A5 56 01 FC", for the stderr
// log.
std::string Hex(const sensorsim::Command& c) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X", c[0], c[1], c[2], c[3]);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  sensorsim::SimulatorOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A value option reads argv[++i], so its value is skipped by the loop and cannot be taken for
    // an option.
    const bool hasValue = i + 1 < argc;
    std::uint64_t n = 0;
    double x = 0;
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--flood") {
      options.flood = true;
    } else if (arg == "--noise") {
      options.noise = true;
    } else if (arg == "--rate") {
      // The rate must be positive and at most 100000; "0", "-5" and a missing value all fail.
      if (!hasValue || !ParseDouble(argv[++i], x) || x <= 0 || x > 100000) {
        return Fail("--rate needs a number of reports per second above 0");
      }
      options.rateHz = x;
    } else if (arg == "--distance") {
      if (!hasValue || !ParseDouble(argv[++i], x) || x < 0 || x * 10 > 65535) {
        return Fail("--distance needs a distance in cm from 0 to 6553.5");
      }
      // Distance is stored in tenths of a centimetre, so 29.1 becomes 291 and 6553.5 becomes the
      // largest value, 65535.
      options.distance = static_cast<std::uint16_t>(std::lround(x * 10));
    } else if (arg == "--bad-checksum") {
      if (!hasValue || !ParseUnsigned(argv[++i], n) || n == 0 || n > 0xFFFFFFFFu) {
        return Fail("--bad-checksum needs a whole number above 0");
      }
      options.badChecksumEvery = static_cast<std::uint32_t>(n);
    } else if (arg == "--close-after") {
      if (!hasValue || !ParseUnsigned(argv[++i], n) || n == 0) {
        return Fail("--close-after needs a whole number above 0");
      }
      options.closeAfter = n;
    } else {
      return Fail("unknown option " + arg);
    }
  }

  // Signals are taken by sigwait below; every thread inherits the blocked set. A signal that
  // the starting shell left ignored would never become pending, so the defaults come back first.
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) ::signal(s, SIG_DFL);
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  sigaddset(&signals, SIGUSR1);
  // Blocking must happen before simulator.start, so any thread it creates inherits the mask.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  const pid_t self = ::getpid();
  options.onCommand = [](const sensorsim::Command& c) { std::cerr << "received " << Hex(c) << '\n'; };
  // Turns the far end closing into SIGUSR1, which ends the sigwait below just as Ctrl-C would.
  options.onFarEndClosed = [self] { ::kill(self, SIGUSR1); };

  sensorsim::SensorSimulator simulator;
  if (!simulator.start(options)) {
    std::cerr << "sensor-sim: cannot open a pseudo-terminal\n";
    return 1;
  }
  // std::endl flushes, so a script reading stdout gets the path before the process blocks.
  std::cout << simulator.devicePath() << std::endl;

  int signal = 0;
  // Waits for any of the four signals; which one arrived is not used.
  sigwait(&signals, &signal);
  // Stopping first means the totals below no longer change while they are printed.
  simulator.stop();
  std::cerr << "sent " << simulator.framesSent() << " frames (" << simulator.bytesSent() << " bytes), received "
            << simulator.commands().size() << " commands (" << simulator.receivedBytes().size() << " bytes)\n";
  return 0;
}
