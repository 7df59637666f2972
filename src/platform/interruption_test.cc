/*
 * Checks which signals are blocked while a SignalsHeldBack lives and after it ends, and which
 * dispositions stopCleanlyOnSignals leaves. The mask is read in the test's own process; the
 * dispositions are changed and read in a forked child, which answers through its exit status.
 */
#include "platform/interruption.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace dorvex {
namespace {

// Every signal whose default would end the program.
constexpr int kStopSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGUSR1, SIGUSR2,
                                SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

TEST(InterruptionTest, SignalsHeldBackHoldsEveryStopSignalAndGivesThemBack) {
  sigset_t before;
  ::sigprocmask(SIG_SETMASK, nullptr, &before);
  {
    const SignalsHeldBack heldBack;
    sigset_t now;
    ::sigprocmask(SIG_SETMASK, nullptr, &now);
    for (const int signalNumber : kStopSignals) {
      EXPECT_EQ(sigismember(&now, signalNumber), 1) << "signal " << signalNumber;
    }
  }
  sigset_t after;
  ::sigprocmask(SIG_SETMASK, nullptr, &after);
  for (const int signalNumber : kStopSignals) {
    // Compared with the earlier mask, not with 0: a signal already blocked at the start must stay
    // blocked.
    EXPECT_EQ(sigismember(&after, signalNumber), sigismember(&before, signalNumber));
  }
}

TEST(InterruptionTest, HandlersLeaveWhatTheParentIgnoredAndIgnoreTheSizeLimit) {
  // In a child, whose signal dispositions the test may change.
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGHUP, SIG_IGN);
    stopCleanlyOnSignals("dorvex");
    struct sigaction action {};
    bool fine = ::sigaction(SIGHUP, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
    // With SIGXFSZ ignored, a write past the file size limit fails with EFBIG instead of ending
    // the process.
    fine = fine && ::sigaction(SIGXFSZ, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
    for (const int signalNumber : kStopSignals) {
      if (signalNumber == SIGHUP) continue;
      fine = fine && ::sigaction(signalNumber, nullptr, &action) == 0 &&
             action.sa_handler != SIG_IGN && action.sa_handler != SIG_DFL;
    }
    // A failed EXPECT in the child would not reach the parent, so the result travels as 0 or 1;
    // _Exit skips the exit handlers inherited through fork.
    std::_Exit(fine ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace dorvex
