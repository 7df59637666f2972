#include "platform/interruption.h"

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <stdio.h>
#else
#include <unistd.h>
#endif

#include "base/exit_status.h"

namespace dorvex {

namespace {

// What the handlers use: only what a signal handler may touch.
constexpr std::size_t kPathCapacity = 4096;

// A name in a directory, which the handlers reach by the directory's
// descriptor (on Windows, a path from the working directory).
struct RegisteredPath {
  char path[kPathCapacity + 1];
  volatile int directory = -1;
  volatile std::sig_atomic_t registered = 0;

  void set(int directoryDescriptor, const char* text) {
    registered = 0;
    const std::size_t length = std::strlen(text);
    if (length > kPathCapacity) return;
    std::memcpy(path, text, length + 1);
    directory = directoryDescriptor;
    registered = 1;
  }
};

RegisteredPath temporaryFile;
RegisteredPath lockFile;
RegisteredPath scratchDirectory;
const char* const* scratchNames = nullptr;
void (*volatile stopCleanup)() = nullptr;
const char* programName = "dorvex";
bool handlersInstalled = false;

struct StopSignal {
  int number;
  const char* name;
};

// The signals that stop a program cleanly.
constexpr StopSignal kStopSignals[] = {
    {SIGINT, "SIGINT"},
    {SIGTERM, "SIGTERM"},
#ifndef _WIN32
    {SIGHUP, "SIGHUP"},     {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"},
    {SIGALRM, "SIGALRM"},   {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
    {SIGXCPU, "SIGXCPU"},
#endif
};

// The calls a handler makes, each the platform's own.
#ifdef _WIN32
void writeError(const char* text) { _write(2, text, static_cast<unsigned>(std::strlen(text))); }
void removeFile(const RegisteredPath& file) { _unlink(file.path); }
// `name` in the directory at the path `directory` holds.
void removeFileIn(const RegisteredPath& directory, const char* name) {
  char path[kPathCapacity + 64];
  const std::size_t length = std::strlen(directory.path);
  const std::size_t nameLength = std::strlen(name);
  if (length + 1 + nameLength >= sizeof path) return;
  std::memcpy(path, directory.path, length);
  path[length] = '/';
  std::memcpy(path + length + 1, name, nameLength + 1);
  _unlink(path);
}
void removeDirectory(const char* path) { _rmdir(path); }
#else
void writeError(const char* text) {
  const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}
void removeFile(const RegisteredPath& file) { ::unlinkat(file.directory, file.path, 0); }
void removeFileIn(const RegisteredPath& directory, const char* name) {
  ::unlinkat(directory.directory, name, 0);
}
void removeDirectory(const char* path) { ::rmdir(path); }
#endif

// Empties and removes the scratch directory, with only what a handler may
// call.
void removeScratchDirectory() {
  for (const char* const* name = scratchNames; name != nullptr && *name != nullptr; ++name) {
    removeFileIn(scratchDirectory, *name);
  }
  removeDirectory(scratchDirectory.path);
}

extern "C" void stopOnSignal(int signalNumber) {
  if (temporaryFile.registered) removeFile(temporaryFile);
  if (lockFile.registered) removeFile(lockFile);
  if (scratchDirectory.registered) removeScratchDirectory();
  if (void (*const cleanup)() = stopCleanup) cleanup();
  const char* name = "a signal";
  for (const StopSignal& stop : kStopSignals) {
    if (stop.number == signalNumber) name = stop.name;
  }
  writeError(programName);
  writeError(": stopped by ");
  writeError(name);
  writeError("\n");
  std::_Exit(kExitFailed);
}

#ifndef _WIN32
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
#endif

}  // namespace

#ifdef _WIN32
void stopCleanlyOnSignals(const char* program) {
  programName = program;
  handlersInstalled = true;
  for (const StopSignal& stop : kStopSignals) std::signal(stop.number, stopOnSignal);
}
#else
void stopCleanlyOnSignals(const char* program) {
  programName = program;
  handlersInstalled = true;
  // A file-size limit is a write failure like a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = stopOnSignal;
  // One stop at a time: the others wait while the handler runs.
  action.sa_mask = stopSignalSet();
  // What the parent ignored (nohup, a background job) stays ignored: the
  // handler each replaced is put back where that was "ignore", while the
  // signals wait (setting "ignore" drops one that came meanwhile).
  sigset_t mask;
  ::sigprocmask(SIG_BLOCK, &stopSignalSet(), &mask);
  for (const StopSignal& stop : kStopSignals) {
    struct sigaction before {};
    if (::sigaction(stop.number, &action, &before) == 0 && before.sa_handler == SIG_IGN) {
      ::sigaction(stop.number, &before, nullptr);
    }
  }
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
}
#endif

void registerTemporaryFile(int directory, const char* name) { temporaryFile.set(directory, name); }
void forgetTemporaryFile() { temporaryFile.registered = 0; }

void registerLockFile(int directory, const char* name) { lockFile.set(directory, name); }
void forgetLockFile() { lockFile.registered = 0; }

void registerScratchDirectory(const char* path, int descriptor, const char* const* names) {
  scratchNames = names;
  scratchDirectory.set(descriptor, path);
}
void forgetScratchDirectory() { scratchDirectory.registered = 0; }

void registerStopCleanup(void (*cleanup)()) { stopCleanup = cleanup; }

#ifdef _WIN32
SignalsHeldBack::SignalsHeldBack() {}
SignalsHeldBack::~SignalsHeldBack() {}
void holdSignalsUntilExit() {
  if (!handlersInstalled) return;
  for (const StopSignal& stop : kStopSignals) std::signal(stop.number, SIG_IGN);
}
#else
SignalsHeldBack::SignalsHeldBack() {
  ::sigprocmask(SIG_BLOCK, &stopSignalSet(), &before_);
}
SignalsHeldBack::~SignalsHeldBack() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
void holdSignalsUntilExit() {
  if (handlersInstalled) ::sigprocmask(SIG_BLOCK, &stopSignalSet(), nullptr);
}
#endif

}  // namespace dorvex
