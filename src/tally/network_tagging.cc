/*
 * Copies each kept tally line to the tagged file with a 20-character network label and a line end
 * added. The conference number parsed from a line looks up its record in the scan's snapshot,
 * whose flags and network bits then choose the label. Network names come through one NetworkFile
 * shared by the whole loop. A bad line, an unlisted conference or a damaged name stops the stage
 * with a failure.
 */
#include "tally/network_tagging.h"

#include <algorithm>
#include <string>

#include "platform/files.h"
#include "base/run_failure.h"
#include "board/work_files.h"
#include "tally/conference_file.h"
#include "tally/network_file.h"
#include "text/text_fields.h"
#include "files/input_file.h"
#include "files/output_file.h"

namespace dorvex {

namespace {

[[noreturn]] void failTallyLine(std::uint64_t lineNumber, const char* why) {
  throw RunFailure(std::string(kTallyFileName) + " line " +
                   std::to_string(lineNumber) + ": " + why);
}

// The conference number of a TallyLine: its area column, blanks first.
std::uint64_t areaOf(std::string_view line, std::uint64_t lineNumber) {
  std::string_view area = line.substr(kAreaColumn, kAreaWidth);
  // An all-blank area gives npos here, which min turns into the whole width; the area is then
  // empty, the number stays 0 and the check after the loop refuses it.
  area.remove_prefix(std::min(area.find_first_not_of(' '), area.size()));
  std::uint64_t number = 0;
  for (const char c : area) {
    // Only leading blanks were removed, so a blank after the digits fails here too.
    if (c < '0' || c > '9') failTallyLine(lineNumber, "the area is not a number");
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (number == 0) failTallyLine(lineNumber, "the area is not a conference number");
  return number;
}

void appendNetworkLabel(std::string& line, NetworkFile& networks,
                        const std::string& messageBasePath, int network) {
  const NetworkRecord record = networks.record(network);
  const std::optional<std::string_view> name = fieldText(textOf(record.networkName));
  if (!name) {
    throw RunFailure(messageBasePath + kNetworkFileName + ": network " +
                     std::to_string(network) +
                     ": the name holds no zero byte in its 41 bytes");
  }
  // The label is fitted straight into the line's grown tail, so exactly kLabelWidth characters are
  // added whatever the name's length.
  const std::size_t at = line.size();
  line.resize(at + kLabelWidth);
  fitField(*name, kLabelWidth, line.data() + at);
}

}  // namespace

int networkNumber(std::uint8_t networkBitsLow, std::uint8_t networkBitsHigh) {
  // Low 5 with high 0 has bits 0 and 2 set and gives 3; high 128 gives 16 whatever the low byte
  // holds.
  for (int bit = 7; bit >= 0; --bit) {
    if (networkBitsHigh & (1u << bit)) return bit + 9;
  }
  for (int bit = 7; bit >= 0; --bit) {
    if (networkBitsLow & (1u << bit)) return bit + 1;
  }
  return 0;
}

bool includesFlagged(std::string_view includeFlagged) {
  return includeFlagged == "Y" || includeFlagged == "y";
}

void tagNetworks(const Settings& settings, Workplace& workplace,
                 const ConferenceSnapshot& conferences) {
  // The output is created before the tally is opened, so a missing tally still leaves an empty
  // tagged file.
  OutputFile tagged = workplace.createWorkFile(kTaggedFileName);
  InputFile tally = workplace.openWorkFile(kTallyFileName);
  const bool keepFlagged = includesFlagged(settings.IncludeFlagged);
  // Nothing is opened yet: the file is read at the first networked conference with a bit set, then
  // served from memory.
  NetworkFile networks(settings.MessageBasePath, workplace);

  char tallyLine[kTallyLineChars];
  std::string line;
  for (std::uint64_t lineNumber = 1;
       readFixedLine(tally, kTallyLineChars, lineNumber, tallyLine); ++lineNumber) {
    const std::string_view text(tallyLine, kTallyLineChars);
    const std::uint64_t conference = areaOf(text, lineNumber);

    const ConferenceRecord* const found = conferences.find(conference);
    if (found == nullptr) {
      throw RunFailure(std::string(kTallyFileName) + " line " + std::to_string(lineNumber) +
                       ": conference " + std::to_string(conference) +
                       " is not one the scan listed");
    }
    const ConferenceRecord& record = *found;
    const std::uint8_t flags = record.conferenceFlags;

    line.assign(text);
    // A networked conference without a network bit is labelled as local.
    const int network =
        (flags & kFlagNetworked)
            ? networkNumber(record.networkBitsLow, record.networkBitsHigh)
            : 0;
    if (network != 0) {
      appendNetworkLabel(line, networks, settings.MessageBasePath, network);
    } else {
      line += kLocalLabel;
    }
    // The label is made first: a damaged network record fails the run even
    // for a conference that is then left out.
    if ((flags & kFlagFlagged) && !keepFlagged) continue;

    line += kLineEnd;
    tagged.write(line);
  }
  tagged.close();
}

}  // namespace dorvex
