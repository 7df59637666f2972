/*
 * Takes the run lock twice in one scratch directory to check how a blocked attempt behaves: it
 * waits out its time, reports the waiting and then raises a failure naming the directory. It also
 * checks that releasing the lock removes its file and lets a new lock be taken at once.
 */
#include "pipeline/run_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "base/run_failure.h"
#include "test_helpers.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDirectory;

TEST(RunLockTest, SecondLockWaitsSayingSoOnceThenFails) {
  ScratchDirectory scratch;
  std::vector<std::string> said;
  {
    const RunLock held(resolverInUse());
    EXPECT_TRUE(fs::is_regular_file(kLockFileName));
    EXPECT_EQ(fs::status(kLockFileName).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(testing::failureOf([&said] {
                // The 300 ms span several 50 ms retries, so a line said on each retry would show
                // up below as extra entries. In whole seconds the wait prints as 0.
                const RunLock second(resolverInUse(), std::chrono::milliseconds(300),
                                     [&said](const std::string& line) { said.push_back(line); });
              }),
              shortened(fs::current_path().string()) +
                  ": another run of dorvex holds this working directory (waited 0 seconds)");
  }
  EXPECT_EQ(said, std::vector<std::string>{"waiting for another run of dorvex in " +
                                           shortened(fs::current_path().string()) +
                                           " (up to 0 s)"});
  // The lock file goes with the lock; the next one takes the name anew.
  EXPECT_FALSE(fs::exists(fs::symlink_status(kLockFileName)));
  { const RunLock again(resolverInUse(), std::chrono::milliseconds(0)); }
  EXPECT_TRUE(testing::entriesOf(".").empty());
}

}  // namespace
}  // namespace dorvex
