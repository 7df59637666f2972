/*
 * Runs a program for the tests either inside the calling process, with string outputs, or as a
 * forked child whose output goes to two temporary files. startProgram forks and hands back the pid
 * and file names; finishProgram waits on that pid, reads the files and deletes them, so it is
 * called once for each start. A child that asks to be traced stops after its exec and again as it
 * exits, and finishProgram must resume it each time or it would not end.
 */
#include "program_run.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "board_fixture.h"
#include "console/console.h"
#include "pipeline/run_stages.h"
#include "platform/path_resolver.h"
#include "privileges/privileges.h"

namespace dorvex::testing {

namespace fs = std::filesystem;

ProgramResult runInProcess(const RunOptions& options) {
  StringOutput out;
  StringOutput err;
  Console console(out, false);
  ProgramResult result;
  // The run's resolver, as the program's main makes it.
  const PathResolver ways = resolverForThisRun("dorvex");
  // Declared after `ways`, so it is destroyed first and does not outlive the resolver it was
  // given.
  const PathResolver::Use use(ways);
  result.exitStatus = runStages(console, err, options);
  result.out = out.str();
  result.err = err.str();
  return result;
}

#ifndef _WIN32
namespace {

void redirect(const fs::path& path, int descriptor, int flags) {
  const int file = ::open(path.c_str(), flags, 0644);
  // _Exit skips the exit handlers and stream buffers the child copied from the test process.
  if (file < 0 || ::dup2(file, descriptor) < 0) std::_Exit(126);
  ::close(file);
}

}  // namespace

StartedProgram startProgram(const fs::path& directory,
                            const ProgramOptions& options) {
  // The captures live beside the run's directory, never inside it.
  static int started = 0;
  // The pid separates test processes running at once, the counter the starts within one: the first
  // in process 4321 gets "4321-1".
  const std::string suffix = std::to_string(::getpid()) + "-" + std::to_string(++started);
  const fs::path outPath = fs::temp_directory_path() / ("dorvex-out-" + suffix);
  const fs::path errPath = fs::temp_directory_path() / ("dorvex-err-" + suffix);

  // execv takes writable char pointers ending in a null one; these copies own the bytes and must
  // outlive argv.
  std::vector<std::string> argumentsCopy = options.arguments;
  std::vector<char*> argv;
  std::string program = options.program;
  argv.push_back(program.data());
  for (std::string& argument : argumentsCopy) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Comes before the exec, so a relative program path is looked up from `directory`.
    if (::chdir(directory.c_str()) != 0) std::_Exit(126);
    redirect("/dev/null", STDIN_FILENO, O_RDONLY);
    redirect(outPath, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    redirect(errPath, STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    if (options.inChild) options.inChild();
    // Makes the exec stop the child with SIGTRAP, the first stop finishProgram sees.
    if (options.measureOwnMemory && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
      std::_Exit(125);
    }
    ::execv(program.c_str(), argv.data());
    std::_Exit(127);
  }
  return {child, options.measureOwnMemory, outPath, errPath};
}

namespace {

// The high-water mark of resident memory (VmHWM) of the process `pid`, in
// KiB; 0 when it cannot be read.
long ownPeakMemoryKiB(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // "VmHWM:  5120 kB" gives 5120: strtol skips the blanks and stops at the unit.
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

}  // namespace

ProgramResult finishProgram(const StartedProgram& started) {
  int status = 0;
  rusage usage{};
  long ownPeak = 0;
  for (;;) {
    if (::wait4(started.pid, &status, 0, &usage) < 0) continue;
    if (!started.traced || !WIFSTOPPED(status)) break;
    // Traced: stopped after its exec, where it is asked to stop again as it
    // ends, and there, its memory not yet given back.
    int deliver = 0;
    // The event number sits above the signal, which is why the status is shifted by 8 and compared
    // whole.
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      ownPeak = ownPeakMemoryKiB(started.pid);
    } else if (WSTOPSIG(status) == SIGTRAP && ownPeak == 0) {
      ::ptrace(PTRACE_SETOPTIONS, started.pid, nullptr,
               reinterpret_cast<void*>(static_cast<long>(PTRACE_O_TRACEEXIT)));
    } else {
      // Another signal was meant for the program and is passed on; the SIGTRAPs handled above are
      // swallowed with 0.
      deliver = WSTOPSIG(status);
    }
    ::ptrace(PTRACE_CONT, started.pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
  }
  ProgramResult result;
  // At most one of these two holds, so a program ended by a signal keeps exitStatus -1.
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.peakMemoryKiB = started.traced ? ownPeak : usage.ru_maxrss;
  // A child stopped before it made its captures leaves none.
  if (fs::exists(started.outPath)) result.out = readFile(started.outPath);
  if (fs::exists(started.errPath)) result.err = readFile(started.errPath);
  fs::remove(started.outPath);
  fs::remove(started.errPath);
  return result;
}

ProgramResult runProgram(const fs::path& directory, const ProgramOptions& options) {
  return finishProgram(startProgram(directory, options));
}

#endif  // _WIN32

}  // namespace dorvex::testing
