#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QStatusBar>

#include "platform/ui/Fonts.h"
#include "platform/ui/Guard.h"
#include "serial/SerialLink.h"
#include "ui_TForm1.h"

namespace {

// One application object for the whole test program, with the same exception net as the console.
class QtEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "console_test";
    static char* argv[] = {name, nullptr};
    FApp = std::make_unique<platform::ui::GuardedApplication>(argc, argv);
    platform::ui::RegisterFontSubstitutes();
    // Windows come and go in every test; none of them ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override { FApp.reset(); }

 private:
  std::unique_ptr<QApplication> FApp;
};

const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

BoxRecorder::BoxRecorder() {
  FPrevious = platform::ui::SetBoxHook([this](const platform::ui::BoxInfo& info, QMessageBox& box) {
    shown.push_back(info);
    if (onShow)
      onShow(info, box);
    else
      box.accept();
  });
}

BoxRecorder::~BoxRecorder() { platform::ui::SetBoxHook(std::move(FPrevious)); }

std::unique_ptr<platform::PortListSource> Ports(std::vector<platform::PortEntry> entries) {
  return std::make_unique<FakePortList>(std::move(entries));
}

QString TForm1Access::NoteText(const TForm1& form) { return form.ui->StatusBar1->currentMessage(); }

std::int64_t TForm1Access::TxCount(const TForm1& form) { return form.Link->txCount(); }
