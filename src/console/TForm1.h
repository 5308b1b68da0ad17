#pragma once
// The main window. The controls come from TForm1.ui (ui->ComboBox3 and so on); the handlers
// carry the names of the events they answer, and every one of them runs inside the exception
// boundary (platform/ui/Guard.h).

#include <QEvent>
#include <QMainWindow>
#include <memory>

#include "console/dump/DumpShaper.h"
#include "console/scaling/ChartScaling.h"
#include "platform/serial/PortList.h"
#include "platform/ui/PlatformTimer.h"
#include "platform/ui/RefreshSchedule.h"
#include "protocol/ReportDecoder.h"
#include "serial/LinkHost.h"

namespace platform {
class CommSystem;
}
namespace serial {
class SerialLink;
}

namespace platform::chart {
class ChartSeries;
}
namespace platform::ui {
class MemoLayouts;
}

namespace Ui {
class TForm1;
}

class TForm1 : public QMainWindow, private protocol::DecoderOutputs, private serial::LinkHost {
  Q_OBJECT

 public:
  // Builds the form and runs FormCreate, which lists the ports of the given source. The serial
  // link runs on comm, which must outlive the window. The program's main() hands in the system's
  // port list and serial devices; tests hand in their own.
  TForm1(std::unique_ptr<platform::PortListSource> ports, platform::CommSystem& comm, QWidget* parent = nullptr);
  ~TForm1() override;

  // The event type of the comm notification that the serial link posts to the window.
  static QEvent::Type CommNotifyEventType();

  std::unique_ptr<Ui::TForm1> ui;
  platform::ui::PlatformTimer* Timer1 = nullptr;  // disabled, 1000 ms until auto-send sets it

  void BitBtn1Click(QObject* Sender);
  void FormCreate(QObject* Sender);
  // Virtual so that tests can watch the window's close run it.
  virtual void Button1Click(QObject* Sender);
  void Button2Click(QObject* Sender);
  void Button3Click(QObject* Sender);
  // Virtual so that tests can count the ticks.
  virtual void Timer1Timer(QObject* Sender);
  void Button4Click(QObject* Sender);
  void Button5Click(QObject* Sender);
  void ComboBox3Change(QObject* Sender);
  void Series1AfterAdd(platform::chart::ChartSeries& Sender, int ValueIndex);
  void BitBtn2Click(QObject* Sender);
  void BitBtn3Click(QObject* Sender);
  void FormActivate(QObject* Sender);
  void BitBtn4Click(QObject* Sender);
  void Button6Click(QObject* Sender);

  void WMCommNotify(QEvent& Message);

  // Decodes a batch of received bytes with the switches as the captions show them.
  void ProcessReceived(const std::uint8_t* bytes, std::int32_t count);
  // Inserts the hex-dump text that waits for the memo's next refresh.
  void FlushDump();

 protected:
  bool event(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  friend struct TForm1Access;

  void connectHandlers();
  void resetBottomAxis();
  // The send button's and the auto-send tick's one procedure: the check that stops a send, or
  // empty when the command box's text goes to the line.
  std::string_view SendCheck() const;
  void SendCommandBox();
  void SendText(std::string_view text);

  // What the serial link asks of the window.
  std::string portBoxText() override;
  std::int32_t baudRateFromBox() override;
  bool portOpen() override { return FPortOpen; }
  void setPortOpen(bool open) override { FPortOpen = open; }
  void setOpenButtonEnabled(bool enabled) override;
  void resetPlotSwitch() override;
  void stopAutoSend() override;
  void setTxCountText(std::string_view text) override;
  void showNotice(std::string_view text) override;
  void showOwnedNotice(std::string_view text) override;
  void showMessage(std::string_view text) override;
  void processReceived(const std::uint8_t* bytes, std::int32_t count) override;
  bool postCommNotify() override;
  void noticeFromThread(std::string_view text) override;

  // Read-outs that the decoder sets.
  void rxCountChanged(std::string_view text) override;
  void distanceChanged(std::string_view text) override;
  void addPoint(double x, double y, std::string_view label, std::uint32_t color) override;
  void addressChanged(std::string_view text) override;
  void dumpInserted(std::string_view text) override;
  void setNoteText(const QString& text);
  // The index of the command box's item that its text stands for, or -1: the box's selection as
  // the operator sees it, also after typing and completion.
  int ComboBox3ItemIndex() const;
  void firstActivation();

  bool FPortOpen = false;
  bool activated_ = false;
  // The box ("未打开串口" or "缓冲区为空") that the last auto-send tick ended with, or
  // empty when it sent. While the same condition lasts, further ticks stay silent.
  std::string_view lastTickBox_;
  // The window repaints, and the memo takes the dump, on the display's refresh schedule, however
  // many batches change them in between.
  platform::ui::RefreshSchedule repaint_;
  platform::ui::RefreshSchedule dumpRefresh_;
  console::DumpShaper pendingDump_;
  platform::ui::MemoLayouts* memoLayouts_ = nullptr;  // a child of Memo1
  protocol::ReportDecoder decoder_;
  console::ChartScaling scaling_;
  std::unique_ptr<serial::SerialLink> link_;
  std::unique_ptr<platform::PortListSource> portList_;
};

// The one main window, set while it exists.
extern TForm1* Form1;
