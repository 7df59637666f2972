/*
 * Ends the program on a stop signal, removing one registered temporary file first. The path sits
 * in a fixed buffer with a flag beside it, and the handler reads the path only while the flag is
 * set. registerTemporaryFile and forgetTemporaryFile switch that flag, and a SignalsHeldBack
 * object delays the signals for as long as it lives, except on Windows.
 */
#include "run/interruption.h"

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#ifdef _WIN32
#include <io.h>
#include <stdio.h>
#else
#include <unistd.h>
#endif

#include "run/exit_status.h"

namespace dorvex {

namespace {

// What the handlers use: only what a signal handler may touch.
constexpr std::size_t kPathCapacity = 4096;
char temporaryPath[kPathCapacity + 1];
volatile std::sig_atomic_t temporaryRegistered = 0;
const char* programName = "dorvex";

// Uses the bare system call because stdio may be in the middle of something when a signal arrives.
void writeError(const char* text) {
#ifdef _WIN32
  _write(2, text, static_cast<unsigned>(std::strlen(text)));
#else
  const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
#endif
}

extern "C" void stopOnSignal(int signalNumber) {
  if (temporaryRegistered) {
#ifdef _WIN32
    _unlink(temporaryPath);
#else
    ::unlink(temporaryPath);
#endif
  }
  const char* name = signalNumber == SIGINT    ? "SIGINT"
                     : signalNumber == SIGTERM ? "SIGTERM"
                                               : "SIGHUP";
  writeError(programName);
  writeError(": stopped by ");
  writeError(name);
  writeError("\n");
  // Leaves without running destructors or flushing streams, neither of which is allowed in a
  // handler.
  std::_Exit(kExitFailed);
}

#ifndef _WIN32
// The signals that stop a program cleanly.
sigset_t stopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    sigaddset(&signals, signalNumber);
  }
  return signals;
}
#endif

}  // namespace

void stopCleanlyOnSignals(const char* program) {
  // Only the pointer is kept, so the text must last as long as the handlers do. It is set before
  // they are installed.
  programName = program;
#ifdef _WIN32
  std::signal(SIGINT, stopOnSignal);
  std::signal(SIGTERM, stopOnSignal);
#else
  struct sigaction action {};
  action.sa_handler = stopOnSignal;
  // One stop at a time: the others wait while the handler runs.
  action.sa_mask = stopSignals();
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    ::sigaction(signalNumber, &action, nullptr);
  }
#endif
}

void registerTemporaryFile(const char* path) {
  // The flag goes down before the copy and up after it, so a signal in between cannot unlink a
  // half-written path.
  temporaryRegistered = 0;
  const std::size_t length = std::strlen(path);
  // A path of more than 4096 bytes is left unregistered, and the one before it is forgotten too.
  if (length > kPathCapacity) return;
  std::memcpy(temporaryPath, path, length + 1);
  temporaryRegistered = 1;
}

void forgetTemporaryFile() { temporaryRegistered = 0; }

#ifdef _WIN32
SignalsHeldBack::SignalsHeldBack() {}
SignalsHeldBack::~SignalsHeldBack() {}
#else
// A signal that arrives meanwhile stays pending and is delivered when the destructor unblocks it.
SignalsHeldBack::SignalsHeldBack() {
  const sigset_t signals = stopSignals();
  ::sigprocmask(SIG_BLOCK, &signals, nullptr);
}
// Unblocks the three signals rather than restoring the earlier mask, so the inner of two nested
// objects ends the hold for both.
SignalsHeldBack::~SignalsHeldBack() {
  const sigset_t signals = stopSignals();
  ::sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}
#endif

}  // namespace dorvex
