#include "console/TForm1.h"

#include <QCloseEvent>
#include <QCompleter>
#include <QDesktopServices>
#include <QLineEdit>
#include <QStringList>
#include <QUrl>
#include <QLocale>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include "console/Texts.h"
#include "platform/chart/TChart.h"
#include "platform/serial/CommApi.h"
#include "platform/serial/DeviceName.h"
#include "platform/text/Convert.h"
#include "platform/ui/Boxes.h"
#include "platform/ui/Guard.h"
#include "platform/ui/LabelAutoSize.h"
#include "protocol/CommandEncoder.h"
#include "serial/SerialLink.h"
#include "ui_TForm1.h"

using console::text::Q;
using platform::ui::guarded;
using platform::ui::RunGuarded;

TForm1* Form1 = nullptr;

TForm1::TForm1(std::unique_ptr<platform::PortListSource> ports, platform::CommSystem& comm, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()), FPortList(std::move(ports)) {
  Form1 = this;
  serial::LinkHost& host = *this;
  Link = std::make_unique<serial::SerialLink>(comm, host, platform::DeviceNameFor);
  ui->setupUi(this);

  // Fixed frame with close and minimise boxes, no maximise; no title of its own.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(960, 669);
  move(425, 157);

  // The preset commands; the box shows no text until FormCreate selects one.
  for (std::string_view preset : protocol::kPresetCommands) ui->ComboBox3->addItem(Q(preset));
  ui->ComboBox3->setCurrentIndex(-1);

  for (QComboBox* box : {ui->ComboBox1, ui->ComboBox2, ui->ComboBox3, ui->ComboBox4, ui->ComboBox5}) {
    // Typed text that begins an item is completed to it, in any case.
    if (QCompleter* completer = box->completer()) {
      completer->setCompletionMode(QCompleter::InlineCompletion);
      completer->setCaseSensitivity(Qt::CaseInsensitive);
    }
  }

  Timer1 = new platform::ui::PlatformTimer(this);
  Timer1->setEnabled(false);
  Timer1->setOnTimer(guarded([this] { Timer1Timer(Timer1); }));

  platform::ui::EnableLabelAutoSize(this);
  ui->Chart1->SetTitle(Q(console::text::kChartTitle));
  ui->Chart1->Series1().SetOnAfterAdd([this](ChartSeries& series, int index) { Series1AfterAdd(series, index); });
  // The dump grows for hours; an undo history of every insertion would double its memory.
  ui->Memo1->setUndoRedoEnabled(false);
  FRepaintTimer.setSingleShot(true);
  connect(&FRepaintTimer, &QTimer::timeout, this,
          [this] { QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority); });
  FDumpTimer.setSingleShot(true);
  connect(&FDumpTimer, &QTimer::timeout, this, guarded([this] { FlushDump(); }));
  connectHandlers();
  ui->ComboBox1->setFocus(Qt::OtherFocusReason);

  RunGuarded([this] { FormCreate(this); });
}

TForm1::~TForm1() {
  // The link's thread posts to this window: it ends before the window goes.
  Link.reset();
  if (Form1 == this) Form1 = nullptr;
}

QEvent::Type TForm1::CommNotifyEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void TForm1::connectHandlers() {
  const auto click = [this](QAbstractButton* button, void (TForm1::*handler)(QObject*)) {
    connect(button, &QAbstractButton::clicked, this, guarded([this, button, handler] { (this->*handler)(button); }));
  };
  click(ui->BitBtn1, &TForm1::BitBtn1Click);
  click(ui->Button1, &TForm1::Button1Click);
  click(ui->Button2, &TForm1::Button2Click);
  click(ui->Button3, &TForm1::Button3Click);
  click(ui->Button4, &TForm1::Button4Click);
  click(ui->Button5, &TForm1::Button5Click);
  click(ui->BitBtn2, &TForm1::BitBtn2Click);
  click(ui->BitBtn3, &TForm1::BitBtn3Click);
  click(ui->BitBtn4, &TForm1::BitBtn4Click);
  click(ui->Button6, &TForm1::Button6Click);

  // The note follows the operator's changes only: a pick from the list or by the arrow keys, an
  // edit of the text, and a completion. Selections made by the program raise none of these.
  // An edit is handled once its key press is through, since the inline completion that may follow
  // it changes the text after textEdited.
  const auto change = guarded([this] { ComboBox3Change(ui->ComboBox3); });
  connect(ui->ComboBox3, &QComboBox::activated, this, change);
  connect(ui->ComboBox3->lineEdit(), &QLineEdit::textEdited, this, change, Qt::QueuedConnection);
  if (QCompleter* completer = ui->ComboBox3->completer()) {
    connect(completer, qOverload<const QString&>(&QCompleter::activated), this, change);
    connect(completer, qOverload<const QString&>(&QCompleter::highlighted), this, change);
  }
}

