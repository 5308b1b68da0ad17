#pragma once
// A window for the handler tests: built over the fake serial services of the link tests, with
// every box recorded and closed. The comm-event thread is not started: these tests hand received
// bytes to the window themselves, so no thread runs beside Qt's event loop.

#include <cstdint>
#include <memory>
#include <vector>

#include <QAbstractButton>
#include <QStringList>
#include <QTest>

#include "FakeComm.h"
#include "TestSupport.h"
#include "console/TForm1.h"
#include "ui_TForm1.h"

class WindowComm : public platform::CommSystem {
 public:
  serial_test::FakeComm fake;

  std::shared_ptr<platform::Event> createEvent(bool initiallySignalled) override {
    return fake.createEvent(initiallySignalled);
  }
  std::shared_ptr<platform::SerialPort> openPort(const std::string& deviceName) override {
    return fake.openPort(deviceName);
  }
  std::unique_ptr<platform::Thread> startThread(std::function<void()>) override { return std::make_unique<NoThread>(); }

  // Bytes written to the last port opened; empty when none was opened.
  std::vector<std::uint8_t> written() {
    const auto port = fake.lastPort();
    return port ? port->written() : std::vector<std::uint8_t>{};
  }

 private:
  class NoThread : public platform::Thread {
   public:
    void join() override {}
  };
};

class CountingForm : public TForm1 {
 public:
  using TForm1::TForm1;
  int ticks = 0;
  void Timer1Timer(QObject* Sender) override {
    ++ticks;
    TForm1::Timer1Timer(Sender);
  }
};

struct Console {
  Console() : form(std::make_unique<CountingForm>(Ports({{"p0", "/dev/ttyS0"}}), comm)), ui(*form->ui) {}

  // Opens the port through the open button; the port then counts as open.
  bool OpenPort() {
    QTest::mouseClick(ui.BitBtn1, Qt::LeftButton);
    return TForm1Access::PortOpen(*form);
  }
  void Press(QAbstractButton* button) {
    // The calibrate button is hidden; a click from code reaches it all the same.
    if (button->isVisible())
      QTest::mouseClick(button, Qt::LeftButton);
    else
      button->click();
  }
  void Feed(const std::vector<std::uint8_t>& bytes) {
    form->ProcessReceived(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    form->FlushDump();
  }
  QStringList Texts() const {
    QStringList texts;
    for (const platform::ui::BoxInfo& info : boxes.shown) texts << info.text;
    return texts;
  }

  BoxRecorder boxes;
  WindowComm comm;
  std::unique_ptr<CountingForm> form;
  Ui::TForm1& ui;
};
