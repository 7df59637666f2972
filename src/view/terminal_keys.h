#pragma once

// The terminal at the viewer's pause: each key reaches the viewer at once,
// without Enter and without its echo, while a KeysWithoutEnter lives; the
// terminal's own mode comes back when it ends, at a stop signal (the
// handlers of platform/interruption.h), when the process is stopped (Ctrl-Z:
// the viewer's mode is taken again when it goes on) or quit (Ctrl-\\).
// The platform's part: terminal_keys_posix.cc, terminal_keys_win32.cc.

#include "platform/interruption.h"

namespace dorvex {

// Sets the terminal to give each key at once, unechoed; false when standard
// input is no terminal.
bool takeKeysWithoutEnter();
// Gives the terminal its own mode back (what a signal handler may call).
void restoreTerminal();
// Forgets the mode taken, once it is given back.
void forgetTerminal();

class KeysWithoutEnter {
 public:
  KeysWithoutEnter() { takeKeysWithoutEnter(); }
  ~KeysWithoutEnter() {
    restoreTerminal();
    registerStopCleanup(nullptr);
    forgetTerminal();
  }
  KeysWithoutEnter(const KeysWithoutEnter&) = delete;
  KeysWithoutEnter& operator=(const KeysWithoutEnter&) = delete;
};

}  // namespace dorvex
