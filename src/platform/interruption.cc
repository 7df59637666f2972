/*
 * Removes what a run has registered and ends the process when a stop signal or the deadline of
 * bounded work cuts it short. The register functions fill shared state that endProgram reads, in a
 * signal handler or on the watch's thread. The forget functions clear just the flag it tests.
 */
#include "platform/interruption.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/exit_status.h"
#include "platform/interruption_state.h"

namespace dorvex {

namespace interruption {

RegisteredPath temporaryFile;
RegisteredPath lockFile;
RegisteredPath scratchDirectory;
const char* const* scratchNames = nullptr;
void (*volatile stopCleanup)() = nullptr;
const char* programName = "dorvex";
bool handlersInstalled = false;
const char* volatile boundedWorkFailing = nullptr;

namespace {

// Empties and removes the scratch directory, with only what a handler may
// call.
void removeScratchDirectory() {
  // The files go first, as a directory that still holds an entry cannot be removed.
  for (const char* const* name = scratchNames; name != nullptr && *name != nullptr; ++name) {
    removeFileIn(scratchDirectory, *name);
  }
  removeDirectory(scratchDirectory.path);
}

}  // namespace

void endProgram(const char* why, const char* what) {
  // Removal comes before any writing, so a standard error that blocks cannot keep the files.
  if (temporaryFile.registered) removeFile(temporaryFile);
  if (lockFile.registered) removeFile(lockFile);
  if (scratchDirectory.registered) removeScratchDirectory();
  if (void (*const cleanup)() = stopCleanup) cleanup();
  writeError(programName);
  writeError(": ");
  // Read once, so the test and the write use the same pointer; with it set: "dorvex: cannot read
  // hist.db: stopped by SIGTERM".
  if (const char* failing = boundedWorkFailing) {
    writeError(failing);
    writeError(": ");
  }
  writeError(why);
  writeError(what);
  writeError("\n");
  // Runs no destructors or atexit functions, which a signal handler could not allow.
  std::_Exit(kExitFailed);
}

std::string overTimeText(long long seconds) {
  return "it took longer than " + std::to_string(seconds) + " s";
}

const char* stopSignalName(int signalNumber) {
  for (std::size_t i = 0; i < kStopSignalCount; ++i) {
    if (kStopSignals[i].number == signalNumber) return kStopSignals[i].name;
  }
  return "a signal";
}

extern "C" void stopOnSignal(int signalNumber) {
  endProgram("stopped by ", stopSignalName(signalNumber));
}

}  // namespace interruption

void registerTemporaryFile(int directory, const char* name) {
  interruption::temporaryFile.set(directory, name);
}
void forgetTemporaryFile() { interruption::temporaryFile.registered = 0; }

void registerLockFile(int directory, const char* name) {
  interruption::lockFile.set(directory, name);
}
void forgetLockFile() { interruption::lockFile.registered = 0; }

void registerScratchDirectory(const char* path, int descriptor, const char* const* names) {
  // Set before the flag is raised, so a handler that finds the directory registered has its list.
  interruption::scratchNames = names;
  interruption::scratchDirectory.set(descriptor, path);
}
void forgetScratchDirectory() { interruption::scratchDirectory.registered = 0; }

void registerStopCleanup(void (*cleanup)()) { interruption::stopCleanup = cleanup; }

}  // namespace dorvex
