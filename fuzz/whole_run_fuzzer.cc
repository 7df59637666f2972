// A whole run on an arbitrary board: configuration lines (the paths fixed
// to the scratch directory), conference records, header file sizes,
// NETWORK.DAT bytes and leftovers of an earlier failed run. Afterwards the
// run must have kept its promises:
// - exit status 0 or 1, and standard error only warnings on 0, one line on 1;
// - on 0, a bulletin whose size fits the size formulas and no work file;
// - on 1, the earlier bulletin unchanged;
// - never a temporary file left behind.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string>

#include "board_fixture.h"
#include "fuzz_scratch.h"
#include "text/leading_number.h"
#include "base/run_failure.h"
#include "pipeline/run_stages.h"
#include "settings/settings.h"
#include "board/work_files.h"
#include "test_helpers.h"

using namespace dorvex;
namespace fs = std::filesystem;

namespace {

constexpr char kEarlierBulletin[] = "the earlier bulletin";

// Stops the fuzzer on a broken promise, saying which.
#define CHECK_HOLDS(condition)                                          \
  do {                                                                  \
    if (!(condition)) {                                                 \
      std::fprintf(stderr, "broken: %s (line %d)\n", #condition, __LINE__); \
      std::abort();                                                     \
    }                                                                   \
  } while (false)

std::string lineEnd(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange(0, 9)) {
    case 0: return "\n";
    case 1: return "\r";
    default: return "\r\n";
  }
}

void writeConfig(FuzzedDataProvider& input) {
  // Lines 1 to 3 end in CR LF and hold no line end or end-of-file mark, so
  // that the paths of lines 2 and 3 stay inside the scratch directory; the
  // later lines are free.
  std::string first = input.ConsumeRandomLengthString(80);
  std::erase_if(first, [](char c) { return c == '\r' || c == '\n' || c == '\x1a'; });
  std::string text = first + "\r\nmsgs/\r\nTOPCONF\r\n";
  for (int line = 4; line <= 8; ++line) {
    text += input.ConsumeRandomLengthString(80);
    text += lineEnd(input);
  }
  // Sometimes the file ends early.
  const std::size_t fixedPart = first.size() + 18;
  testing::writeFile("DORVEX.CFG",
                     text.substr(0, input.ConsumeIntegralInRange(fixedPart, text.size())));
}

void writeBoard(FuzzedDataProvider& input) {
  testing::FixtureBoard board;
  const int conferences = input.ConsumeIntegralInRange(0, 40);
  for (int n = 0; n < conferences; ++n) {
    testing::FixtureConference conference;
    conference.name = input.ConsumeRandomLengthString(41);
    conference.level = input.ConsumeIntegral<std::int16_t>();
    conference.networkLow = input.ConsumeIntegral<std::uint8_t>();
    conference.networkHigh = input.ConsumeIntegral<std::uint8_t>();
    conference.flags = input.ConsumeIntegral<std::uint8_t>();
    if (input.ConsumeBool()) {
      conference.headerBytes = input.ConsumeIntegralInRange<std::uint64_t>(0, 110000ull * 1024);
    }
    board.conferences.push_back(conference);
  }
  if (input.ConsumeBool()) {
    board.networks.emplace();
    const int networks = input.ConsumeIntegralInRange(0, 17);
    for (int k = 0; k < networks; ++k) {
      board.networks->push_back(input.ConsumeRandomLengthString(41));
    }
  }
  board.writeTo("msgs");
  if (input.ConsumeBool()) {
    // A damaged tail: bytes after the whole records.
    std::ofstream(fs::path("msgs") / "MCONF.DAT", std::ios::binary | std::ios::app)
        << input.ConsumeRandomLengthString(1100);
  }
}

void writeLeftovers(FuzzedDataProvider& input) {
  for (const char* name : kWorkFileNames) {
    if (input.ConsumeIntegralInRange(0, 3) == 0) {
      testing::writeFile(name, input.ConsumeRandomLengthString(300));
    }
  }
}

// Whether `size` is a bulletin size the formulas allow.
bool fitsSizeFormulas(std::uint64_t size, bool topN) {
  using testing::kRowLineBytes;
  if (topN) {
    return size >= testing::topTableBytes(0) &&
           (size - testing::topTableBytes(0)) % kRowLineBytes == 0;
  }
  for (std::uint64_t ranked = 0; testing::pagedBulletinBytes(ranked) <= size; ++ranked) {
    if (testing::pagedBulletinBytes(ranked) == size) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const fuzzing::EmptyScratch scratch;
  writeConfig(input);
  writeBoard(input);
  writeLeftovers(input);
  testing::writeFile("TOPCONF.BBS", kEarlierBulletin);

  StringOutput out;
  StringOutput err;
  Console console(out, false);
  const int status = runStages(console, err);

  CHECK_HOLDS(status == 0 || status == 1);
  const std::string errors = err.str();
  for (const auto& entry : fs::directory_iterator(".")) {
    CHECK_HOLDS(entry.path().extension() != ".tmp");
  }
  const std::string bulletin = testing::readFile("TOPCONF.BBS");
  if (status == 1) {
    CHECK_HOLDS(errors.rfind("dorvex: ", 0) == 0);
    CHECK_HOLDS(errors.find('\n') == errors.size() - 1);
    // Only a failure after the rename leaves the new bulletin, and says so.
    CHECK_HOLDS(bulletin == kEarlierBulletin || errors.find("in place") != std::string::npos);
    return 0;
  }
  // A complete run writes only warnings on standard error, a line each.
  for (std::size_t at = 0; at < errors.size(); at = errors.find('\n', at) + 1) {
    CHECK_HOLDS(errors.compare(at, 17, "dorvex: warning: ") == 0);
    CHECK_HOLDS(errors.find('\n', at) != std::string::npos);
  }
  for (const char* name : kWorkFileNames) {
    CHECK_HOLDS(!fs::exists(name));
  }
  const Settings settings = loadSettings();
  if (std::getenv("DORVEX_FUZZ_DEBUG")) {
    std::fprintf(stderr, "status %d, bulletin %zu bytes, top count \"%s\"\n", status,
                 bulletin.size(), settings.TopCount.c_str());
  }
  CHECK_HOLDS(fitsSizeFormulas(bulletin.size(), leadingNumber(settings.TopCount) > 0));
  return 0;
}
