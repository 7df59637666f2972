// The POSIX part of the stop handlers: every signal whose default ends the
// process, installed with sigaction, held back with the signal mask.

#include "platform/interruption.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/interruption_state.h"

namespace dorvex {

namespace interruption {

const StopSignal kStopSignals[] = {
    {SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"},     {SIGHUP, "SIGHUP"},
    {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},     {SIGALRM, "SIGALRM"},
    {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGXCPU, "SIGXCPU"},
};
const std::size_t kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

void writeError(const char* text) {
  const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}
void removeFile(const RegisteredPath& file) { ::unlinkat(file.directory, file.path, 0); }
void removeFileIn(const RegisteredPath& directory, const char* name) {
  ::unlinkat(directory.directory, name, 0);
}
void removeDirectory(const char* path) { ::rmdir(path); }

namespace {

// The set of the stop signals, built once.
const sigset_t& stopSignalSet() {
  static const sigset_t signals = [] {
    sigset_t set;
    sigemptyset(&set);
    for (const StopSignal& stop : kStopSignals) sigaddset(&set, stop.number);
    return set;
  }();
  return signals;
}

}  // namespace

}  // namespace interruption

using interruption::stopSignalSet;

void stopCleanlyOnSignals(const char* program) {
  interruption::programName = program;
  interruption::handlersInstalled = true;
  // A file-size limit is a write failure like a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = interruption::stopOnSignal;
  // One stop at a time: the others wait while the handler runs.
  action.sa_mask = stopSignalSet();
  // What the parent ignored (nohup, a background job) stays ignored: the
  // handler each replaced is put back where that was "ignore", while the
  // signals wait (setting "ignore" drops one that came meanwhile).
  sigset_t mask;
  ::sigprocmask(SIG_BLOCK, &stopSignalSet(), &mask);
  for (const interruption::StopSignal& stop : interruption::kStopSignals) {
    struct sigaction before {};
    if (::sigaction(stop.number, &action, &before) == 0 && before.sa_handler == SIG_IGN) {
      ::sigaction(stop.number, &before, nullptr);
    }
  }
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
}

static_assert(sizeof(sigset_t) <= sizeof(SignalsHeldBack::Mask),
              "the held-back mask must hold a sigset_t");

SignalsHeldBack::SignalsHeldBack() {
  ::sigprocmask(SIG_BLOCK, &stopSignalSet(), reinterpret_cast<sigset_t*>(before_.bytes));
}
SignalsHeldBack::~SignalsHeldBack() {
  ::sigprocmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(before_.bytes), nullptr);
}
void holdSignalsUntilExit() {
  if (interruption::handlersInstalled) ::sigprocmask(SIG_BLOCK, &stopSignalSet(), nullptr);
}

// The watch of bounded work: a thread that takes the stop signals, which
// every other thread holds back meanwhile, and ends the program at one or
// at the deadline; woken, when the work is done, by a signal whose default
// is to be ignored.
struct BoundedWork::Watch {
  std::string failing;
  std::string overTime;
  std::chrono::steady_clock::time_point deadline;
  sigset_t before;
  std::atomic<bool> done{false};
  std::thread thread;
};

namespace {

constexpr int kWakeSignal = SIGURG;

void watchOver(BoundedWork::Watch& watch, sigset_t waited) {
  for (;;) {
    const auto left = watch.deadline - std::chrono::steady_clock::now();
    const auto nanoseconds =
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
    const timespec timeout{static_cast<std::time_t>(nanoseconds / 1000000000),
                           static_cast<long>(nanoseconds % 1000000000)};
    const int signalNumber = ::sigtimedwait(&waited, nullptr, &timeout);
    if (signalNumber == kWakeSignal) {
      if (watch.done) return;
    } else if (signalNumber > 0) {
      // Taken as the work ended: the program's handler takes it instead.
      if (watch.done) {
        ::kill(::getpid(), signalNumber);
        return;
      }
      interruption::endProgram("stopped by ", interruption::stopSignalName(signalNumber));
    } else if (errno == EAGAIN) {
      if (watch.done) return;
      interruption::endProgram(watch.overTime.c_str(), "");
    }
  }
}

}  // namespace

BoundedWork::BoundedWork(std::string failing, std::chrono::steady_clock::time_point deadline,
                         std::chrono::seconds bound)
    : watch_(std::make_unique<Watch>()) {
  Watch& watch = *watch_;
  watch.failing = std::move(failing);
  watch.overTime = interruption::overTimeText(bound.count());
  watch.deadline = deadline;
  // The watch takes the stop signals where the program's handlers are
  // installed (elsewhere, as in a test, they stay what they were), and the
  // wake signal, which is the watch's alone. It starts with them held back,
  // as this thread keeps the stop signals while the work lasts.
  sigset_t waited;
  if (interruption::handlersInstalled) {
    waited = stopSignalSet();
  } else {
    sigemptyset(&waited);
  }
  sigaddset(&waited, kWakeSignal);
  ::pthread_sigmask(SIG_BLOCK, &waited, &watch.before);
  interruption::boundedWorkFailing = watch.failing.c_str();
  try {
    watch.thread = std::thread(watchOver, std::ref(watch), waited);
  } catch (...) {
    interruption::boundedWorkFailing = nullptr;
    ::pthread_sigmask(SIG_SETMASK, &watch.before, nullptr);
    throw;
  }
  sigset_t wake;
  sigemptyset(&wake);
  sigaddset(&wake, kWakeSignal);
  if (!sigismember(&watch.before, kWakeSignal)) ::pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
}

BoundedWork::~BoundedWork() {
  Watch& watch = *watch_;
  watch.done = true;
  ::pthread_kill(watch.thread.native_handle(), kWakeSignal);
  watch.thread.join();
  interruption::boundedWorkFailing = nullptr;
  ::pthread_sigmask(SIG_SETMASK, &watch.before, nullptr);
}

}  // namespace dorvex
