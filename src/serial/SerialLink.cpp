#include "serial/SerialLink.h"

#include <algorithm>
#include <utility>

#include "protocol/CommandEncoder.h"
#include "protocol/NumberText.h"
#include "serial/LinkTexts.h"

namespace serial {

namespace {

constexpr std::uint32_t kPurgeAll =
    platform::kPurgeTxAbort | platform::kPurgeRxAbort | platform::kPurgeTxClear | platform::kPurgeRxClear;

}  // namespace

SerialLink::SerialLink(platform::CommSystem& comm, LinkHost& host, DeviceNameFn deviceName, WriteStallRule stall)
    : comm_(comm), host_(host), deviceName_(std::move(deviceName)), stall_(std::move(stall)) {
  if (!deviceName_) deviceName_ = [](std::string_view text) { return std::string(text); };
}

SerialLink::~SerialLink() { stopReader(); }

void SerialLink::open() {
  // The open button is disabled while the port counts as open and the close releases all, so
  // this finds nothing; it keeps a thread of an earlier open from outliving its link regardless.
  stopReader();

  auto readDone = comm_.createEvent(true);
  if (!readDone) {
    host_.showNotice(kTextCreateEventError);
    return;
  }

  auto port = comm_.openPort(deviceName_(host_.portBoxText()));
  if (!port) {
    readDone->close();
    host_.showNotice(kTextOpenFailed);
    return;
  }

  // These results are not examined: the port keeps its own values where it refuses them.
  port->setTimeouts();
  port->setQueueSizes(kInputQueueSize, kOutputQueueSize);
  platform::LineSettings settings{};
  port->getLineSettings(settings);

  // Every way out below that does not keep the port also closes the event this attempt made:
  // nothing would ever use it, and the next open makes its own.
  const auto release = [&] {
    port->close();
    readDone->close();
  };

  try {
    settings.baudRate = host_.baudRateFromBox();
  } catch (...) {
    release();
    throw;
  }
  settings.byteSize = 8;
  settings.parity = 0;
  settings.stopBits = 0;

  const bool accepted = port->setLineSettings(settings);
  host_.setPortOpen(accepted);

  if (!port->setEventMask(platform::kEvRxChar)) {
    release();
    host_.setPortOpen(false);
    host_.showNotice(kTextSetCommMaskError);
    return;
  }
  if (!accepted) {
    release();
    return;
  }

  host_.setOpenButtonEnabled(false);
  CommHandle = port;
  ReadDoneEvent = readDone;
  // Set here rather than by the thread, so that a close that comes before the thread's first
  // step still stops it.
  ReaderRunning = std::make_shared<std::atomic<bool>>(true);
  thread_ = comm_.startThread(
      [port, readDone, running = ReaderRunning, &host = host_] { CommWatchThread(port, readDone, running, host); });
  if (!thread_) {
    ReaderRunning->store(false);
    host_.showOwnedNotice(kTextNoCreateThread);
  }
  // The box above runs a loop in which a send may have failed and closed the port.
  if (CommHandle == port) port->raiseDtr();
}

void SerialLink::close() {
  if (!host_.portOpen()) return;
  host_.resetPlotSwitch();
  host_.stopAutoSend();
  stopReader();
  host_.setOpenButtonEnabled(true);
  host_.setPortOpen(false);
}

void SerialLink::stopReader() {
  if (ReaderRunning) ReaderRunning->store(false);
  if (CommHandle) CommHandle->setEventMask(0);
  // Closing the event releases a thread that waits for the handshake. Closing the port also
  // ends a wait for port events that the thread entered after the mask was cleared; both objects
  // stay valid for the thread until it lets go of them, so it can only find them closed.
  if (ReadDoneEvent) {
    ReadDoneEvent->close();
    ReadDoneEvent.reset();
  }
  if (CommHandle) {
    CommHandle->purge(kPurgeAll);
    CommHandle->close();
    CommHandle.reset();
  }
  // The thread waits for nothing on the window thread once released, so this returns promptly.
  if (thread_) {
    thread_->join();
    thread_.reset();
  }
  ReaderRunning.reset();
}

void SerialLink::freeHandshake(const std::shared_ptr<platform::Event>& readDone) {
  if (readDone && ReadDoneEvent == readDone) readDone->set();
}

void SerialLink::closePortIf(const std::shared_ptr<platform::SerialPort>& port) {
  if (port && CommHandle == port) {
    port->close();
    CommHandle.reset();
  }
}

void SerialLink::closeReadDoneIf(const std::shared_ptr<platform::Event>& readDone) {
  if (readDone && ReadDoneEvent == readDone) {
    readDone->close();
    ReadDoneEvent.reset();
  }
}

void SerialLink::CommWatchThread(std::shared_ptr<platform::SerialPort> port, std::shared_ptr<platform::Event> readDone,
                                 std::shared_ptr<std::atomic<bool>> running, LinkHost& host) {
  while (running->load()) {
    std::uint32_t mask = 0;
    // A wait that failed, or that ended because the port was closed, would end the same way at
    // once if repeated: end the thread instead of spinning. Nothing is received on this port
    // until it is closed and opened again.
    if (!port->waitEvent(mask) || port->isClosed()) return;
    if ((mask & platform::kEvRxChar) == 0) continue;
    // False once the link has closed the event: the close or a failure has let go of the port.
    if (!readDone->wait()) return;
    readDone->reset();
    if (!host.postCommNotify()) {
      // No notification is outstanding, so the handshake must not stay taken.
      readDone->set();
      host.noticeFromThread(kTextPostMessageError);
      return;
    }
  }
}

void SerialLink::receive() {
  const auto port = CommHandle;
  const auto readDone = ReadDoneEvent;
  const auto running = ReaderRunning;
  if (!port) {
    // Late: the close or a failure closed the port. A write failure may have left the event.
    freeHandshake(readDone);
    return;
  }

  // The handshake is freed on every way out, an exception from the decoder included. Each box
  // below runs a loop in which the close (and even a new open) may run, so after a box only
  // what is still this notification's link is touched.
  struct FreeOnExit {
    SerialLink& link;
    const std::shared_ptr<platform::Event>& readDone;
    ~FreeOnExit() { link.freeHandshake(readDone); }
  } freeOnExit{*this, readDone};

  std::uint32_t queued = 0;
  if (!port->queuedInput(queued)) {
    host_.showNotice(kTextClearCommError);
    if (CommHandle == port) port->purge(platform::kPurgeRxAbort | platform::kPurgeRxClear);
    return;
  }
  if (queued == 0) return;

  const auto n = std::min<std::uint32_t>(queued, kReceiveBufferSize);
  std::fill_n(rxBuffer_.begin(), n, std::uint8_t{0});
  std::uint32_t got = 0;
  switch (port->read(rxBuffer_.data(), n, got)) {
    case platform::IoStatus::Done: break;
    case platform::IoStatus::Pending: port->completeRead(got); break;
    case platform::IoStatus::Failed:
      // Auto-send stops before the box: every tick would fail on this port from now on.
      host_.stopAutoSend();
      host_.showNotice(kTextReadFileError);
      if (running) running->store(false);
      freeHandshake(readDone);
      closeReadDoneIf(readDone);
      closePortIf(port);
      return;
  }
  got = std::min(got, n);
  if (got == 0) return;
  host_.processReceived(rxBuffer_.data(), static_cast<std::int32_t>(got));
}

void SerialLink::SendHexText(std::string_view text) {
  protocol::CommandBuffer bytes;
  const auto encoded = protocol::HexTextToBytes(text, bytes);
  if (!encoded) {
    // More bytes than one command may hold: nothing is counted or sent.
    host_.showMessage(kTextCommandTooLong);
    return;
  }
  const auto n = static_cast<std::uint32_t>(*encoded);
  TxCount += n;
  host_.setTxCountText(protocol::DecimalText(TxCount));
  if (n == 0) return;

  const auto port = CommHandle;
  if (!port) {
    // A read or write failure closed the port while it still counts as open: this send fails
    // too, and no closed handle is touched.
    failedSend();
    return;
  }

  auto status = port->write(bytes.data(), n);
  if (status == platform::IoStatus::Failed) {
    const auto readDone = ReadDoneEvent;
    const auto running = ReaderRunning;
    failedSend();
    // The dialog's loop may have run the close, a new open or another failure.
    if (CommHandle != port) return;
    if (running) running->store(false);
    closePortIf(port);
    closeReadDoneIf(readDone);
    return;
  }
  if (status == platform::IoStatus::Pending) status = finishWrite(*port);
  if (status == platform::IoStatus::Failed) {
    failedSend();
    closePortIf(port);
  }
}

platform::IoStatus SerialLink::finishWrite(platform::SerialPort& port) {
  auto lastProgress = stall_.now();
  for (;;) {
    const auto idle = stall_.now() - lastProgress;
    if (idle >= stall_.limit) {
      // Given up: what is still pending must neither reach the line later nor hold the port's
      // close in the kernel's drain.
      port.purge(platform::kPurgeTxAbort | platform::kPurgeTxClear);
      return platform::IoStatus::Failed;
    }
    std::uint32_t taken = 0;
    const auto status = port.awaitWrite(std::chrono::ceil<std::chrono::milliseconds>(stall_.limit - idle), taken);
    if (status != platform::IoStatus::Pending) return status;
    if (taken > 0) lastProgress = stall_.now();
  }
}

void SerialLink::failedSend() {
  // Auto-send stops first, so that ticks do not ask again, one dialog after another, on a port
  // that can no longer be written: the operator could never reach the switch between them.
  host_.stopAutoSend();
  host_.showMessage(kTextSendError);
}

void SerialLink::resetTxCount() {
  TxCount = 0;
  host_.setTxCountText("0");
}

}  // namespace serial
