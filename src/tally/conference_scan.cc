#include "tally/conference_scan.h"

#include <string>

#include "run/files.h"
#include "run/run_failure.h"
#include "run/work_files.h"
#include "tally/host_files.h"
#include "tally/text_fields.h"

namespace dorvex {

void scanConferences(const Settings& settings) {
  OutputFile tally = createWorkFile(kTallyFileName);
  HostFile conferences = openConferenceFile(settings.MessageBasePath);
  const std::uint64_t count = conferenceCount(conferences);
  std::string line;
  for (std::uint64_t n = 1; n <= count; ++n) {
    const ConferenceRecord record = readConferenceRecord(conferences, n);
    // The limit is taken anew for every record, as a fractional number.
    if (!(record.level < levelLimitValue(settings))) continue;

    const auto where = [&] {
      return conferences.name() + ": conference " + std::to_string(n);
    };
    const std::optional<std::string_view> name =
        fieldText(textOf(record.conferenceName));
    if (!name) {
      throw RunFailure(where() + ": the name holds no zero byte in its 41 bytes");
    }
    const std::optional<std::string> area = rightAlign(n, kAreaWidth);
    if (!area) {
      throw RunFailure(where() +
                       " is listed, but its number does not fit the "
                       "4-character area column");
    }
    const std::uint64_t messages = messageCount(settings.MessageBasePath, n);
    const std::optional<std::string> countColumn =
        rightAlign(messages, kCountWidth);
    if (!countColumn) {
      throw RunFailure(settings.MessageBasePath + *headerFileName(n) +
                       ": " + std::to_string(messages) +
                       " messages do not fit the 5-character count column");
    }
    line = *countColumn;
    line += fitField(*name, kNameWidth);
    line += *area;
    line += kLineEnd;
    tally.write(line);
  }
  tally.close();
}

}  // namespace dorvex
