/*
 * Reads the configuration file into Settings as plain text and converts its two numbers only on
 * request. loadSettings takes the lines strictly in file order and then checks the two paths. A
 * number that does not convert therefore fails in levelLimitValue or topCountValue, not at
 * loading.
 */
#include "run/settings.h"

#include <string_view>

#include "run/file_names.h"
#include "run/leading_number.h"
#include "run/run_failure.h"
#include "run/text_reader.h"

namespace dorvex {

namespace {

// Lines are counted from 1, as the failure messages show them.
constexpr int kLevelLimitLine = 4;
constexpr int kTopCountLine = 7;

double settingNumber(std::string_view text, int lineNumber) {
  try {
    return leadingNumber(text);
  } catch (const RunFailure& failure) {
    throw RunFailure(std::string(kConfigFileName) + " line " +
                     std::to_string(lineNumber) + ": " + failure.what());
  }
}

// Refuses a path line that no file name can match, before any copy of it
// is made (a line may be as long as the file).
void checkPathLength(const std::string& path, int lineNumber) {
  if (path.size() <= kMaxPathBytes) return;
  throw RunFailure(std::string(kConfigFileName) + " line " + std::to_string(lineNumber) +
                   ": the path is " + std::to_string(path.size()) +
                   " bytes long, and no path is longer than " +
                   std::to_string(kMaxPathBytes));
}

}  // namespace

Settings loadSettings(const std::string& path) {
  TextReader reader(existingOrCaseMatchingPath(path));
  readTextLine(reader);
  Settings settings;
  settings.MessageBasePath = readTextLine(reader);
  settings.BulletinPath = readTextLine(reader);
  settings.LevelLimit = readTextLine(reader);
  settings.IncludeFlagged = readTextLine(reader);
  settings.Header = readTextLine(reader);
  settings.TopCount = readTextLine(reader);
  readTextLine(reader);
  checkPathLength(settings.MessageBasePath, 2);
  checkPathLength(settings.BulletinPath, 3);
  return settings;
}

double levelLimitValue(const Settings& settings) {
  return settingNumber(settings.LevelLimit, kLevelLimitLine);
}

double topCountValue(const Settings& settings) {
  return settingNumber(settings.TopCount, kTopCountLine);
}

}  // namespace dorvex
