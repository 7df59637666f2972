/*
 * Carries out a check: it reports how the configuration reads, runs the bulletin's stages in a
 * DryRun, and describes the board, bulletin and history from what they left there. The report
 * functions read the scratch work files and the DryRun's notes, so they must come after
 * produceBulletin and before the DryRun is destroyed. A failure ends the report with the run's
 * message on the error stream, while warnings gathered up to then are still printed.
 */
#include "check/run_check.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "text/text_fields.h"
#include "bulletin/bulletin_writer.h"
#include "pipeline/pipeline.h"
#include "pipeline/warnings.h"
#include "rank/ranking.h"
#include "text/cp437.h"
#include "settings/credit.h"
#include "check/dry_run.h"
#include "board/file_names.h"
#include "history/activity.h"
#include "history/history.h"
#include "history/record_time.h"
#include "files/file_refusals.h"
#include "platform/files.h"
#include "text/leading_number.h"
#include "platform/path_resolver.h"
#include "privileges/privileges.h"
#include "base/run_failure.h"
#include "settings/settings.h"
#include "board/work_files.h"
#include "tally/conference_scan.h"
#include "tally/conference_file.h"
#include "tally/network_file.h"
#include "tally/network_tagging.h"
#include "files/input_file.h"

namespace dorvex {

namespace {

// A configuration text as the report quotes it.
std::string shownText(std::string_view text) { return "\"" + oneLine(shortened(text)) + "\""; }

// A number line: its text and the value read, or the failure a run meets.
std::string numberReport(std::string_view text, double (*value)(const Settings&),
                         const Settings& settings) {
  // The failure is turned into text here so that the remaining configuration lines are still
  // reported. The stream shows six significant digits: "2.50" reads as 2.5, and 1234567 as
  // 1.23457e+06.
  try {
    const double read = value(settings);
    std::ostringstream shown;
    shown << read;
    return shownText(text) + " reads as " + shown.str();
  } catch (const RunFailure&) {
    return shownText(text) + " breaks the number rules (a run fails when it reads it)";
  }
}

// Where a path of the board was found: as written, in another letter case,
// or not at all.
std::string foundReport(const std::string& path) {
  const std::string shown = oneLine(shortened(path));
  // The path as written comes first; a match in another letter case is looked for only when that
  // is absent.
  if (existsAt(path)) return shown + " (found)";
  try {
    if (const std::optional<std::string> match = caseMatchingPath(path)) {
      return shown + " (found as " + oneLine(shortened(*match)) + ")";
    }
  } catch (const RunFailure& failure) {
    // The search for a match can itself fail; its reason then takes the place of the result, and
    // the report goes on.
    return shown + " (" + oneLine(failure.what()) + ")";
  }
  return shown + " (not found)";
}

// Whether the bulletin is there for a run to replace.
std::string bulletinReport(const std::string& path) {
  const bool there = existsAt(existingOrCaseMatchingPath(path));
  const std::string directory = std::filesystem::path(path).parent_path().string();
  // A path without a directory part, such as TOPCONF.BBS, has an empty parent and means the
  // working directory, which counts as there.
  const bool directoryThere = directory.empty() || existsAt(directory);
  // Creation is promised only when the directory exists. Otherwise the report says just that the
  // bulletin is not there.
  return oneLine(shortened(path)) + (there             ? " (there; a run replaces it)"
                                     : directoryThere ? " (not there; a run creates it)"
                                                      : " (not there)");
}

// The lines of a work file of the check, `chars` characters each.
std::vector<std::string> linesOf(DryRun& dry, const char* name, std::size_t chars) {
  std::vector<std::string> lines;
  InputFile file = dry.openWorkFile(name);
  // The buffer has the size of a tagged line, so `chars` must not exceed kTaggedLineChars.
  char text[kTaggedLineChars];
  for (std::uint64_t n = 1; readFixedLine(file, chars, n, text); ++n) {
    lines.emplace_back(text, chars);
  }
  return lines;
}

// `count` and `noun`, in the plural unless it is 1.
std::string counted(std::uint64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Whether the host file a run would create is NETWORK.DAT, in any letter
// case.
bool isNetworkFile(const std::string& path) {
  // Only the last part of the path is compared, so the message-base directory in front of it does
  // not matter.
  return foldedCase(std::filesystem::path(path).filename().string()) ==
         foldedCase(kNetworkFileName);
}

// Derives the board's figures from the sizes of successive stages. With 100 conference records, 80
// tallied lines and 75 tagged lines, 20 were left out by level and 5 as flagged. The subtractions
// are unsigned and rely on each stage keeping no more lines than the one before.
void reportBoard(std::ostream& out, const Settings& settings, DryRun& dry) {
  const std::uint64_t records =
      conferenceCount(openConferenceFile(settings.MessageBasePath));
  const std::vector<std::string> tallied = linesOf(dry, kTallyFileName, kTallyLineChars);
  const std::vector<std::string> tagged = linesOf(dry, kTaggedFileName, kTaggedLineChars);
  std::map<std::string, std::size_t> labels;
  std::size_t networked = 0;
  for (const std::string& line : tagged) {
    const std::string label = trimmed(std::string_view(line).substr(kLabelColumn));
    // The label field is compared untrimmed, so it must equal kLocalLabel over its full width. The
    // trimmed form serves as the key for counting.
    if (std::string_view(line).substr(kLabelColumn) != kLocalLabel) {
      ++networked;
      ++labels[label];
    }
  }
  out << "Board (" << oneLine(shortened(settings.MessageBasePath + kConferenceFileName)) << "):\n"
      << "  conference records: " << records << "\n"
      << "  within the level limit: " << tallied.size() << "\n"
      << "  left out by level: " << records - tallied.size() << "\n"
      << "  flagged and left out: " << tallied.size() - tagged.size() << "\n"
      << "  networked: " << networked;
  // In the networks' order, as NETWORK.DAT numbers them (Network 2 before
  // Network 10); a label no record gives, after them.
  std::vector<std::pair<int, std::string>> ordered;
  // One more than the highest network number marks a label not yet matched, which sorts it behind
  // the matched ones.
  for (const auto& [label, count] : labels) ordered.emplace_back(kNetworkCount + 1, label);
  // A single label needs no ordering, so NETWORK.DAT is opened only for two or more.
  if (ordered.size() > 1) {
    NetworkFile networks(settings.MessageBasePath, dry);
    for (auto& [network, label] : ordered) {
      // Counting down lets the lowest number win when networks share a label: if 7 and 3 both
      // match, 3 is assigned last.
      for (int n = kNetworkCount; n >= 1; --n) {
        const NetworkRecord record = networks.record(n);
        const std::optional<std::string_view> name = fieldText(textOf(record.networkName));
        // The name is fitted to the label's width and trimmed before comparing, because the tagged
        // line holds it in that form, not at full length.
        if (name && trimmed(fitField(*name, kLabelWidth)) == label) network = n;
      }
    }
    // Pairs sort by network number first and then by label, which settles the order of unmatched
    // labels.
    std::sort(ordered.begin(), ordered.end());
  }
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    const std::string& label = ordered[i].second;
    const std::string name = label.empty() ? "a network without a name" : shownBoardText(label);
    // The first entry opens the parenthesis and the line after the loop closes it if there was a
    // label, as in "networked: 7 (Alpha 5, Beta 2)".
    out << (i == 0 ? " (" : ", ") << name << " " << labels[label];
  }
  out << (labels.empty() ? "" : ")") << "\n";
  std::size_t missingHeaders = 0;
  bool networkFileCreated = false;
  // The DryRun notes header files and NETWORK.DAT in one list; whatever is not NETWORK.DAT counts
  // as a header file.
  for (const std::string& path : dry.hostFilesCreated) {
    if (isNetworkFile(path)) {
      networkFileCreated = true;
    } else {
      ++missingHeaders;
    }
  }
  out << "  header files missing (a run creates them empty): " << missingHeaders << "\n";
  for (const std::string& path : dry.hostFilesCreated) {
    if (!isNetworkFile(path)) out << "    " << oneLine(shortened(path)) << "\n";
  }
  const std::string networkPath = settings.MessageBasePath + kNetworkFileName;
  out << "  " << kNetworkFileName << ": "
      << (networkFileCreated ? "missing (a run creates it empty)"
          : networked == 0 && !existsAt(existingOrCaseMatchingPath(networkPath))
              ? "not needed (no networked conference)"
              : "present")
      << "\n";
}

// Tells the bulletin's form by the same rule as the writer: a TopCount above 0 gives one table,
// anything else gives pages. The file and byte count come from noteBulletin, so the bulletin stage
// must have finished.
void reportBulletin(std::ostream& out, const Settings& settings, const DryRun& dry,
                    std::uint64_t ranked) {
  const double topCount = topCountValue(settings);
  out << "Bulletin:\n";
  if (topCount > 0) {
    const double limit = rowLimitOf(topCount);
    // The comparison is made in double so that an infinite limit selects `ranked` and is not
    // converted to an integer, which would be undefined. With 50 ranked, a limit of 2.5 is cut to
    // 2 rows and a limit of 60 gives 50.
    const std::uint64_t rows =
        static_cast<double>(ranked) < limit ? ranked : static_cast<std::uint64_t>(limit);
    out << "  mode: one table of the busiest conferences, " << counted(rows, "row") << "\n";
  } else {
    // 16 ranked conferences make 2 pages, and none make "0 pages".
    out << "  mode: every conference in pages of 15, " << counted(pageCountOf(ranked), "page")
        << "\n";
  }
  out << "  conferences ranked: " << ranked << "\n"
      << "  file: " << oneLine(shortened(dry.bulletinDestination)) << " ("
      << dry.bulletinBytes << " bytes)\n";
}

// What a run with --history would find in the history, and what --since
// would compare against; a remark when that is not a record so old.
void reportHistory(std::ostream& out, History& history, const Activity& activity,
                   const RunOptions& options, std::vector<std::string>& remarks) {
  out << "History (" << history.name() << "):\n";
  // A missing file and one without a schema are told apart first, since the records can be asked
  // for only where there is a schema.
  if (!history.present()) {
    out << "  not there (a run creates it with its first record)\n";
  } else if (!history.hasSchema()) {
    out << "  an empty file (a run makes it a history with its first record)\n";
  } else {
    const std::optional<HistoryRecord> oldest = history.oldest();
    const std::optional<HistoryRecord> newest = history.newest();
    out << "  records: " << history.recordCount();
    // A history with a schema may still hold no record; then the count stands without dates.
    if (oldest && newest) {
      out << ", the oldest of " << utcTimeText(oldest->time) << ", the newest of "
          << utcTimeText(newest->time);
    }
    out << "\n";
  }
  // Version 0 here means there is no earlier layout to migrate, so nothing is printed for it.
  if (history.earlierVersion() == 1) {
    out << "  layout version 1: the next run migrates it to version " << kHistoryVersion
        << ", keeping every night's latest record\n";
  } else if (history.earlierVersion() != 0) {
    out << "  layout version " << history.earlierVersion()
        << ": the next run migrates it to version " << kHistoryVersion << "\n";
  }
  // The interrupted migration is tested first because its message is the more specific one; an
  // interrupted record is reported only otherwise.
  if (history.migrationInterrupted()) {
    out << "  " << history.name()
        << "-journal: a migration to layout version " << kHistoryVersion
        << " that was interrupted; the next run rolls it back and migrates again\n";
  } else if (history.interrupted()) {
    out << "  " << history.name()
        << "-journal: a record that was interrupted; the next run rolls it back\n";
  }
  // The comparison is described only for --since; without it the history's state is the whole
  // report.
  if (!options.sinceDays) return;
  const int days = *options.sinceDays;
  const Comparison& comparison = activity.comparison();
  const std::string since = "--since " + std::to_string(days);
  out << "  " << since << " compares against: ";
  if (!comparison.record) {
    out << "no record (every conference gains 0)\n";
    // The remark goes to the caller's list instead of `out`, so that it appears among the warnings
    // after the verdict.
    remarks.push_back("the history " + history.name() + " holds no record yet: a " + since +
                      " run ranks every conference with a gain of 0 until it does");
    return;
  }
  out << "the record of " << utcTimeText(comparison.record->time) << "\n";
  // The oldest record is younger than the days asked for, so the gain covers a shorter time than
  // --since names.
  if (comparison.fromEarliest) {
    remarks.push_back("the history " + history.name() + " holds no record from " +
                      std::to_string(days) + (days == 1 ? " day" : " days") +
                      " ago: a " + since + " run ranks by what each conference gained since "
                      "its earliest record, of " + utcTimeText(comparison.record->time));
  }
}

}  // namespace

// Returns kExitComplete when the stages and reports finish, and kExitFailed when an exception
// stops them. The warnings live outside the try block so that both endings can print them.
int checkRun(std::ostream& out, std::ostream& errors, const RunOptions& options) {
  std::vector<std::string> warnings;
  int status = kExitComplete;
  try {
    // Each directory the check looks into is listed once, as in the run.
    RunListings listings;
    RunStart start(options);
    const Settings& settings = start.settings();
    // Printed before early failures are raised, so a configuration that cannot run is still shown
    // line by line.
    out << kConfigFileName << " (code page 437 text, lines ended by CR LF):\n"
        << "  line 2, message-base directory: " << shownText(settings.MessageBasePath)
        << " -> " << foundReport(settings.MessageBasePath + kConferenceFileName) << "\n"
        << "  line 3, bulletin: " << shownText(settings.BulletinPath) << " -> "
        << bulletinReport(settings.BulletinPath + ".BBS") << "\n"
        << "  line 4, level limit: "
        << numberReport(settings.LevelLimit, levelLimitValue, settings) << "\n"
        << "  line 5, flagged conferences: " << shownText(settings.IncludeFlagged) << " -> "
        << (includesFlagged(settings.IncludeFlagged) ? "listed" : "left out") << "\n"
        << "  line 6, header: \"" << shownBoardText(shortened(settings.Header)) << "\" ("
        << settings.Header.size() << " characters)\n"
        << "  line 7, top count: " << numberReport(settings.TopCount, topCountValue, settings)
        << "\n";
    // Taken before the next call, which may throw; these warnings then still reach the output.
    warnings = start.configurationWarnings();
    start.refuseEarlyFailures();

    // The run's lock is made first of all its files.
    if (!existsAt(kLockFileName, Links::kRefuse)) {
      if (const Refusal refusal =
              creationRefusal(kLockFileName, false, options.resolver().program())) {
        throw RunFailure(std::string("cannot create ") + kLockFileName + ": " + refusal.why());
      }
    }
    // The board's and the bulletin's directories are handed over so that the scratch directory is
    // placed in neither.
    DryRun dry(options.resolver(),
               {settings.MessageBasePath,
                std::filesystem::path(settings.BulletinPath + ".BBS").parent_path().string()});
    // The history is read, never written: not even a missing one is made,
    // and one with an interrupted record is read as a copy rolled back in
    // the scratch directory.
    start.openHistory(History::Use::kCheckRecording, secondsNow(), dry.scratchDirectory());
    History* const history = start.history();
    const std::vector<LargeCount> largeCounts =
        produceBulletin(settings, creditText(options.creditExtra), dry, start.activity());
    // The number ranked is the size of the scratch CONF.BIN divided by the fixed record size.
    const std::uint64_t ranked = dry.openWorkFile(kRankFileName).sizeBytes() / kRankRecordBytes;
    reportBoard(out, settings, dry);
    reportBulletin(out, settings, dry, ranked);
    std::vector<std::string> historyRemarks;
    // The history is null when the run options ask for none. Its remarks are kept apart so that
    // they follow the board's.
    if (history) reportHistory(out, *history, *start.activity(), options, historyRemarks);
    for (std::string& warning : boardWarnings(settings, dry)) warnings.push_back(std::move(warning));
    for (std::string& warning : countWarnings(largeCounts)) warnings.push_back(std::move(warning));
    for (std::string& remark : boardRemarks(settings, dry)) warnings.push_back(std::move(remark));
    for (std::string& remark : historyRemarks) warnings.push_back(std::move(remark));
    for (std::string& warning : leftoverWarnings(settings)) warnings.push_back(std::move(warning));
    // Reached only when the stages and the gathering of warnings have thrown nothing.
    out << "A run would complete.\n";
  } catch (const std::exception& failure) {
    // What was reported before the failure stays in `out`; the verdict goes there too, and the
    // reason to `errors`.
    out << "A run would fail.\n";
    errors << "dorvex: " << oneLine(failure.what()) << '\n';
    status = kExitFailed;
  }
  for (const std::string& warning : warnings) out << "warning: " << oneLine(warning) << '\n';
  out.flush();
  errors.flush();
  return status;
}

}  // namespace dorvex
