#pragma once
// A simulated distance-sensor module on a pseudo-terminal. It opens the pair, leaves the device
// side (devicePath()) for the console to open, in the kernel's default settings as a freshly
// plugged adapter has them, and plays the module on the far end: it reads
// 4-byte command frames A5 cc pp ss and answers with report frames 5A 5A type L data sum.
// Thread-safe; one thread of its own runs the line.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sensorsim {

using Command = std::array<std::uint8_t, 4>;

struct SimulatorOptions {
  double rateHz = 10.0;                   // automatic distance reports per second
  std::optional<std::uint16_t> distance;  // fixed distance value; otherwise a slow curve
  bool flood = false;                     // distance frames from the start, as fast as the line takes them
  bool noise = false;                     // 1 to 3 random bytes (never 0x5A) before each frame
  std::uint32_t badChecksumEvery = 0;     // every Nth frame gets a wrong checksum; 0: none
  std::uint64_t closeAfter = 0;           // close the far end once N frames are out (and read, within
                                          // 2 s, as a hangup discards unread bytes); 0: never
  std::uint32_t seed = 1;                 // of the noise
  // The device side made raw at start, for tests whose exact byte counts must not depend on
  // whether the console has set the line up before the first bytes come; otherwise it keeps the
  // kernel's default settings (line editing, echo, software flow control) until then.
  bool rawDevice = false;
  // Called on the simulator's thread for each good command frame, and once the far end has
  // closed by itself (closeAfter).
  std::function<void(const Command&)> onCommand;
  std::function<void()> onFarEndClosed;
};

// What the module remembers of the commands it was given.
struct ModuleState {
  std::uint8_t address = 0xE0;    // IIC address
  std::int32_t baudRate = 9600;   // set by A5 58 AE / AF; a pseudo-terminal has no speed
  std::uint8_t calibration = 0;   // parameter of the last A5 B6 command
  bool automaticReports = false;  // A5 56 02 starts them, A5 56 01 ends them
  bool saved = false;             // A5 5A 01 since the last factory restore
};

class SensorSimulator {
 public:
  SensorSimulator();
  ~SensorSimulator();
  SensorSimulator(const SensorSimulator&) = delete;
  SensorSimulator& operator=(const SensorSimulator&) = delete;

  // Opens the pseudo-terminal and starts playing. False when it cannot, or already runs.
  bool start(const SimulatorOptions& options = {});
  // Ends the simulator's thread and closes the pair. Idempotent.
  void stop();

  // The path of the device side ("/dev/pts/N"); empty before start.
  std::string devicePath() const;

  // Every byte received from the console, and the good command frames among them, in order.
  std::vector<std::uint8_t> receivedBytes() const;
  std::vector<Command> commands() const;
  std::uint64_t framesSent() const;  // frames whose every byte the line has taken
  std::uint64_t bytesSent() const;   // noise included
  ModuleState state() const;

  // Closes the far end now: the console's device is hung up, as when the cable goes.
  void closeFarEnd();
  bool farEndClosed() const;

  // Wait until the condition holds or the deadline passes; false at the deadline.
  bool waitForCommands(std::size_t n, std::chrono::milliseconds deadline) const;
  bool waitForFramesSent(std::uint64_t n, std::chrono::milliseconds deadline) const;
  bool waitForFarEndClosed(std::chrono::milliseconds deadline) const;

 private:
  void run();
  void handleInput(const std::uint8_t* bytes, std::size_t n);
  void handleCommand(const Command& command);
  void queueFrame(std::uint8_t type, std::uint16_t value);
  std::uint16_t currentDistance() const;
  bool writeOutput();
  void awaitDeviceDrained();
  void closeFdsLocked();

  SimulatorOptions options_;
  int master_ = -1;
  int heldDevice_ = -1;  // keeps the device side open so the far end never sees a hangup
  int wakeFd_ = -1;
  std::string devicePath_;
  std::thread thread_;
  std::chrono::steady_clock::time_point startTime_;

  // Only the simulator's thread uses these.
  std::vector<std::uint8_t> parse_;
  std::vector<std::uint8_t> out_;
  std::size_t outStart_ = 0;
  std::vector<std::uint64_t> frameEnds_;  // byte counts at which queued frames end
  std::uint64_t bytesQueued_ = 0;
  std::uint64_t framesQueued_ = 0;
  std::uint32_t random_ = 1;
  std::chrono::steady_clock::time_point nextReport_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool running_ = false;
  bool stopRequested_ = false;
  bool closeRequested_ = false;
  bool farEndClosed_ = false;
  std::vector<std::uint8_t> received_;
  std::vector<Command> commands_;
  std::uint64_t framesSent_ = 0;
  std::uint64_t bytesSent_ = 0;
  ModuleState state_;
};

// A report frame as the module sends it: 5A 5A type 02 hi lo sum.
std::array<std::uint8_t, 7> ReportFrame(std::uint8_t type, std::uint16_t value);

}  // namespace sensorsim