void TForm1::resetBottomAxis() {
  console::ForwardingAxis bottom(ui->Chart1->BottomAxis());
  console::ResetBottomAxis(bottom);
}

void TForm1::setNoteText(const QString& text) {
  if (ui->StatusBar1->currentMessage() != text) ui->StatusBar1->showMessage(text);
}

int TForm1::ComboBox3ItemIndex() const {
  const QComboBox* box = ui->ComboBox3;
  const QString text = box->currentText();
  const int current = box->currentIndex();
  if (current >= 0 && box->itemText(current) == text) return current;
  return box->findText(text, Qt::MatchFixedString);
}

void TForm1::firstActivation() {
  if (FActivated) return;
  FActivated = true;
  RunGuarded([this] { FormActivate(this); });
}

bool TForm1::event(QEvent* e) {
  if (e->type() == CommNotifyEventType()) {
    RunGuarded([this, e] { WMCommNotify(*e); });
    return true;
  }
  switch (e->type()) {
    case QEvent::WindowActivate:
      firstActivation();
      break;
    case QEvent::StatusTip:
      return true;  // the status bar shows the note text only
    case QEvent::UpdateRequest:
      // A stream of small batches would otherwise repaint the window on every pass of the loop.
      if (FSinceRepaint.isValid() && FSinceRepaint.elapsed() < kRepaintIntervalMs) {
        if (!FRepaintTimer.isActive())
          FRepaintTimer.start(static_cast<int>(kRepaintIntervalMs - FSinceRepaint.elapsed()));
        return true;
      }
      FSinceRepaint.start();
      break;
    default:
      break;
  }
  return QMainWindow::event(e);
}

void TForm1::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // Without a title of its own the window system would show the program's name instead.
  if (QWindow* window = windowHandle(); window && windowTitle().isEmpty()) window->setTitle(QStringLiteral(" "));
  firstActivation();
}

void TForm1::closeEvent(QCloseEvent* e) {
  if (FPortOpen) RunGuarded([this] { Button1Click(this); });
  QMainWindow::closeEvent(e);
}

void TForm1::FormCreate(QObject*) {
  FPortOpen = false;

  // Items read before a failure stay in the list; the box then shows no text and the start
  // selections are not made.
  QStringList names;
  const auto fillPortBox = [this, &names] {
    ui->ComboBox1->addItems(names);
    ui->ComboBox1->setCurrentIndex(-1);
  };
  ui->ComboBox1->clear();
  ui->ComboBox1->clearEditText();
  try {
    for (const platform::PortEntry& entry : FPortList ? FPortList->entries() : std::vector<platform::PortEntry>{}) {
      if (!entry.data) platform::RaiseInvalidDataType(entry.valueName);
      const std::string& data = *entry.data;
      names << QString::fromStdString(data.substr(0, data.find('\0')));
    }
  } catch (...) {
    fillPortBox();
    throw;
  }
  fillPortBox();

  ui->ComboBox1->setCurrentIndex(0);
  ui->ComboBox2->setCurrentIndex(0);
  ui->ComboBox3->setCurrentIndex(0);
  resetBottomAxis();
}

void TForm1::FormActivate(QObject*) { setNoteText(Q(console::text::kHelpOnActivate)); }

