#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace dorvex {
namespace {

// Bytes that show where each one belongs: a write that lost or repeated a
// part does not give them back.
std::string numberedBytes(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  return bytes;
}

extern "C" void ignoreAlarm(int) {}

// A timer signal without SA_RESTART breaks off writes to a pipe whose reader
// is slow: they come back having written part of what they were given.
TEST(FileSystemTest, WriteAllContinuesWritesThatTakePart) {
  const std::string bytes = numberedBytes(4 << 20);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  std::string received;
  // The timer's signal is for the writer: the reader starts with it blocked
  // (a reader it broke off would stop reading and leave the writer blocked
  // on a full pipe), and reads again should one come all the same.
  sigset_t timerSignal;
  ::sigemptyset(&timerSignal);
  ::sigaddset(&timerSignal, SIGALRM);
  sigset_t unblocked;
  ::pthread_sigmask(SIG_BLOCK, &timerSignal, &unblocked);
  std::thread reader([&] {
    char part[4096];
    for (;;) {
      const ssize_t got = ::read(pipe[0], part, sizeof part);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      received.append(part, static_cast<std::size_t>(got));
      if (received.size() % (64 << 10) < sizeof part) {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    }
  });
  ::pthread_sigmask(SIG_SETMASK, &unblocked, nullptr);
  struct sigaction alarm {};
  alarm.sa_handler = ignoreAlarm;  // no SA_RESTART
  struct sigaction before {};
  ::sigaction(SIGALRM, &alarm, &before);
  const itimerval every{{0, 200}, {0, 200}};
  ::setitimer(ITIMER_REAL, &every, nullptr);
  const bool written = file_system::writeAll(pipe[1], bytes.data(), bytes.size());
  const itimerval stop{};
  ::setitimer(ITIMER_REAL, &stop, nullptr);
  ::sigaction(SIGALRM, &before, nullptr);
  ::close(pipe[1]);
  reader.join();
  ::close(pipe[0]);
  EXPECT_TRUE(written);
  EXPECT_EQ(received.size(), bytes.size());
  EXPECT_TRUE(received == bytes) << "the bytes arrived out of place";
}

// A pipe's reads give what has been written so far: reads that return fewer
// bytes than asked before the end, as a file server's do.
TEST(FileSystemTest, ReadFullyContinuesReadsThatGiveFewerBytes) {
  const std::string bytes = numberedBytes(256 << 10);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  std::thread writer([&] {
    for (std::size_t at = 0; at < bytes.size(); at += 1000) {
      const std::size_t part = std::min<std::size_t>(1000, bytes.size() - at);
      if (::write(pipe[1], bytes.data() + at, part) != static_cast<ssize_t>(part)) break;
      if (at % 50000 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::close(pipe[1]);
  });
  std::string read(bytes.size() + 100, '\0');
  bool ended = false;
  const std::ptrdiff_t got = file_system::readFully(pipe[0], read.data(), 64 << 10, ended);
  EXPECT_EQ(got, 64 << 10) << "a short read was taken for the end";
  EXPECT_FALSE(ended);
  const std::ptrdiff_t rest = file_system::readFully(
      pipe[0], read.data() + got, read.size() - static_cast<std::size_t>(got), ended);
  // A writer left with bytes it cannot write ends at once, not blocked.
  const auto before = std::signal(SIGPIPE, SIG_IGN);
  ::close(pipe[0]);
  writer.join();
  std::signal(SIGPIPE, before);
  EXPECT_TRUE(ended);
  ASSERT_EQ(static_cast<std::size_t>(got + rest), bytes.size());
  read.resize(bytes.size());
  EXPECT_TRUE(read == bytes);
}

}  // namespace
}  // namespace dorvex
