#pragma once
// The serial link: the one port the console holds open, the comm-event thread that announces
// received bytes, the receive handler that reads them, and the send path.
//
// Ownership: the port and the handshake event are shared with the comm-event thread, so a
// handle that one side has closed stays a valid (closed) object for the other and is released
// when both let go. On the window thread a null CommHandle or ReadDoneEvent means "closed": the
// link resets its pointer whenever it closes one, so nothing on the window thread uses or closes
// a handle twice, and a handler that ran a nested loop compares the pointers it started with
// against the current ones before it touches anything again.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/serial/CommApi.h"
#include "serial/LinkHost.h"

namespace serial {

// The most bytes one receive notification reads.
inline constexpr std::size_t kReceiveBufferSize = 10241;

// Driver queue sizes asked for at open.
inline constexpr std::uint32_t kInputQueueSize = 4096;
inline constexpr std::uint32_t kOutputQueueSize = 1024;

// A send whose write makes no progress for this long (the kernel takes no byte: hardware flow
// control holding the line, a far end that reads nothing) is given up as a failed write, rather
// than holding the window thread for good. A write that goes on taking bytes is never cut.
inline constexpr std::chrono::milliseconds kWriteStallLimit{5000};

// The no-progress rule of the send path: its limit and the clock that measures it (tests shorten
// the one or fake the other).
struct WriteStallRule {
  std::chrono::milliseconds limit = kWriteStallLimit;
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

class SerialLink {
 public:
  // Maps the port box's text to the device to open.
  using DeviceNameFn = std::function<std::string(std::string_view)>;

  SerialLink(platform::CommSystem& comm, LinkHost& host, DeviceNameFn deviceName = {}, WriteStallRule stall = {});
  // Stops the comm-event thread and releases the port; touches no control.
  ~SerialLink();

  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  // Opens the port box's device at the baud box's rate and starts the comm-event thread (the open
  // button). Runs only while the port does not count as open.
  void open();
  // Stops the thread and closes the port (the close button, and closing the window).
  void close();
  // Reads the bytes waiting on the port and hands them to the decoder (the receive notification's
  // handler, on the window thread).
  void receive();
  // Encodes a command text, counts its bytes and writes them; reports a failed write, and a write
  // that the stall rule gives up.
  void SendHexText(std::string_view text);
  // For the clear button: TxCount and its read-out back to 0.
  void resetTxCount();

  std::int64_t txCount() const { return TxCount; }
  // Whether the port handle is open, so that a write can reach the line. False after the close
  // and after a read or write failure closed the handle while the port still counts as open.
  bool portHandleOpen() const { return CommHandle != nullptr; }

 private:
  static void CommWatchThread(std::shared_ptr<platform::SerialPort> port, std::shared_ptr<platform::Event> readDone,
                              std::shared_ptr<std::atomic<bool>> running, LinkHost& host);

  // Frees the handshake if readDone is still this link's event.
  void freeHandshake(const std::shared_ptr<platform::Event>& readDone);
  // Closes the port / the handshake event if it is still this link's current one.
  void closePortIf(const std::shared_ptr<platform::SerialPort>& port);
  void closeReadDoneIf(const std::shared_ptr<platform::Event>& readDone);
  // Waits for a pending write until it is done or fails. A write that takes no byte for the stall
  // limit fails too, with its pending bytes discarded.
  platform::IoStatus finishWrite(platform::SerialPort& port);
  // Stops auto-send and reports a send that failed or found the port handle closed.
  void failedSend();
  // Tells the comm-event thread to stop, releases both handles and waits for its end.
  void stopReader();

  platform::CommSystem& comm_;
  LinkHost& host_;
  DeviceNameFn deviceName_;
  WriteStallRule stall_;

  std::shared_ptr<platform::SerialPort> CommHandle;
  std::shared_ptr<platform::Event> ReadDoneEvent;
  // One flag per open, shared with that open's thread only.
  std::shared_ptr<std::atomic<bool>> ReaderRunning;
  std::unique_ptr<platform::Thread> thread_;

  std::int64_t TxCount = 0;
  std::array<std::uint8_t, kReceiveBufferSize> rxBuffer_{};
};

}  // namespace serial
