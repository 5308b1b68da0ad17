#include "E2ESupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/Fonts.h"
#include "platform/ui/Guard.h"

namespace {

// One application object for the whole test program, with the console's exception net.
class QtEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "e2e_test";
    static char* argv[] = {name, nullptr};
    FApp = std::make_unique<platform::ui::GuardedApplication>(argc, argv);
    platform::ui::RegisterFontSubstitutes();
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override { FApp.reset(); }

 private:
  std::unique_ptr<QApplication> FApp;
};

const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

namespace e2e {

BoxRecorder::BoxRecorder() {
  FPrevious = platform::ui::SetBoxHook([this](const platform::ui::BoxInfo& info, QMessageBox& box) {
    shown.push_back(info);
    box.accept();
  });
}

BoxRecorder::~BoxRecorder() { platform::ui::SetBoxHook(std::move(FPrevious)); }

std::size_t BoxRecorder::count(const QString& text) const {
  std::size_t n = 0;
  for (const auto& box : shown) n += box.text == text ? 1 : 0;
  return n;
}

Watchdog::Watchdog(std::string what, std::chrono::milliseconds deadline) : FWhat(std::move(what)) {
  FThread = std::thread([this, deadline] {
    std::unique_lock lock(FMutex);
    if (!FDone.wait_for(lock, deadline, [this] { return FDisarmed; })) {
      std::fprintf(stderr, "watchdog: %s did not return within %lld ms\n", FWhat.c_str(),
                   static_cast<long long>(deadline.count()));
      std::abort();
    }
  });
}

void Watchdog::disarm() {
  {
    std::lock_guard lock(FMutex);
    FDisarmed = true;
  }
  FDone.notify_all();
}

Watchdog::~Watchdog() {
  disarm();
  FThread.join();
}

}  // namespace e2e
