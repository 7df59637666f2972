// A disk that holds some of a program's calls, for the tests: loaded with
// LD_PRELOAD, it makes each call named in STALLED_CALLS ("fsync,pread")
// on a descriptor whose path ends in STALLED_PATH sleep a minute first, as a
// slow or failing disk would hold it. The calls themselves are the C
// library's, found after this one.

#include <dlfcn.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool stalls(const char* call, int descriptor) {
  const char* calls = std::getenv("STALLED_CALLS");
  const char* path = std::getenv("STALLED_PATH");
  if (calls == nullptr || path == nullptr || std::strstr(calls, call) == nullptr) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  char target[4096];
  const ssize_t length = ::readlink(link, target, sizeof target - 1);
  if (length <= 0) return false;
  target[length] = '\0';
  const std::size_t ending = std::strlen(path);
  return static_cast<std::size_t>(length) >= ending &&
         std::strcmp(target + length - ending, path) == 0;
}

void stallIf(const char* call, int descriptor) {
  if (!stalls(call, descriptor)) return;
  timespec minute{60, 0};
  while (::nanosleep(&minute, &minute) != 0) {
  }
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fsync(int descriptor) {
  stallIf("fsync", descriptor);
  return next<int (*)(int)>("fsync")(descriptor);
}

int fdatasync(int descriptor) {
  stallIf("fsync", descriptor);
  return next<int (*)(int)>("fdatasync")(descriptor);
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
