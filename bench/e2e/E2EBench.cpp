// Whole-program figures of the console: CPU while it takes a 115,200-baud stream of distance
// frames with the dump and the chart on, keeping up with a stream ten times faster while the
// window answers clicks, the memory that an hour of the stream leaves behind, and the memory of
// the stream in real time with the window shown on a display and offscreen, and after a clear.
//
// The module simulator runs as a process of its own, so that this process's CPU time is the
// console's alone. Usage: bench_e2e [--seconds N] [--fast-seconds N] [--hour-frames N]
// [--batch-frames N] [--full-hour-each] [--only stream|fast|memory|replay|window]
// [--window-seconds N]

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "console/TForm1.h"
#include "console/Texts.h"
#include "fixtures/ProcessCounts.h"
#include "fixtures/ReportFrames.h"
#include "fixtures/TestLockFolder.h"
#include "platform/chart/TChart.h"
#include "platform/ui/Boxes.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Guard.h"
#include "ui_TForm1.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// 115,200 baud, 10 bits a byte, 7 bytes a frame: about 1,650 frames a second.
constexpr double kLineRate = 1650.0;

struct Options {
  double seconds = 60;
  double fastSeconds = 15;
  double fastRate = 10 * kLineRate;
  long long hourFrames = static_cast<long long>(3600 * kLineRate);
  // Frames fed with the dump and the chart on; the dump alone takes tens of microseconds a frame,
  // so the default is a twelfth of an hour and --hour-frames 5940000 feeds the whole hour.
  long long memoryFrames = 500000;
  bool breakdown = false;
  int batchFrames = 1;
  bool fullHourEach = false;
  int clickEveryMs = 100;
  std::string only;
  // The display switches of the 115,200-baud stream: both, dump, chart or none.
  std::string display = "both";
  long long replayFrames = 16500;
  // Length of each real-time memory run of --only window.
  double windowSeconds = 300;
};

