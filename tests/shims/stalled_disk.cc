// A disk that holds some of a program's calls, for the tests: loaded with
// LD_PRELOAD, it makes each call named in STALLED_CALLS ("fsync,pread",
// "open", "renameat") on a file whose path ends in STALLED_PATH sleep
// first, a minute or STALLED_SECONDS, as a slow or failing disk would hold
// it ("open" is the call by name, which SQLite makes and the program's own
// files do not; "renameat" is held on the name renamed). Where STALLED_MARK
// names a file, it is made as a call begins to be held, for a test to wait
// on.
// The calls themselves are the C library's, found after this one.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whether `name` ends in STALLED_PATH.
bool endsInStalledPath(const char* name, std::size_t length) {
  const char* path = std::getenv("STALLED_PATH");
  if (path == nullptr) return false;
  const std::size_t ending = std::strlen(path);
  return length >= ending && std::strcmp(name + length - ending, path) == 0;
}

bool stallsCall(const char* call) {
  const char* calls = std::getenv("STALLED_CALLS");
  return calls != nullptr && std::strstr(calls, call) != nullptr;
}

void sleepAsHeld() {
  if (const char* mark = std::getenv("STALLED_MARK")) {
    const int made = ::openat(AT_FDCWD, mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (made >= 0) ::close(made);
  }
  const char* seconds = std::getenv("STALLED_SECONDS");
  timespec held{seconds != nullptr ? std::atol(seconds) : 60, 0};
  while (::nanosleep(&held, &held) != 0) {
  }
}

bool stalls(const char* call, int descriptor) {
  if (!stallsCall(call)) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  char target[4096];
  const ssize_t length = ::readlink(link, target, sizeof target - 1);
  if (length <= 0) return false;
  target[length] = '\0';
  return endsInStalledPath(target, static_cast<std::size_t>(length));
}

void stallIf(const char* call, int descriptor) {
  if (stalls(call, descriptor)) sleepAsHeld();
}

void stallOpenOf(const char* path) {
  if (path != nullptr && stallsCall("open") && endsInStalledPath(path, std::strlen(path))) {
    sleepAsHeld();
  }
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

// open and open64: the C library's, after the hold (the mode is there only
// with O_CREAT).
#define HELD_OPEN(call)                                                 \
  int call(const char* path, int flags, ...) {                          \
    mode_t mode = 0;                                                    \
    if ((flags & O_CREAT) != 0) {                                       \
      va_list arguments;                                                \
      va_start(arguments, flags);                                       \
      mode = static_cast<mode_t>(va_arg(arguments, int));               \
      va_end(arguments);                                                \
    }                                                                   \
    stallOpenOf(path);                                                  \
    return next<int (*)(const char*, int, ...)>(#call)(path, flags, mode); \
  }
HELD_OPEN(open)
HELD_OPEN(open64)
#undef HELD_OPEN

int fsync(int descriptor) {
  stallIf("fsync", descriptor);
  return next<int (*)(int)>("fsync")(descriptor);
}

int fdatasync(int descriptor) {
  stallIf("fsync", descriptor);
  return next<int (*)(int)>("fdatasync")(descriptor);
}

int renameat(int fromDirectory, const char* from, int toDirectory, const char* to) {
  if (stallsCall("renameat") && from != nullptr && endsInStalledPath(from, std::strlen(from))) {
    sleepAsHeld();
  }
  return next<int (*)(int, const char*, int, const char*)>("renameat")(fromDirectory, from,
                                                                        toDirectory, to);
}

ssize_t pread64(int descriptor, void* buffer, size_t count, off_t offset) {
  stallIf("pread", descriptor);
  return next<ssize_t (*)(int, void*, size_t, off_t)>("pread64")(descriptor, buffer, count, offset);
}

ssize_t pread(int descriptor, void* buffer, size_t count, off_t offset) {
  stallIf("pread", descriptor);
  return next<ssize_t (*)(int, void*, size_t, off_t)>("pread")(descriptor, buffer, count, offset);
}

}  // extern "C"
