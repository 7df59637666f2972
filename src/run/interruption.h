#pragma once

// What happens when the operator (or the system) stops a program: SIGINT,
// SIGTERM and SIGHUP end it as a failure, with one line on standard error
// and exit status 1, after removing the temporary file of a replacement in
// progress, so that the earlier file stays and nothing is left behind.
// SIGKILL cannot be caught: it may leave that temporary file.

namespace dorvex {

// Installs the handlers. `program` names the program in the line
// ("dorvex: stopped by SIGTERM") and must live as long as the process.
void stopCleanlyOnSignals(const char* program);

// The temporary file the handlers remove; at most one at a time. The path
// is copied. Registering a path longer than the handlers can hold does
// nothing.
void registerTemporaryFile(const char* path);
void forgetTemporaryFile();

// Holds the signals back while it lives (a rename and the forgetting of its
// temporary file then happen as one step); they arrive when it ends.
class SignalsHeldBack {
 public:
  SignalsHeldBack();
  ~SignalsHeldBack();
  SignalsHeldBack(const SignalsHeldBack&) = delete;
  SignalsHeldBack& operator=(const SignalsHeldBack&) = delete;
};

}  // namespace dorvex