void TForm1::BitBtn4Click(QObject*) { setNoteText(Q(console::text::kHelpOnButton)); }

void TForm1::BitBtn3Click(QObject*) { QDesktopServices::openUrl(QUrl(QStringLiteral(SC_STORE_URL))); }

void TForm1::Button5Click(QObject*) {
  using namespace console::text;
  ui->Button5->setText(ui->Button5->text() == Q(kDumpOff) ? Q(kDumpOn) : Q(kDumpOff));
}

void TForm1::BitBtn2Click(QObject*) {
  using namespace console::text;
  ui->BitBtn2->setText(ui->BitBtn2->text() == Q(kPlotOff) ? Q(kPlotOn) : Q(kPlotOff));
}

void TForm1::ComboBox3Change(QObject*) {
  const int index = ComboBox3ItemIndex();
  if (index >= 0 && index < static_cast<int>(console::text::kCommandNotes.size()))
    setNoteText(Q(console::text::kCommandNotes[static_cast<std::size_t>(index)]));
}

void TForm1::Button3Click(QObject*) {
  FPendingDump.clear();
  ui->Memo1->clear();
  Link->ResetTxCount();
  Decoder.ResetCounters();
  ui->Label10->setText(QStringLiteral("0"));
  ui->Chart1->Series1().Clear();
  Scaling.Clear();
  resetBottomAxis();
}

void TForm1::SendCommandBox() {
  using namespace console::text;
  if (!FPortOpen) return platform::ui::MessageDialog(Q(kPortNotOpen));
  const QString text = ui->ComboBox3->currentText();
  if (text.isEmpty()) return platform::ui::MessageDialog(Q(kBufferEmpty));
  SendText(text.toStdString());
}

void TForm1::Button2Click(QObject*) { SendCommandBox(); }

// Ticks never nest: the event loop does not deliver a timer's tick again while the handler of
// its previous tick runs, so the ticks that fall due while this tick's dialog is open are not
// delivered inside it.
void TForm1::Timer1Timer(QObject*) { SendCommandBox(); }

void TForm1::Button4Click(QObject*) {
  using namespace console::text;
  if (ui->Button4->text() == Q(kAutoSendOff)) {
    ui->Button4->setText(Q(kAutoSendOn));
    const std::int32_t period = platform::StrToInt(ui->ComboBox4->currentText().toStdString());
    Timer1->setInterval(static_cast<std::uint32_t>(period));
    Timer1->setEnabled(true);
  } else {
    ui->Button4->setText(Q(kAutoSendOff));
    Timer1->setEnabled(false);
  }
}

void TForm1::Button6Click(QObject*) {
  using namespace console::text;
  if (!FPortOpen) return platform::ui::MessageDialog(Q(kPortNotOpen));
  const QString value = ui->ComboBox5->currentText();
  if (value.isEmpty()) return platform::ui::MessageDialog(Q(kBufferEmpty));
  SendText(protocol::CalibrateCommandText(platform::StrToInt(value.toStdString())));
}

void TForm1::Series1AfterAdd(ChartSeries& Sender, int) {
  console::ChartScalingAxes axes(*ui->Chart1);
  const console::ScalingTexts texts = Scaling.Series1AfterAdd(Sender.LastY(), Decoder.PointCount(), Sender.MaxX(),
                                                              axes, QLocale().decimalPoint().toStdString());
  ui->Edit2->setText(Q(texts.Edit2));
  ui->Edit1->setText(Q(texts.Edit1));
}

void TForm1::ProcessReceived(const std::uint8_t* bytes, std::int32_t count) {
  using namespace console::text;
  const bool dumpOn = ui->Button5->text() == Q(kDumpOn);
  const bool plotOn = ui->BitBtn2->text() == Q(kPlotOn);
  Decoder.ProcessReceived(bytes, count, dumpOn, plotOn, *this);
}

void TForm1::rxCountChanged(std::string_view text) { ui->Label10->setText(Q(text)); }

void TForm1::distanceChanged(std::string_view text) { ui->Label4->setText(Q(text)); }

