/*
 * Builds the lines that tell the operator about settings and board data that do not stop a run but
 * probably give an unwanted result. Each group of checks returns its lines as strings, empty when
 * there is nothing to say, and leaves printing to the caller. Some need only the settings or the
 * counts handed in, one lists the bulletin's directory, and those about the board read the work
 * files, so they must be called before these are deleted.
 */
#include "pipeline/warnings.h"

#include <cstdint>
#include <filesystem>

#include "text/text_fields.h"
#include "bulletin/bulletin_writer.h"
#include "text/cp437.h"
#include "board/file_names.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "files/replacement_file.h"
#include "base/run_failure.h"
#include "board/work_files.h"
#include "tally/conference_file.h"
#include "files/input_file.h"

namespace dorvex {

namespace {

// 95120 as "95,120".
std::string withThousands(std::uint64_t value) {
  std::string digits = std::to_string(value);
  // Works from the right, so an inserted comma never shifts a position still to come: 1234567
  // becomes 1234,567 with at = 7, then 1,234,567 with at = 4, and at = 1 ends the loop. Values of
  // three digits or fewer stay as they are.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string shownText(std::string_view text) { return "\"" + oneLine(shortened(text)) + "\""; }

std::string configLine(int number) {
  return std::string(kConfigFileName) + " line " + std::to_string(number) + ": ";
}

// One digit anywhere is enough: "7.5%" passes, while "all" and an empty text do not.
bool holdsDigit(std::string_view text) {
  return text.find_first_of("0123456789") != std::string_view::npos;
}

bool endsInBlank(std::string_view text) {
  return !text.empty() && (text.back() == ' ' || text.back() == '\t');
}

// Whether line 5 looks meant as Y or N but is neither: blanks around it, or
// letters after the first ("Yes", " Y", "no").
bool nearlyYesOrNo(std::string_view text) {
  // The four exact answers leave first, so a word that passes the tests below has something extra
  // around or after its letter. " Y" and "Yes" give true; "Y1", "maybe" and a blank line give
  // false.
  if (text == "Y" || text == "y" || text == "N" || text == "n") return false;
  const std::string word = trimmed(text);
  if (word.empty()) return false;
  const char first = word.front();
  if (first != 'Y' && first != 'y' && first != 'N' && first != 'n') return false;
  for (const char c : std::string_view(word).substr(1)) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> configurationWarnings(const Settings& settings,
                                               std::string_view creditExtra) {
  std::vector<std::string> warnings;
  if (endsInBlank(settings.MessageBasePath)) {
    warnings.push_back(configLine(2) +
                       "the message-base directory ends in a blank, which is part of the path");
  }
  if (endsInBlank(settings.BulletinPath)) {
    warnings.push_back(configLine(3) + "the bulletin ends in a blank, which is part of the path");
  }
  const std::string& bulletin = settings.BulletinPath;
  // The size test keeps size() - 4 from wrapping around on short names. With "TOPCONF.bbs" the
  // folded ending matches, and the warning shows the doubled name "TOPCONF.bbs.BBS".
  if (bulletin.size() >= 4 && foldedCase(bulletin.substr(bulletin.size() - 4)) == ".bbs") {
    warnings.push_back(configLine(3) + "the bulletin " + shownText(bulletin) +
                       " ends in .BBS, which the run adds: it writes " +
                       oneLine(shortened(bulletin + ".BBS")) + "; leave .BBS out");
  } else if (!bulletin.empty() && (bulletin.back() == '/' || bulletin.back() == '\\')) {
    // With "out/" the appended extension becomes the whole file name, "out/.BBS", which is hidden
    // because it starts with a dot.
    warnings.push_back(configLine(3) + "the bulletin " + shownText(bulletin) +
                       " ends in a separator: the run writes the hidden file " +
                       oneLine(shortened(bulletin + ".BBS")) + "; add the bulletin's name, such "
                       "as TOPCONF");
  }
  if (!holdsDigit(settings.LevelLimit)) {
    warnings.push_back(configLine(4) + "the level limit " + shownText(settings.LevelLimit) +
                       " holds no number and reads as 0: no conference is listed");
  }
  if (nearlyYesOrNo(settings.IncludeFlagged)) {
    warnings.push_back(configLine(5) + shownText(settings.IncludeFlagged) +
                       " is neither Y nor N and reads as N: flagged conferences are left out");
  }
  if (looksLikeUtf8(settings.Header)) {
    warnings.push_back(configLine(6) + "the header looks like UTF-8; the board shows it as code "
                       "page 437: " + shownText(settings.Header));
  }
  if (!holdsDigit(settings.TopCount)) {
    warnings.push_back(configLine(7) + "the top count " + shownText(settings.TopCount) +
                       " holds no number and reads as 0: every conference is listed in pages");
  }
  // The credit comes from the command line, not from DORVEX.CFG, so this warning names no line.
  if (looksLikeUtf8(creditExtra)) {
    warnings.push_back("the credit looks like UTF-8 in code page 437");
  }
  return warnings;
}

std::vector<std::string> boardRemarks(const Settings& settings, Workplace& workplace) {
  std::vector<std::string> remarks;
  const double topCount = topCountValue(settings);
  const std::optional<std::uint64_t> rankBytes = workplace.writtenBytes(kRankFileName);
  // The byte count the workplace already has is preferred; the rank file is opened for its size
  // only when there is none. Records have a fixed size, so dividing gives the number of
  // conferences.
  const std::uint64_t ranked =
      (rankBytes ? *rankBytes : workplace.openWorkFile(kRankFileName).sizeBytes()) /
      kRankRecordBytes;
  // A top count of 0 means that every conference is listed in pages, so it cannot ask for too many
  // rows.
  if (topCount > 0 && rowLimitOf(topCount) > static_cast<double>(ranked)) {
    remarks.push_back(configLine(7) + "the top count asks for more rows than the " +
                      std::to_string(ranked) + " conferences ranked");
  }
  return remarks;
}

std::vector<std::string> leftoverWarnings(const Settings& settings) {
  std::vector<std::string> warnings;
  // The extension is added before the path is split, as the run does when it writes: "out/TOPCONF"
  // gives the directory "out", and a plain "TOPCONF" gives an empty one.
  const std::filesystem::path bulletin(settings.BulletinPath + ".BBS");
  const std::string directory = bulletin.parent_path().string();
  std::string names;
  // A directory that cannot be listed gives no warning here and does not fail the run.
  if (!file_system::appendNamesIn(directory, names)) return warnings;
  for (std::size_t at = 0; at < names.size();) {
    // The names lie one after another in a single string, each closed by a zero byte, which this
    // search relies on. The view taken below points into that string, so it must not be changed
    // inside the loop.
    const std::size_t end = names.find('\0', at);
    const std::string_view name(names.data() + at, end - at);
    at = end + 1;
    if (!isTemporaryFileName(name)) continue;
    const std::string path =
        directory.empty() ? std::string(name) : (std::filesystem::path(directory) / name).string();
    warnings.push_back(oneLine(shortened(path)) +
                       " was left by a run that was stopped before it could remove it: "
                       "remove it (rm " + oneLine(shortened(path)) + ") once no run is writing it");
  }
  return warnings;
}

std::vector<std::string> countWarnings(const std::vector<LargeCount>& largeCounts) {
  std::vector<std::string> warnings;
  for (const LargeCount& large : largeCounts) {
    // Both wordings share one line: a count below the limit still fits the column but is close to
    // filling it.
    const char* const where = large.messages < kPastTheCountColumn ? "near" : "more than";
    warnings.push_back(large.path + ": " + withThousands(large.messages) + " messages, " + where +
                       " the 99,999 the bulletin's count column holds: purge or split the "
                       "conference");
  }
  return warnings;
}

std::vector<std::string> boardWarnings(const Settings& settings, Workplace& workplace) {
  std::vector<std::string> warnings;
  // Needs the tally file of the scan, so the call belongs after the scan and before
  // removeWorkFiles.
  InputFile tally = workplace.openWorkFile(kTallyFileName);
  char text[kTallyLineChars];
  // Lines are numbered from 1, and the loop ends when no further line can be read. The buffer is
  // reused, so the name view below holds only until the next read.
  for (std::uint64_t n = 1; readFixedLine(tally, kTallyLineChars, n, text); ++n) {
    const std::string_view name = std::string_view(text + kNameColumn, kNameWidth);
    for (const char c : name) {
      // Plain char may be signed; the cast keeps bytes from 0x80 up from turning negative before
      // the test.
      const auto byte = static_cast<unsigned char>(c);
      if (isControlByte(byte)) {
        warnings.push_back(shortened(settings.MessageBasePath + kConferenceFileName) +
                           ": conference " +
                           trimmed(std::string_view(text + kAreaColumn, kAreaWidth)) +
                           "'s name holds control bytes: " + shownText(trimmed(name)));
        // One warning for each conference is enough, however many control bytes its name holds.
        break;
      }
    }
  }
  return warnings;
}

}  // namespace dorvex
