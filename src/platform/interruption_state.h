#pragma once

// What the stop handlers of platform/interruption.h share between the common
// part (interruption.cc) and each platform's (interruption_posix.cc,
// interruption_win32.cc): the files registered, and the calls a handler
// makes, each the platform's own. Only what a signal handler may touch.

#include <csignal>
#include <cstddef>
#include <cstring>
#include <string>

namespace dorvex::interruption {

inline constexpr std::size_t kPathCapacity = 4096;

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

extern RegisteredPath temporaryFile;
extern RegisteredPath lockFile;
extern RegisteredPath scratchDirectory;
extern const char* const* scratchNames;
extern void (*volatile stopCleanup)();
extern const char* programName;
extern bool handlersInstalled;
// What the bounded work in progress fails to do ("cannot read hist.db"),
// which the line that ends it names first; nullptr outside such work.
extern const char* volatile boundedWorkFailing;

struct StopSignal {
  int number;
  const char* name;
};

// The signals that stop a program cleanly, the platform's.
extern const StopSignal kStopSignals[];
extern const std::size_t kStopSignalCount;

// The calls a handler makes, the platform's: a text to standard error, the
// registered file removed, `name` removed in the registered directory, the
// directory at `path` removed.
void writeError(const char* text);
void removeFile(const RegisteredPath& file);
void removeFileIn(const RegisteredPath& directory, const char* name);
void removeDirectory(const char* path);

// Removes what is registered and ends the program with exit status 1 and
// the line "PROGRAM: [FAILING: ]WHY WHAT" (FAILING that of the bounded work
// in progress, if any): "dorvex: stopped by SIGTERM".
[[noreturn]] void endProgram(const char* why, const char* what);

// The handler: says which signal stopped the program, as endProgram.
extern "C" void stopOnSignal(int signalNumber);

// What ends bounded work that outlasts `seconds`: "it took longer than 60 s".
std::string overTimeText(long long seconds);

// The name of the stop signal `signalNumber` ("SIGTERM").
const char* stopSignalName(int signalNumber);

}  // namespace dorvex::interruption
