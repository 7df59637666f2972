// The terminal's mode at the viewer's pause, on POSIX systems.

#include "view/terminal_keys.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/interruption.h"

namespace dorvex {

namespace {

struct termios savedTerminal;
struct termios keysTerminal;
volatile std::sig_atomic_t terminalSaved = 0;
struct sigaction savedStop;
struct sigaction savedQuit;

}  // namespace

void restoreTerminal() {
  if (terminalSaved) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
}

namespace {

// The terminal's own mode back before the process stops (Ctrl-Z) or quits
// (Ctrl-\), each then as the signal's default does; after a stop, the
// viewer's mode again once it goes on.
extern "C" void giveTerminalBackOnSignal(int signalNumber) {
  const int saved = errno;
  restoreTerminal();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  struct sigaction ours {};
  ::sigaction(signalNumber, &fallback, &ours);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  sigset_t before;
  ::sigprocmask(SIG_UNBLOCK, &only, &before);
  ::raise(signalNumber);  // SIGQUIT ends the process here; SIGTSTP stops it
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  ::sigaction(signalNumber, &ours, nullptr);
  if (terminalSaved) ::tcsetattr(STDIN_FILENO, TCSANOW, &keysTerminal);
  errno = saved;
}

}  // namespace

void forgetTerminal() {
  if (terminalSaved) {
    ::sigaction(SIGTSTP, &savedStop, nullptr);
    ::sigaction(SIGQUIT, &savedQuit, nullptr);
  }
  terminalSaved = 0;
}
// Sets the terminal to give each key at once, unechoed; false when standard
// input is no terminal.
bool takeKeysWithoutEnter() {
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &savedTerminal) != 0) return false;
  keysTerminal = savedTerminal;
  keysTerminal.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keysTerminal.c_cc[VMIN] = 1;
  keysTerminal.c_cc[VTIME] = 0;
  struct sigaction giveBack {};
  giveBack.sa_handler = giveTerminalBackOnSignal;
  giveBack.sa_flags = SA_RESTART;  // the wait for a key goes on after a stop
  sigemptyset(&giveBack.sa_mask);
  ::sigaction(SIGTSTP, &giveBack, &savedStop);
  ::sigaction(SIGQUIT, &giveBack, &savedQuit);
  terminalSaved = 1;
  registerStopCleanup(restoreTerminal);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &keysTerminal);
  return true;
}

}  // namespace dorvex