class NoPorts : public platform::PortListSource {
 public:
  std::vector<platform::PortEntry> entries() override { return {}; }
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long long HeapInUse() { return static_cast<long long>(mallinfo2().uordblks + mallinfo2().hblkhd); }

void RunLoopFor(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the event loop until condition holds or the deadline passes.
bool RunLoopUntil(const std::function<bool()>& condition, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (Clock::now() >= end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

// The simulator as a child process: its device path from the first line it prints, its counts
// from the line it prints when it ends.
class SimulatorProcess {
 public:
  explicit SimulatorProcess(const std::vector<std::string>& args) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> all = {SENSOR_SIM_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (pid_ > 0) path_ = readLine(out_, std::chrono::seconds(10));
  }

  ~SimulatorProcess() {
    stop();
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }

  const std::string& devicePath() const { return path_; }

  // Ends the simulator; false when its counts could not be read.
  bool stop() {
    if (pid_ <= 0) return stopped_;
    ::kill(pid_, SIGTERM);
    std::string text;
    char buffer[4096];
    for (;;) {
      const ssize_t r = ::read(err_, buffer, sizeof buffer);
      if (r > 0) {
        text.append(buffer, static_cast<std::size_t>(r));
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      break;
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    const auto at = text.rfind("sent ");
    unsigned long long frames = 0, bytes = 0;
    stopped_ = at != std::string::npos &&
               std::sscanf(text.c_str() + at, "sent %llu frames (%llu bytes)", &frames, &bytes) == 2;
    framesSent = frames;
    bytesSent = bytes;
    return stopped_;
  }

  unsigned long long framesSent = 0;
  unsigned long long bytesSent = 0;

 private:
  static std::string readLine(int fd, std::chrono::seconds deadline) {
    std::string line;
    const auto end = Clock::now() + deadline;
    char c;
    while (Clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      if (::read(fd, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return {};
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string path_;
  bool stopped_ = false;
};

// Counts the window's receive notifications, for the size of an average batch.
class NotificationCounter : public QObject {
 public:
  long long count = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == TForm1::CommNotifyEventType()) ++count;
    return false;
  }
};

// Clicks on the help button, each posted from a thread of its own to the window thread's queue
// like any input, with the delay until the handler has set the note.
class ClickProbe {
 public:
  ClickProbe(TForm1& form, int everyMs) : form_(form) {
    const QString help = console::text::Q(console::text::kHelpOnButton);
    QObject::connect(form.ui->StatusBar1, &QStatusBar::messageChanged, &form, [this, help](const QString& text) {
      if (!pending_.load() || text != help) return;
      const auto posted = Clock::time_point(Clock::duration(postedAt_.load()));
      delays_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - posted).count());
      form_.ui->StatusBar1->showMessage(QString());  // so the next click changes the note again
      pending_.store(false);
    });
    thread_ = std::thread([this, everyMs] {
      std::unique_lock lock(mutex_);
      while (!stop_) {
        if (wake_.wait_for(lock, std::chrono::milliseconds(everyMs), [this] { return stop_; })) break;
        if (pending_.load()) continue;  // the last click has not been handled yet
        pending_.store(true);
        postedAt_.store(Clock::now().time_since_epoch().count());
        QMetaObject::invokeMethod(
            &form_, [this] { QTest::mouseClick(form_.ui->BitBtn4, Qt::LeftButton); }, Qt::QueuedConnection);
      }
    });
  }

  ~ClickProbe() { stop(); }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  std::vector<double> delays() const { return delays_; }

 private:
  TForm1& form_;
  std::atomic<bool> pending_{false};
  std::atomic<Clock::rep> postedAt_{0};
  std::vector<double> delays_;  // window thread only
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

struct StreamResult {
  bool ok = false;
  std::string error;
  double seconds = 0;
  double cpuPercent = 0;
  unsigned long long framesSent = 0;
  unsigned long long bytesSent = 0;
  long long rx = 0;
  long long framesPlotted = 0;
  long long dumpLines = 0;
  double averageBatch = 0;
  std::vector<double> clickDelays;
};

// What a memory run adds to a stream: a look before the reports start, one every so many
// seconds while they come, and one when every byte has arrived.
struct StreamProbes {
  std::function<void(TForm1&)> before;
  double sampleEverySeconds = 0;
  std::function<void(TForm1&, double seconds)> sample;
  std::function<void(TForm1&)> after;
};

// Runs the event loop for the given time, calling probes.sample every sampleEverySeconds.
void RunLoopSampling(TForm1& form, double seconds, const StreamProbes* probes) {
  if (probes == nullptr || probes->sampleEverySeconds <= 0) return RunLoopFor(seconds);
  const auto t0 = Clock::now();
  for (double done = 0; seconds - done > 0.1;) {
    RunLoopFor(std::min(probes->sampleEverySeconds, seconds - done));
    done = std::chrono::duration<double>(Clock::now() - t0).count();
    probes->sample(form, done);
  }
}

// Dumped lines in the memo, counted a paragraph at a time: a copy of the whole text would leave
// its own mark in the memory that a memory run measures.
long long DumpLines(const QPlainTextEdit& memo) {
  long long lines = 0;
  for (QTextBlock block = memo.document()->firstBlock(); block.isValid(); block = block.next())
    lines += block.text().count(QChar::LineSeparator) + (block.next().isValid() ? 1 : 0);
  return lines;
}

// Opens the simulator's device in the window with the dump and the chart on, starts the module's
// automatic reports, measures for the given time, stops the reports and checks that every byte
// the simulator sent has arrived.
StreamResult RunStream(double rate, double seconds, int clickEveryMs, bool dumpOn = true, bool plotOn = true,
                       const StreamProbes* probes = nullptr) {
  StreamResult result;
  std::ostringstream rateText;
  rateText << rate;
  SimulatorProcess sim({"--rate", rateText.str()});
  if (sim.devicePath().empty()) {
    result.error = "the simulator did not start";
    return result;
  }

  std::vector<QString> boxes;
  const auto previousHook = platform::ui::SetBoxHook([&](const platform::ui::BoxInfo& info, QMessageBox& box) {
    boxes.push_back(info.text);
    box.accept();
  });

  {
    TForm1 form(std::make_unique<NoPorts>(), fixtures::TestComm());
    Ui::TForm1& ui = *form.ui;
    form.show();
    RunLoopUntil([&] { return form.isVisible(); }, 10);
    NotificationCounter notifications;
    form.installEventFilter(&notifications);

    ui.ComboBox1->setEditText(QString::fromStdString(sim.devicePath()));
    ui.ComboBox2->setEditText("115200");
    ui.BitBtn1->click();
    if (ui.BitBtn1->isEnabled()) {
      result.error = "the port did not open";
    } else {
      if (probes) probes->before(form);
      if (dumpOn) ui.Button5->click();
      if (plotOn) ui.BitBtn2->click();
      ui.ComboBox3->setCurrentIndex(2);  // A5 56 02 FD: automatic reports
      ui.Button2->click();
      RunLoopUntil([&] { return ui.Label10->text().toLongLong() > 0; }, 10);

      std::optional<ClickProbe> probe;
      if (clickEveryMs > 0) probe.emplace(form, clickEveryMs);
      const double cpu0 = CpuSeconds();
      const long long n0 = notifications.count;
      const long long rx0 = ui.Label10->text().toLongLong();
      const auto t0 = Clock::now();
      RunLoopSampling(form, seconds, probes);
      const double cpu = CpuSeconds() - cpu0;
      const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
      const long long batches = notifications.count - n0;
      const long long bytes = ui.Label10->text().toLongLong() - rx0;
      if (probe) {
        probe->stop();
        RunLoopFor(0.2);
        result.clickDelays = probe->delays();
      }
      result.seconds = wall;
      result.cpuPercent = 100.0 * cpu / wall;
      result.averageBatch = batches > 0 ? static_cast<double>(bytes) / static_cast<double>(batches) : 0;

      ui.ComboBox3->setCurrentIndex(1);  // A5 56 01 FC: reports end (one more comes)
      ui.Button2->click();
      RunLoopFor(0.5);
      if (!sim.stop()) {
        result.error = "the simulator's counts could not be read";
      } else {
        RunLoopUntil([&] { return ui.Label10->text().toULongLong() >= sim.bytesSent; }, 10);
        result.framesSent = sim.framesSent;
        result.bytesSent = sim.bytesSent;
        result.rx = ui.Label10->text().toLongLong();
        result.framesPlotted = ui.Chart1->Series1().Count();
        form.FlushDump();
        result.dumpLines = DumpLines(*ui.Memo1);
        result.ok = boxes.empty() && result.framesPlotted == (plotOn ? static_cast<long long>(sim.framesSent) : 0) &&
                    result.dumpLines == (dumpOn ? static_cast<long long>(sim.framesSent) : 0);
        if (!boxes.empty())
          result.error = "a box was shown: " + boxes.front().toStdString();
        else if (!result.ok)
          result.error = "frames plotted or dumped do not match the frames sent";
        if (probes) probes->after(form);
      }
    }
    form.close();
  }
  platform::ui::SetBoxHook(previousHook);
  return result;
}

void PrintStream(const char* title, double rate, const StreamResult& r) {
  std::printf("\n%s\n", title);
  if (!r.error.empty()) std::printf("  FAILED: %s\n", r.error.c_str());
  if (r.seconds <= 0) return;
  std::printf("  requested %.0f frames/s for %.1f s; the simulator sent %llu frames (%.0f/s), %llu bytes\n", rate,
              r.seconds, r.framesSent, static_cast<double>(r.framesSent) / r.seconds, r.bytesSent);
  std::printf("  console CPU: %.1f %% of one core (user + system, all its threads)\n", r.cpuPercent);
  std::printf("  RX %lld bytes: %s; frames plotted %lld of %llu, dump lines %lld\n", r.rx,
              static_cast<unsigned long long>(r.rx) == r.bytesSent ? "no byte lost" : "BYTES LOST", r.framesPlotted,
              r.framesSent, r.dumpLines);
  std::printf("  bytes per receive notification: %.1f on average\n", r.averageBatch);
  if (!r.clickDelays.empty()) {
    auto d = r.clickDelays;
    std::sort(d.begin(), d.end());
    const auto at = [&](double q) {
      return d[std::min(d.size() - 1, static_cast<std::size_t>(q * static_cast<double>(d.size())))];
    };
    std::printf("  click on the help button to its handler: %zu clicks, median %.2f ms, 99th %.2f ms, max %.2f ms\n",
                d.size(), at(0.5), at(0.99), d.back());
  }
}

// ---- Memory: frames fed straight into the window's receive path ----

struct Checkpoint {
  long long frames;
  long long resident;
  long long heap;
  double seconds;
};

std::uint16_t CurveDistance(long long frame) {
  const double t = static_cast<double>(frame) / kLineRate;
  const double v =
      1500.0 + 1000.0 * std::sin(2.0 * std::numbers::pi * t / 20.0) + 80.0 * std::sin(2.0 * std::numbers::pi * t / 3.3);
  return static_cast<std::uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
}

void AppendFrame(std::vector<std::uint8_t>& out, std::uint16_t value) {
  const auto frame = fixtures::DistanceFrame(value);
  out.insert(out.end(), frame.begin(), frame.end());
}

// Feeds frames first to end - 1 of the curve into the window's receive path, batchFrames at a
// time, and calls pass each time the count of frames crosses a multiple of perPass.
template <typename Pass>
void FeedFrames(TForm1& form, long long first, long long end, int batchFrames, long long perPass, Pass pass) {
  std::vector<std::uint8_t> batch;
  for (long long fed = first; fed < end;) {
    batch.clear();
    const long long n = std::min<long long>(batchFrames, end - fed);
    for (long long k = 0; k < n; ++k) AppendFrame(batch, CurveDistance(fed + k));
    form.ProcessReceived(batch.data(), static_cast<std::int32_t>(batch.size()));
    const long long before = fed;
    fed += n;
    if (fed / perPass != before / perPass) pass();
  }
}

// One feeding run in this process; prints one line per checkpoint.
int MemoryChild(const std::string& mode, long long frames, int batchFrames) {
  TForm1 form(std::make_unique<NoPorts>(), fixtures::TestComm());
  form.show();
  RunLoopUntil([&] { return form.isVisible(); }, 10);
  if (mode == "dump" || mode == "both") form.ui->Button5->click();
  if (mode == "chart" || mode == "both") form.ui->BitBtn2->click();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();

  // An hour's 5.94 million frames are checked at about 1, 2 and 4 million and at the end.
  std::vector<long long> marks = {0, frames / 6, frames / 3, 2 * frames / 3, frames};
  marks.erase(std::unique(marks.begin(), marks.end()), marks.end());

  const auto t0 = Clock::now();
  long long fed = 0;
  const auto perSecond = static_cast<long long>(kLineRate);
  for (const long long mark : marks) {
    // The window repaints as it would with the stream coming in: a pass of the loop for each
    // second of data.
    FeedFrames(form, fed, mark, batchFrames, perSecond, [] { QCoreApplication::processEvents(); });
    fed = mark;
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    std::printf("checkpoint %lld %lld %lld %.2f\n", fed, fixtures::ResidentBytes(), HeapInUse(),
                std::chrono::duration<double>(Clock::now() - t0).count());
    std::fflush(stdout);
  }
  if (form.ui->Label10->text().toLongLong() != 7 * frames) {
    std::printf("error RX %s\n", form.ui->Label10->text().toStdString().c_str());
    return 1;
  }
  return 0;
}

// Frames fed straight into the receive path as the line delivers them (batches of a few frames),
// with a pass of the event loop, and so a refresh, for each 40 ms of data. No timing is involved,
// so an instruction count of ReplayFeed (valgrind --tool=callgrind
// --toggle-collect='*ReplayFeed*') is the display's own cost of a second of the stream, the same
// from run to run.
[[gnu::noinline]] void ReplayFeed(TForm1& form, long long frames, int batchFrames) {
  const auto perPass = static_cast<long long>(kLineRate * 0.040);
  FeedFrames(form, 0, frames, batchFrames, perPass, [] {
    // Long enough that every refresh is due.
    std::this_thread::sleep_for(std::chrono::milliseconds(45));
    QCoreApplication::processEvents();
  });
}

int Replay(const Options& o) {
  TForm1 form(std::make_unique<NoPorts>(), fixtures::TestComm());
  form.show();
  RunLoopUntil([&] { return form.isVisible(); }, 10);
  if (o.display == "dump" || o.display == "both") form.ui->Button5->click();
  if (o.display == "chart" || o.display == "both") form.ui->BitBtn2->click();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  // The first points grow the chart's range and fill its ring; the second part is the steady state.
  ReplayFeed(form, static_cast<long long>(kLineRate), o.batchFrames);
  const double cpu0 = CpuSeconds();
  const auto t0 = Clock::now();
  ReplayFeed(form, o.replayFrames, o.batchFrames);
  const double cpu = CpuSeconds() - cpu0;
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf(
      "\nReplay of %lld frames, %d a batch, a refresh per 40 ms of data (display: %s): %.1f us CPU a frame, "
      "%.1f %% of one core at %.0f frames/s\n",
      o.replayFrames, o.batchFrames, o.display.c_str(), 1e6 * cpu / static_cast<double>(o.replayFrames),
      100.0 * cpu * kLineRate / static_cast<double>(o.replayFrames), kLineRate);
  (void)wall;
  return 0;
}

std::string OwnPath() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// Runs this program again with the given arguments and environment changes; returns what it
// printed and whether it ended with status 0.
std::pair<std::string, bool> RunSelf(const std::vector<std::string>& arguments,
                                     const std::map<std::string, std::string>& environment = {}) {
  std::vector<std::string> args = {OwnPath()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (!environment.contains(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t r;
  while (spawned == 0 && (r = ::read(out[0], buffer, sizeof buffer)) != 0) {
    if (r > 0)
      text.append(buffer, static_cast<std::size_t>(r));
    else if (errno != EINTR)
      break;
  }
  ::close(out[0]);
  int status = 1;
  if (spawned == 0) waitpid(pid, &status, 0);
  return {text, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

std::vector<Checkpoint> RunMemoryChild(const std::string& mode, long long frames, int batchFrames) {
  const auto [text, ok] = RunSelf({"--memory-child", mode, std::to_string(frames), std::to_string(batchFrames)});
  std::vector<Checkpoint> points;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    Checkpoint c{};
    if (std::sscanf(line.c_str(), "checkpoint %lld %lld %lld %lf", &c.frames, &c.resident, &c.heap, &c.seconds) == 4)
      points.push_back(c);
    else if (!line.empty())
      std::printf("  %s: %s\n", mode.c_str(), line.c_str());
  }
  if (!ok) std::printf("  %s: the feeding run FAILED\n", mode.c_str());
  return points;
}

void PrintMemory(const std::string& mode, const std::vector<Checkpoint>& points) {
  if (points.size() < 2) {
    std::printf("  %-6s no figures\n", mode.c_str());
    return;
  }
  const Checkpoint& first = points.front();
  const Checkpoint& last = points.back();
  const double frames = static_cast<double>(last.frames - first.frames);
  std::printf(
      "  %-6s %9lld frames in %5.1f s: resident %6.1f -> %7.1f MB, %6.1f bytes/frame (heap in use %6.1f "
      "bytes/frame)\n",
      mode.c_str(), last.frames, last.seconds, static_cast<double>(first.resident) / 1e6,
      static_cast<double>(last.resident) / 1e6, static_cast<double>(last.resident - first.resident) / frames,
      static_cast<double>(last.heap - first.heap) / frames);
  if (points.size() > 2) {
    std::printf("         growth per frame between checkpoints (resident / heap):");
    for (std::size_t i = 1; i < points.size(); ++i) {
      const double n = static_cast<double>(points[i].frames - points[i - 1].frames);
      std::printf("  %lldk-%lldk: %.1f / %.1f", points[i - 1].frames / 1000, points[i].frames / 1000,
                  static_cast<double>(points[i].resident - points[i - 1].resident) / n,
                  static_cast<double>(points[i].heap - points[i - 1].heap) / n);
    }
    std::printf("\n");
  }
}

void RunMemory(const Options& o) {
  std::printf(
      "\nMemory of the %.0f-frames/s stream (an hour is %lld frames), %d frame(s) per receive batch, "
      "fed straight into the receive path\n",
      kLineRate, o.hourFrames, o.batchFrames);
  const long long part = o.fullHourEach ? o.memoryFrames : std::min<long long>(o.memoryFrames, 250000);
  const std::vector<std::pair<std::string, long long>> runs = {
      {"both", o.memoryFrames}, {"dump", part}, {"chart", part}, {"none", part}};
  for (const auto& [mode, frames] : runs) PrintMemory(mode, RunMemoryChild(mode, frames, o.batchFrames));
  std::printf(
      "  (both: dump and chart on; dump, chart: one of them; none: both off, the decoder and read-outs only)\n");
}

// ---- Memory in real time, the window shown on a display and offscreen ----

// One real-time run in this process: the window takes the simulator's 1,650-frames/s stream for
// the given time with the dump (and, for "both", the chart) on; then the clear button. Prints the
// resident size before the reports start, every 10 s while they come, and after the clear.
int WindowMemoryChild(const std::string& mode, double seconds) {
  StreamProbes probes;
  probes.before = [](TForm1&) { std::printf("before %lld\n", fixtures::ResidentBytes()); };
  probes.sampleEverySeconds = 10;
  probes.sample = [](TForm1& form, double t) {
    std::printf("sample %.2f %lld %lld\n", t, form.ui->Label10->text().toLongLong() / 7, fixtures::ResidentBytes());
    std::fflush(stdout);
  };
  probes.after = [](TForm1& form) {
    form.ui->Button3->click();
    RunLoopFor(1.0);
    std::printf("cleared %lld\n", fixtures::ResidentBytes());
  };
  const StreamResult r = RunStream(kLineRate, seconds, 0, true, mode == "both", &probes);
  std::printf("frames %llu %.2f\n", r.framesSent, r.seconds);
  if (!r.error.empty()) std::printf("error %s\n", r.error.c_str());
  return r.ok && static_cast<unsigned long long>(r.rx) == r.bytesSent ? 0 : 1;
}

// An X server of this benchmark's own on a free display, for a shown window when no display is set.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);  // Xvfb writes its display number there
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    std::string number;
    char c;
    pollfd p{ready[0], POLLIN, 0};
    while (pid_ > 0 && ::poll(&p, 1, 10000) > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(ready[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // The display's name, ":N"; empty when the server did not start.
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

void RunWindowMemory(const Options& o) {
  std::optional<VirtualDisplay> own;
  std::string display = qEnvironmentVariable("DISPLAY").toStdString();
  if (display.empty()) {
    own.emplace();
    display = own->name();
  }
  std::printf(
      "\nMemory of the %.0f-frames/s stream in real time, %.0f s a run (the simulator's stream through a "
      "pseudo-terminal), then the clear button\n",
      kLineRate, o.windowSeconds);
  for (const std::string platform : {"xcb", "offscreen"}) {
    if (platform == "xcb" && display.empty()) {
      std::printf("  shown: no display, and Xvfb did not start\n");
      continue;
    }
    for (const std::string mode : {"dump", "both"}) {
      const auto [text, ok] = RunSelf({"--window-child", mode, std::to_string(o.windowSeconds)},
                                      {{"QT_QPA_PLATFORM", platform}, {"DISPLAY", display}});
      long long before = 0, cleared = 0;
      unsigned long long framesSent = 0;
      double seconds = 0;
      std::vector<std::tuple<double, long long, long long>> samples;  // seconds, frames, resident
      std::istringstream lines(text);
      std::string line;
      while (std::getline(lines, line)) {
        double t = 0;
        long long frames = 0, resident = 0;
        if (std::sscanf(line.c_str(), "sample %lf %lld %lld", &t, &frames, &resident) == 3)
          samples.emplace_back(t, frames, resident);
        else if (std::sscanf(line.c_str(), "before %lld", &before) == 1 ||
                 std::sscanf(line.c_str(), "cleared %lld", &cleared) == 1 ||
                 std::sscanf(line.c_str(), "frames %llu %lf", &framesSent, &seconds) == 2)
          continue;
        else if (!line.empty())
          std::printf("  %s\n", line.c_str());
      }
      const char* where = platform == "xcb" ? "shown" : "offscreen";
      if (samples.size() < 2) {
        std::printf("  %-9s %-4s no figures%s\n", where, mode.c_str(), ok ? "" : " (the run FAILED)");
        continue;
      }
      // From the first sample on: the window's and the chart's fixed costs are paid by then.
      const auto& [t0, f0, r0] = samples.front();
      const auto& [t1, f1, r1] = samples.back();
      const auto perFrame = [](long long bytes, long long frames) {
        return frames > 0 ? static_cast<double>(bytes) / static_cast<double>(frames) : 0.0;
      };
      // The same growth a minute at a time, for its steadiness.
      double low = 1e300, high = -1e300;
      for (std::size_t i = 0, j = 1; j < samples.size(); ++j) {
        if (std::get<0>(samples[j]) - std::get<0>(samples[i]) < 59) continue;
        const double b = perFrame(std::get<2>(samples[j]) - std::get<2>(samples[i]),
                                  std::get<1>(samples[j]) - std::get<1>(samples[i]));
        low = std::min(low, b);
        high = std::max(high, b);
        i = j;
      }
      std::printf(
          "  %-9s %-4s %8llu frames in %5.1f s (%.0f/s): resident %6.1f MB before, %6.1f -> %6.1f MB from %.0f to "
          "%.0f s: %6.1f bytes/frame",
          where, mode.c_str(), framesSent, seconds, seconds > 0 ? static_cast<double>(framesSent) / seconds : 0.0,
          static_cast<double>(before) / 1e6, static_cast<double>(r0) / 1e6, static_cast<double>(r1) / 1e6, t0, t1,
          perFrame(r1 - r0, f1 - f0));
      if (low <= high) std::printf(" (a minute at a time %.1f-%.1f)", low, high);
      std::printf("; after the clear %6.1f MB (%+.1f MB against before)%s\n", static_cast<double>(cleared) / 1e6,
                  static_cast<double>(cleared - before) / 1e6, ok ? "" : "; the run FAILED");
    }
  }
  std::printf("  (shown: the xcb platform on %s; dump: the dump on; both: dump and chart on)\n",
              own ? "an Xvfb of this run's own" : "the DISPLAY set");
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--seconds" && hasValue)
      o.seconds = std::atof(argv[++i]);
    else if (arg == "--fast-seconds" && hasValue)
      o.fastSeconds = std::atof(argv[++i]);
    else if (arg == "--fast-rate" && hasValue)
      o.fastRate = std::atof(argv[++i]);
    else if (arg == "--hour-frames" && hasValue)
      o.memoryFrames = std::atoll(argv[++i]);
    else if (arg == "--breakdown")
      o.breakdown = true;
    else if (arg == "--batch-frames" && hasValue)
      o.batchFrames = std::max(1, std::atoi(argv[++i]));
    else if (arg == "--click-every-ms" && hasValue)
      o.clickEveryMs = std::atoi(argv[++i]);
    else if (arg == "--full-hour-each")
      o.fullHourEach = true;
    else if (arg == "--only" && hasValue)
      o.only = argv[++i];
    else if (arg == "--display" && hasValue)
      o.display = argv[++i];
    else if (arg == "--replay-frames" && hasValue)
      o.replayFrames = std::atoll(argv[++i]);
    else if (arg == "--window-seconds" && hasValue)
      o.windowSeconds = std::atof(argv[++i]);
    else {
      std::fprintf(stderr,
                   "usage: bench_e2e [--seconds N (60)] [--fast-seconds N (15)] [--fast-rate HZ (16500)]\n"
                   "                 [--hour-frames N (500000; an hour: 5940000)] [--batch-frames N (1)]\n"
                   "                 [--full-hour-each] [--breakdown] [--click-every-ms N (100)]\n"
                   "                 [--only stream|fast|memory|replay|window] [--display both|dump|chart|none]\n"
                   "                 [--replay-frames N (16500)] [--window-seconds N (300)]\n");
      return false;
    }
  }
  if (o.display != "both" && o.display != "dump" && o.display != "chart" && o.display != "none") return false;
  return o.seconds > 0 && o.fastSeconds > 0 && o.memoryFrames > 0 && o.windowSeconds > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt sees the program's name only: the options are the benchmark's own, and on a display Qt
  // would take --display for the name of one.
  int qtArgc = 1;

  if (argc == 4 && std::strcmp(argv[1], "--window-child") == 0) {
    platform::ui::GuardedApplication app(qtArgc, argv);
    platform::ui::RegisterFontSubstitutes();
    QApplication::setQuitOnLastWindowClosed(false);
    return WindowMemoryChild(argv[2], std::atof(argv[3]));
  }
  if (argc == 5 && std::strcmp(argv[1], "--memory-child") == 0) {
    platform::ui::GuardedApplication app(qtArgc, argv);
    platform::ui::RegisterFontSubstitutes();
    return MemoryChild(argv[2], std::atoll(argv[3]), std::atoi(argv[4]));
  }

  Options o;
  if (!ParseOptions(argc, argv, o)) return 2;
  int failures = 0;
  if (o.only == "window") {
    RunWindowMemory(o);
    return 0;
  }
  if (o.only == "replay") {
    platform::ui::GuardedApplication app(qtArgc, argv);
    platform::ui::RegisterFontSubstitutes();
    return Replay(o);
  }
  if (o.only.empty() || o.only == "stream" || o.only == "fast") {
    platform::ui::GuardedApplication app(qtArgc, argv);
    platform::ui::RegisterFontSubstitutes();
    QApplication::setQuitOnLastWindowClosed(false);
    if (o.only.empty() || o.only == "stream") {
      const bool dump = o.display == "both" || o.display == "dump";
      const bool plot = o.display == "both" || o.display == "chart";
      const StreamResult r = RunStream(kLineRate, o.seconds, 0, dump, plot);
      const std::string title = "Stream at 115,200 baud (display: " + o.display + ")";
      PrintStream(title.c_str(), kLineRate, r);
      failures += r.ok && static_cast<unsigned long long>(r.rx) == r.bytesSent ? 0 : 1;
    }
    if (o.breakdown) {
      std::printf("\nCPU at 115,200 baud by display switch (%.0f s each)\n", o.seconds / 4);
      for (const auto& [dump, plot, name] :
           {std::tuple{false, false, "both off"}, std::tuple{true, false, "dump only"},
            std::tuple{false, true, "chart only"}, std::tuple{true, true, "both on"}}) {
        const StreamResult r = RunStream(kLineRate, o.seconds / 4, 0, dump, plot);
        std::printf("  %-10s %5.1f %% of one core, %.0f frames/s, %s\n", name, r.cpuPercent,
                    static_cast<double>(r.framesSent) / r.seconds, r.ok ? "no byte lost" : r.error.c_str());
      }
    }
    if (o.only.empty() || o.only == "fast") {
      const StreamResult r = RunStream(o.fastRate, o.fastSeconds, o.clickEveryMs);
      PrintStream("Stream ten times faster (dump and chart on), clicks on the help button meanwhile", o.fastRate, r);
      failures += r.ok && static_cast<unsigned long long>(r.rx) == r.bytesSent ? 0 : 1;
    }
  }
  if (o.only.empty() || o.only == "memory") RunMemory(o);
  return failures == 0 ? 0 : 1;
}
