#pragma once
// What the serial link needs from the main window. Every change the link makes to the window
// goes through here. All members run on the window thread, except postCommNotify and
// noticeFromThread, which the comm-event thread calls.

#include <cstdint>
#include <string>
#include <string_view>

namespace serial {

class LinkHost {
 public:
  virtual ~LinkHost() = default;

  // The port box's text (ComboBox1), unchanged.
  virtual std::string portBoxText() = 0;
  // The baud box's text (ComboBox2) as a number box integer; throws platform::EConvertError.
  virtual std::int32_t baudRateFromBox() = 0;

  // FPortOpen: true while the port counts as open.
  virtual bool portOpen() = 0;
  virtual void setPortOpen(bool open) = 0;
  // BitBtn1, the open button.
  virtual void setOpenButtonEnabled(bool enabled) = 0;
  // BitBtn2's caption back to "显示波形": plotting off.
  virtual void resetPlotSwitch() = 0;
  // Timer1 disabled; the auto-send button's caption stays. Called by the close, and by a send
  // or read failure that closes (or a send that finds closed) the port handle.
  virtual void stopAutoSend() = 0;
  // Label9, the sent-bytes read-out.
  virtual void setTxCountText(std::string_view text) = 0;

  // The "Notice" box with no owner: runs a local event loop and returns when the operator closes
  // it. Other handlers, the close included, may run inside it.
  virtual void showNotice(std::string_view text) = 0;
  // The box owned by the main window with the system's default caption.
  virtual void showOwnedNotice(std::string_view text) = 0;
  // The modal message dialog; its loop goes on dispatching notifications and timer ticks.
  virtual void showMessage(std::string_view text) = 0;

  // Counts and decodes received bytes with the window's current switches. May throw.
  virtual void processReceived(const std::uint8_t* bytes, std::int32_t count) = 0;

  // Comm-event thread: posts one receive notification to the window thread, whose handler calls
  // SerialLink::receive. False when the post is refused. Must not block.
  virtual bool postCommNotify() = 0;
  // Comm-event thread: queues a "Notice" box for the window thread and returns at once.
  virtual void noticeFromThread(std::string_view text) = 0;
};

}  // namespace serial
