#pragma once

// Runs a built program of the project as the operator would: in a given
// directory, with arguments, capturing what it shows and its exit status.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pipeline/run_stages.h"

namespace dorvex::testing {

struct ProgramResult {
  int exitStatus = -1;  // -1 when the program did not exit normally
  int signal = 0;       // the signal that ended it, if one did
  std::string out;
  std::string err;
  // The most memory it held at once (resident): with measureOwnMemory, the
  // program's alone; else as the system counts a child's, which includes
  // the image of this process it was forked from.
  long peakMemoryKiB = 0;
};

struct ProgramOptions {
  std::vector<std::string> arguments;
  std::string program = DORVEX_PROGRAM;
  // Runs in the child just before the program starts (limits, user).
  std::function<void()> inChild;
  // Takes peakMemoryKiB as the started program's own high-water mark, read
  // as it ends (the child is traced to stop it there; not under a leak
  // checker, which refuses to run traced).
  bool measureOwnMemory = false;
};

// Runs the whole run in this process, in the current directory, with a
// console that is not a terminal.
ProgramResult runInProcess(const RunOptions& options = {});

// A program started and not yet waited for.
struct StartedProgram {
  int pid = -1;
  bool traced = false;
  std::filesystem::path outPath, errPath;
};

// Starts the program with its current directory `directory`; standard input
// is empty, and standard output and error are captured outside `directory`.
// POSIX systems only.
StartedProgram startProgram(const std::filesystem::path& directory,
                            const ProgramOptions& options = {});
// Waits for a started program to end.
ProgramResult finishProgram(const StartedProgram& started);
// startProgram, then finishProgram.
ProgramResult runProgram(const std::filesystem::path& directory,
                         const ProgramOptions& options = {});

}  // namespace dorvex::testing