void TForm1::addPoint(double x, double y, std::string_view label, std::uint32_t color) {
  ui->Chart1->Series1().AddXY(x, y, label, color);
}

void TForm1::addressChanged(std::string_view text) { ui->Label13->setText(Q(text)); }

void TForm1::dumpInserted(std::string_view text) {
  // The frame mark (carriage return, 0x0E) ends a line; 0x0E itself has no glyph to show. Lines
  // end with line separators inside paragraphs of a few hundred characters: a paragraph per
  // frame would cost the text document several hundred bytes a line over hours of streaming,
  // and long paragraphs cost a long relayout at every insertion.
  constexpr qsizetype kParagraphChars = 256;
  const qsizetype lastBreak = FPendingDump.lastIndexOf(QChar(u'\n'));
  qsizetype paragraph = lastBreak >= 0 ? FPendingDump.size() - lastBreak - 1
                                       : ui->Memo1->textCursor().block().length() + FPendingDump.size();
  FPendingDump.reserve(FPendingDump.size() + static_cast<qsizetype>(text.size()));
  for (const char c : text) {
    if (c == '\r') {
      const bool full = paragraph >= kParagraphChars;
      FPendingDump += full ? QChar(u'\n') : QChar(QChar::LineSeparator);
      paragraph = full ? 0 : paragraph + 1;
    } else if (c != '\x0E') {
      FPendingDump += QLatin1Char(c);
      ++paragraph;
    }
  }
  if (FDumpTimer.isActive()) return;
  const qint64 since = FSinceDump.isValid() ? FSinceDump.elapsed() : kDumpIntervalMs;
  if (since >= kDumpIntervalMs)
    FlushDump();
  else
    FDumpTimer.start(static_cast<int>(kDumpIntervalMs - since));
}

void TForm1::FlushDump() {
  FDumpTimer.stop();
  FSinceDump.start();
  if (FPendingDump.isEmpty()) return;
  // Replaces the selection, or goes in at the caret; the caret then follows the inserted text
  // by itself. Scrolling to the end lays out only the last lines.
  ui->Memo1->textCursor().insertText(FPendingDump);
  FPendingDump.clear();
  QScrollBar* bar = ui->Memo1->verticalScrollBar();
  bar->setValue(bar->maximum());
}

void TForm1::BitBtn1Click(QObject*) { Link->BitBtn1Click(); }

void TForm1::Button1Click(QObject*) { Link->Button1Click(); }

void TForm1::WMCommNotify(QEvent&) { Link->WMCommNotify(); }

void TForm1::SendText(std::string_view text) { Link->SendHexText(text); }

std::string TForm1::portBoxText() { return ui->ComboBox1->currentText().toStdString(); }

std::int32_t TForm1::baudRateFromBox() { return platform::StrToInt(ui->ComboBox2->currentText().toStdString()); }

void TForm1::setOpenButtonEnabled(bool enabled) { ui->BitBtn1->setEnabled(enabled); }

void TForm1::resetPlotSwitch() { ui->BitBtn2->setText(Q(console::text::kPlotOff)); }

void TForm1::stopAutoSend() { Timer1->setEnabled(false); }

void TForm1::setTxCountText(std::string_view text) { ui->Label9->setText(Q(text)); }

void TForm1::showNotice(std::string_view text) { platform::ui::NoticeBox(Q(text)); }

void TForm1::showOwnedNotice(std::string_view text) { platform::ui::OwnedNoticeBox(this, Q(text)); }

void TForm1::showMessage(std::string_view text) { platform::ui::MessageDialog(Q(text)); }

void TForm1::processReceived(const std::uint8_t* bytes, std::int32_t count) { ProcessReceived(bytes, count); }

bool TForm1::postCommNotify() {
  QCoreApplication::postEvent(this, new QEvent(CommNotifyEventType()));
  return true;
}

void TForm1::noticeFromThread(std::string_view text) {
  QMetaObject::invokeMethod(
      this, [message = Q(text)] { platform::ui::NoticeBox(message); }, Qt::QueuedConnection);
}
