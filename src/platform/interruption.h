#pragma once

// What happens when the operator (or the system) stops a program. Every
// signal whose default would end the process (SIGINT, SIGTERM, SIGHUP,
// SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU) ends it as a
// failure, with one line on standard error and exit status 1, after
// removing what the run has registered: the temporary file of a replacement
// in progress, the run's lock file and the check's scratch directory, so
// that the earlier files stay and nothing is left behind. A signal that the
// parent set to be ignored (nohup, a background job) stays ignored. SIGXFSZ
// is ignored, so that a file-size limit is an ordinary write failure
// (EFBIG). SIGKILL cannot be caught: it may leave the temporary file and the
// lock file, which the next run takes over.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace dorvex {

// Installs the handlers. `program` names the program in the line
// ("dorvex: stopped by SIGTERM") and must live as long as the process.
void stopCleanlyOnSignals(const char* program);

// The temporary file the handlers remove, at most one at a time: the name
// `name` (copied) in the open directory `directory`, which must stay open
// while it is registered. (On Windows, where the handlers have no such
// call, `name` is the file's path and `directory` is not used.)
void registerTemporaryFile(int directory, const char* name);
void forgetTemporaryFile();

// The lock file the handlers remove, while the run holds it: as above.
void registerLockFile(int directory, const char* name);
void forgetLockFile();

// The check's scratch directory at `path`, open as `descriptor`, which the
// handlers empty of the files named `names` (a list ended by nullptr,
// living as long as the process) and remove.
void registerScratchDirectory(const char* path, int descriptor, const char* const* names);
void forgetScratchDirectory();

// A function the handlers call before the program ends (the viewer gives
// the terminal back its own mode), or nullptr for none. It must do only what
// a signal handler may.
void registerStopCleanup(void (*cleanup)());

// Holds the signals back while it lives (a file's making and its
// registering then happen as one step); when it ends, they are held back as
// they were before, and those that came meanwhile arrive. A thread started
// while it lives holds them back for all its life.
class SignalsHeldBack {
 public:
  SignalsHeldBack();
  ~SignalsHeldBack();
  SignalsHeldBack(const SignalsHeldBack&) = delete;
  SignalsHeldBack& operator=(const SignalsHeldBack&) = delete;

  // Room for the platform's signal mask as it was (a sigset_t on POSIX).
  struct Mask {
    alignas(std::uint64_t) unsigned char bytes[128];
  };

 private:
  Mask before_;
};

// Holds the signals back for the rest of the process's life, once the
// handlers are installed: from the moment a run has replaced its bulletin,
// it completes.
void holdSignalsUntilExit();

// A bound on work that need not return when asked (a library's step, a
// sync that a slow disk holds): while it lives, a stop signal, held back or
// not, ends the program at once, and so does the passing of `deadline`.
// A thread of its own ends it, not waiting for the work: it removes what
// the handlers remove and writes "PROGRAM: FAILING: stopped by SIGTERM" or
// "PROGRAM: FAILING: it took longer than N s" (N being `bound`), exit
// status 1. (Before stopCleanlyOnSignals, as in a test, only the deadline
// ends the program.) One lives at a time.
class BoundedWork {
 public:
  BoundedWork(std::string failing, std::chrono::steady_clock::time_point deadline,
              std::chrono::seconds bound);
  ~BoundedWork();
  BoundedWork(const BoundedWork&) = delete;
  BoundedWork& operator=(const BoundedWork&) = delete;

  struct Watch;  // the platform's

 private:
  std::unique_ptr<Watch> watch_;
};

}  // namespace dorvex
