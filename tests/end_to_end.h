#pragma once

// What the end-to-end tests of failures share: a board with an earlier
// bulletin, and the promises every failed run must keep.

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "board_fixture.h"
#include "program_run.h"

namespace dorvex::testing {

inline constexpr char kEarlier[] = "yesterday's bulletin";

// `text` with each "{scratch}" replaced by `scratch`, the scratch
// directory's path, which a table of expected lines cannot know.
inline std::string withScratch(std::string text, const std::filesystem::path& scratch) {
  for (std::size_t at; (at = text.find("{scratch}")) != std::string::npos;) {
    text.replace(at, 9, scratch.string());
  }
  return text;
}

// A board of `count` conferences with distinct counts, the configuration
// (paged unless `topCount` says otherwise) and an earlier bulletin.
inline void writeBoard(std::size_t count, const std::string& topCount = "0") {
  testing::ConfigLines config;
  config.topCount = topCount;
  writeFile("DORVEX.CFG", config.text());
  FixtureBoard board;
  for (std::size_t n = 1; n <= count; ++n) {
    board.conferences.push_back(
        {.name = "Area " + std::to_string(n), .headerBytes = messagesBytes(n * 3)});
  }
  board.writeTo("msgs");
  writeFile("TOPCONF.BBS", kEarlier);
}

// What must hold after every failed run ("{scratch}" in `err` is the
// working directory, where the run was made).
inline void expectFailure(const ProgramResult& run, const std::string& err,
                   const std::string& what) {
  EXPECT_EQ(run.signal, 0) << what;
  EXPECT_EQ(run.exitStatus, 1) << what;
  EXPECT_EQ(run.err, "dorvex: " + withScratch(err, std::filesystem::current_path()) + "\n")
      << what;
  if (std::filesystem::is_regular_file("TOPCONF.BBS")) {
    EXPECT_EQ(readFile("TOPCONF.BBS"), kEarlier) << what;
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
    EXPECT_NE(entry.path().extension(), ".tmp") << what << ": " << entry.path();
  }
}

// Runs the program as an unprivileged user: as root, the child drops to
// "nobody" (root ignores permissions); otherwise it runs as it is.
inline std::optional<ProgramOptions> asUnprivilegedUser() {
  if (::geteuid() != 0) return ProgramOptions{};
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return std::nullopt;
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  return ProgramOptions{.inChild = [uid, gid] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
      std::_Exit(125);
    }
  }};
}

}  // namespace dorvex::testing
