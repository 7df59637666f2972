#include "program_run.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "board_fixture.h"
#include "run/console.h"
#include "run/run_stages.h"

namespace dorvex::testing {

namespace fs = std::filesystem;

ProgramResult runInProcess() {
  std::ostringstream out;
  std::ostringstream err;
  Console console(out, false);
  ProgramResult result;
  result.exitStatus = runStages(console, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

#ifndef _WIN32
namespace {

void redirect(const fs::path& path, int descriptor, int flags) {
  const int file = ::open(path.c_str(), flags, 0644);
  if (file < 0 || ::dup2(file, descriptor) < 0) std::_Exit(126);
  ::close(file);
}

}  // namespace

ProgramResult runProgram(const fs::path& directory,
                         const ProgramOptions& options) {
  // The captures live beside the run's directory, never inside it.
  const fs::path outPath =
      fs::temp_directory_path() / ("dorvex-out-" + std::to_string(::getpid()));
  const fs::path errPath =
      fs::temp_directory_path() / ("dorvex-err-" + std::to_string(::getpid()));

  std::vector<std::string> argumentsCopy = options.arguments;
  std::vector<char*> argv;
  std::string program = options.program;
  argv.push_back(program.data());
  for (std::string& argument : argumentsCopy) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (::chdir(directory.c_str()) != 0) std::_Exit(126);
    redirect("/dev/null", STDIN_FILENO, O_RDONLY);
    redirect(outPath, STDOUT_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    redirect(errPath, STDERR_FILENO, O_WRONLY | O_CREAT | O_TRUNC);
    if (options.inChild) options.inChild();
    ::execv(program.c_str(), argv.data());
    std::_Exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  ProgramResult result;
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  fs::remove(outPath);
  fs::remove(errPath);
  return result;
}

#endif  // _WIN32

}  // namespace dorvex::testing
