// The Windows part of the stop handlers: Ctrl-C and termination through the
// C runtime's signals, which cannot be held back but by ignoring them.

#include "platform/interruption.h"

#include <direct.h>
#include <io.h>
#include <stdio.h>

#include <csignal>
#include <cstring>

#include "platform/interruption_state.h"

namespace dorvex {

namespace interruption {

const StopSignal kStopSignals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};
const std::size_t kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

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

}  // namespace interruption

void stopCleanlyOnSignals(const char* program) {
  interruption::programName = program;
  interruption::handlersInstalled = true;
  for (const interruption::StopSignal& stop : interruption::kStopSignals) {
    std::signal(stop.number, interruption::stopOnSignal);
  }
}

SignalsHeldBack::SignalsHeldBack() {}
SignalsHeldBack::~SignalsHeldBack() {}
void holdSignalsUntilExit() {
  if (!interruption::handlersInstalled) return;
  for (const interruption::StopSignal& stop : interruption::kStopSignals) {
    std::signal(stop.number, SIG_IGN);
  }
}

const char* pendingStopSignal() { return nullptr; }

}  // namespace dorvex
