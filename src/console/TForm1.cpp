#include "console/TForm1.h"

#include <QCloseEvent>
#include <QCompleter>
#include <QDesktopServices>
#include <QLineEdit>
#include <QStringList>
#include <QUrl>
#include <qcustomplot.h>

#include "console/Texts.h"
#include "platform/ui/Guard.h"
#include "platform/ui/LabelAutoSize.h"
#include "protocol/CommandEncoder.h"
#include "ui_TForm1.h"

using console::text::Q;
using platform::ui::guarded;
using platform::ui::RunGuarded;

TForm1* Form1 = nullptr;

TForm1::TForm1(std::unique_ptr<platform::PortListSource> ports, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()), FPortList(std::move(ports)) {
  Form1 = this;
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
  setupChartLook();
  connectHandlers();
  ui->ComboBox1->setFocus(Qt::OtherFocusReason);

  RunGuarded([this] { FormCreate(this); });
}

TForm1::~TForm1() {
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

void TForm1::setupChartLook() {
  QCustomPlot* plot = ui->Chart1;
  QFont titleFont(QStringLiteral("Arial"));
  titleFont.setPixelSize(14);
  auto* title = new QCPTextElement(plot, Q(console::text::kChartTitle), titleFont);
  title->setTextColor(Qt::black);
  plot->plotLayout()->insertRow(0);
  plot->plotLayout()->addElement(0, 0, title);
  QLinearGradient background(0, 0, 0, 1);
  background.setCoordinateMode(QGradient::ObjectMode);
  background.setColorAt(0, Qt::white);
  background.setColorAt(1, QColor(202, 188, 181));
  plot->setBackground(QBrush(background));
  plot->legend->setVisible(false);
}

void TForm1::resetBottomAxis() { ui->Chart1->xAxis->setRange(0, 199); }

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

// The serial link, the send commands, the clear and the chart are wired in here.
void TForm1::BitBtn1Click(QObject*) {}
void TForm1::Button1Click(QObject*) {}
void TForm1::Button2Click(QObject*) {}
void TForm1::Button3Click(QObject*) {}
void TForm1::Timer1Timer(QObject*) {}
void TForm1::Button4Click(QObject*) {}
void TForm1::Series1AfterAdd(QObject*, int) {}
void TForm1::Button6Click(QObject*) {}
void TForm1::WMCommNotify(QEvent&) {}
