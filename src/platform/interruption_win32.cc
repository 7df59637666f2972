// The Windows part of the stop handlers: Ctrl-C and termination through the
// C runtime's signals, which cannot be held back but by ignoring them.

#include "platform/interruption.h"

#include <direct.h>
#include <io.h>
#include <stdio.h>

#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/interruption_state.h"

namespace dorvex {

namespace interruption {

const StopSignal kStopSignals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};
const std::size_t kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

void writeError(const char* text) { _write(2, text, static_cast<unsigned>(std::strlen(text))); }
void removeFile(const RegisteredPath& file) { _unlink(file.path); }
// `name` in the directory at the path `directory` holds.
void removeFileIn(const RegisteredPath& directory, const char* name) {
  char path[kPathCapacity + 64];
  const std::size_t length = std::strlen(directory.path);
  const std::size_t nameLength = std::strlen(name);
  if (length + 1 + nameLength >= sizeof path) return;
  std::memcpy(path, directory.path, length);
  path[length] = '/';
  std::memcpy(path + length + 1, name, nameLength + 1);
  _unlink(path);
}
void removeDirectory(const char* path) { _rmdir(path); }

}  // namespace interruption

void stopCleanlyOnSignals(const char* program) {
  interruption::programName = program;
  interruption::handlersInstalled = true;
  for (const interruption::StopSignal& stop : interruption::kStopSignals) {
    std::signal(stop.number, interruption::stopOnSignal);
  }
}

SignalsHeldBack::SignalsHeldBack() {}
SignalsHeldBack::~SignalsHeldBack() {}
void holdSignalsUntilExit() {
  if (!interruption::handlersInstalled) return;
  for (const interruption::StopSignal& stop : interruption::kStopSignals) {
    std::signal(stop.number, SIG_IGN);
  }
}

// The watch of bounded work: a thread that ends the program at the
// deadline; the stop signals, which the C runtime's handlers take on a
// thread of their own, are taken again meanwhile where they were held back.
struct BoundedWork::Watch {
  std::string overTime;
  std::string failing;
  std::chrono::steady_clock::time_point deadline;
  std::mutex mutex;
  std::condition_variable doneChanged;
  bool done = false;
  void (*before[2])(int) = {};
  std::thread thread;
};

BoundedWork::BoundedWork(std::string failing, std::chrono::steady_clock::time_point deadline,
                         std::chrono::seconds bound)
    : watch_(std::make_unique<Watch>()) {
  Watch& watch = *watch_;
  watch.failing = std::move(failing);
  watch.overTime = interruption::overTimeText(bound.count());
  watch.deadline = deadline;
  interruption::boundedWorkFailing = watch.failing.c_str();
  if (interruption::handlersInstalled) {
    for (std::size_t i = 0; i < interruption::kStopSignalCount; ++i) {
      watch.before[i] = std::signal(interruption::kStopSignals[i].number, interruption::stopOnSignal);
    }
  }
  watch.thread = std::thread([&watch] {
    std::unique_lock<std::mutex> lock(watch.mutex);
    if (!watch.doneChanged.wait_until(lock, watch.deadline, [&watch] { return watch.done; })) {
      interruption::endProgram(watch.overTime.c_str(), "");
    }
  });
}

BoundedWork::~BoundedWork() {
  Watch& watch = *watch_;
  {
    const std::lock_guard<std::mutex> lock(watch.mutex);
    watch.done = true;
  }
  watch.doneChanged.notify_one();
  watch.thread.join();
  if (interruption::handlersInstalled) {
    for (std::size_t i = 0; i < interruption::kStopSignalCount; ++i) {
      std::signal(interruption::kStopSignals[i].number, watch.before[i]);
    }
  }
  interruption::boundedWorkFailing = nullptr;
}

}  // namespace dorvex
