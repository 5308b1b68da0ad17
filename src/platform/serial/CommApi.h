#pragma once
// The operating-system services that the serial link is built on: the serial device, the
// manual-reset event of the reader handshake, and thread start. One real implementation
// (termios, POSIX threads: SystemComm.h) and one test double that fails on demand stand behind it.
// Nothing here depends on Qt.

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Port event bits reported by SerialPort::waitEvent.
inline constexpr std::uint32_t kEvRxChar = 0x0001;

// Queue selectors for SerialPort::purge.
inline constexpr std::uint32_t kPurgeTxAbort = 0x0001;
inline constexpr std::uint32_t kPurgeRxAbort = 0x0002;
inline constexpr std::uint32_t kPurgeTxClear = 0x0004;
inline constexpr std::uint32_t kPurgeRxClear = 0x0008;

// A manual-reset event. Shared by the window thread and the comm-event thread, so it is held
// through std::shared_ptr; close() is idempotent and thread-safe and wakes every waiter.
class Event {
 public:
  virtual ~Event() = default;
  virtual void set() = 0;
  virtual void reset() = 0;
  // Blocks until the event is signalled (true) or closed (false). No time-out.
  virtual bool wait() = 0;
  virtual void close() = 0;
  virtual bool isClosed() const = 0;
};

// Outcome of a read or write that may complete later.
enum class IoStatus { Done, Pending, Failed };

// The line settings of a port: the fields the console sets, plus the rest of the device's
// state as read, which setLineSettings keeps.
struct LineSettings {
  std::int32_t baudRate = 0;  // stored as given; the device judges it when the settings are applied
  std::uint8_t byteSize = 0;  // data bits
  std::uint8_t parity = 0;    // 0: none
  std::uint8_t stopBits = 0;  // 0: one stop bit
  termios native{};           // everything else, as getLineSettings found it
};

// One opened serial device. Shared by the window thread and the comm-event thread; close() is
// idempotent and thread-safe, wakes a pending waitEvent, and the descriptor is released only
// when the last holder lets go.
class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Reads return at once with what is queued; writes have no time-out of their own (the caller
  // bounds each wait for one, see awaitWrite).
  virtual bool setTimeouts() = 0;
  virtual bool setQueueSizes(std::uint32_t inBytes, std::uint32_t outBytes) = 0;
  virtual bool getLineSettings(LineSettings& settings) = 0;
  // Applies the baud rate, data bits, parity and stop bits and a binary line (no software flow
  // control, no byte translation); keeps hardware flow control, the modem lines and the rest.
  virtual bool setLineSettings(const LineSettings& settings) = 0;
  // Sets the events that waitEvent reports. Any call ends a pending waitEvent with mask 0.
  virtual bool setEventMask(std::uint32_t mask) = 0;
  // Blocks without time-out until characters are received while kEvRxChar is in the mask (mask
  // gets kEvRxChar), or until the mask changes or the port closes (mask gets 0). Receiving is an
  // event: bytes that an earlier report covered do not end a later wait, while bytes that a
  // full read left behind, and bytes queued when kEvRxChar joined the mask, are reported.
  // Returns false when the wait itself fails (mask is then 0).
  virtual bool waitEvent(std::uint32_t& mask) = 0;
  // Number of received bytes queued in the driver. False when the query fails.
  virtual bool queuedInput(std::uint32_t& count) = 0;
  // Reads up to n queued bytes. Done: got holds the count. Pending: call completeRead.
  virtual IoStatus read(std::uint8_t* buffer, std::uint32_t n, std::uint32_t& got) = 0;
  virtual void completeRead(std::uint32_t& got) = 0;
  // Starts writing n bytes. Done: all taken. Pending: call awaitWrite until it is not Pending.
  virtual IoStatus write(const std::uint8_t* bytes, std::uint32_t n) = 0;
  // Waits until the kernel takes more of the pending bytes, for at most maxWait. Done: all taken.
  // Pending: bytes remain; taken counts those taken during this call, 0 when maxWait passed
  // without one. Failed: the device failed or closed, or purge (kPurgeTxAbort) dropped the write.
  virtual IoStatus awaitWrite(std::chrono::milliseconds maxWait, std::uint32_t& taken) = 0;
  virtual bool purge(std::uint32_t what) = 0;
  virtual bool raiseDtr() = 0;
  virtual void close() = 0;
  virtual bool isClosed() const = 0;
};

// A started thread. join() waits for its end; the destructor joins if nobody did.
class Thread {
 public:
  virtual ~Thread() = default;
  virtual void join() = 0;
};

// Factory of the above, and thread start. The seam at which tests inject failures.
class CommSystem {
 public:
  virtual ~CommSystem() = default;
  // Manual-reset event; nullptr when it cannot be created.
  virtual std::shared_ptr<Event> createEvent(bool initiallySignalled) = 0;
  // Opens the device for exclusive access; nullptr when it cannot be opened.
  virtual std::shared_ptr<SerialPort> openPort(const std::string& deviceName) = 0;
  // Starts a thread running body; nullptr when no thread could be started.
  virtual std::unique_ptr<Thread> startThread(std::function<void()> body) = 0;
};

}  // namespace platform
