// The POSIX part of the stop handlers: every signal whose default ends the
// process, installed with sigaction, held back with the signal mask.

#include "platform/interruption.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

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

const char* pendingStopSignal() {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return nullptr;
  for (const interruption::StopSignal& stop : interruption::kStopSignals) {
    if (sigismember(&pending, stop.number) == 1) return stop.name;
  }
  return nullptr;
}

}  // namespace dorvex
