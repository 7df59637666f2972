#include "base/board_numbers.h"
#include "tally/conference_scan.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "board/file_names.h"
#include "platform/files.h"
#include "platform/interruption.h"
#include "platform/path_resolver.h"
#include "base/run_failure.h"
#include "board/work_files.h"
#include "tally/conference_file.h"
#include "tally/header_files.h"
#include "text/text_fields.h"
#include "files/output_file.h"

namespace dorvex {

namespace {

// The most threads that take header sizes, and the fewest listed
// conferences for which more than one thread pays.
constexpr std::size_t kMaxThreads = 8;
constexpr std::size_t kConferencesPerThread = 256;

// One listed conference: its number, its line but for the count column,
// and what its header file's size query found.
struct ListedConference {
  std::uint64_t number = 0;
  char nameAndArea[kNameWidth + kAreaWidth];
  HeaderSize header;
};

// The conferences MCONF.DAT lists, in order, up to the first one that
// fails; that failure's line, when one does.
struct Listing {
  std::vector<ListedConference> conferences;
  ConferenceSnapshot records;  // theirs, for the tagging
  std::optional<std::string> failure;
};

Listing listConferences(const Settings& settings) {
  Listing listing;
  HostFile conferences = openConferenceFile(settings.MessageBasePath);
  const std::uint64_t count = conferenceCount(conferences);
  listing.conferences.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, kHighestConference)));
  listing.records.reserve(listing.conferences.capacity());
  std::optional<double> levelLimit;
  for (std::uint64_t n = 1; n <= count; ++n) {
    const ConferenceRecord record = readConferenceRecord(conferences, n);
    const auto where = [&] {
      return conferences.name() + ": conference " + std::to_string(n);
    };
    try {
      // The limit is a fractional number, as the board's program reads it,
      // taken at the first record: a broken limit line is found there, not
      // before it (a board with no record never reads it).
      if (!levelLimit) levelLimit = levelLimitValue(settings);
      if (!(record.level < *levelLimit)) continue;
    } catch (const RunFailure& failure) {
      // Raised after the lines before this record are written, as every
      // failure of the scan is.
      listing.failure = failure.what();
      break;
    }
    const std::optional<std::string_view> name = fieldText(textOf(record.conferenceName));
    if (!name) {
      listing.failure = where() + ": the name holds no zero byte in its 41 bytes";
      break;
    }
    ListedConference& listed = listing.conferences.emplace_back();
    if (!rightAlign(n, kAreaWidth, listed.nameAndArea + kNameWidth)) {
      listing.conferences.pop_back();
      listing.failure = where() +
                        " is listed, but its number does not fit the 4-character area "
                        "column";
      break;
    }
    listed.number = n;
    fitField(*name, kNameWidth, listed.nameAndArea);
    listing.records.add(n, record);
  }
  return listing;
}

// Takes the header sizes of `conferences` on `threads` threads, which take
// their work through one shared index, kChunk conferences at a time.
constexpr std::size_t kChunk = 64;
void takeHeaderSizes(std::vector<ListedConference>& conferences,
                     const std::string& messageBasePath, std::size_t threads,
                     const PathResolver& ways) {
  if (conferences.empty()) return;
  // Made here, before the threads, and only read by them.
  const std::shared_ptr<const DirectoryListing> shared =
      directoryListingOf(messageBasePath + *headerFileName(1));
  const DirectoryListing& listing = *shared;
  std::atomic<std::size_t> next{0};
  // The first failure of any thread (memory exhausted, a refused way),
  // raised once every thread has ended.
  std::mutex failureMutex;
  std::exception_ptr failure;
  const auto work = [&]() noexcept {
    try {
      // A handle of this thread's own on the message base: no lock and no
      // shared look-up a header file.
      const PathResolver::DirectoryHandle handle =
          ways.handleOfDirectoryOf(messageBasePath + *headerFileName(1));
      const HeaderDirectory directory{ways, handle};
      std::string path;
      path.reserve(messageBasePath.size() + 16);
      // The work goes out in chunks, one shared step a chunk.
      for (std::size_t first;
           (first = next.fetch_add(kChunk, std::memory_order_relaxed)) < conferences.size();) {
        const std::size_t end = std::min(first + kChunk, conferences.size());
        for (std::size_t i = first; i < end; ++i) {
          ListedConference& conference = conferences[i];
          path.assign(messageBasePath);
          appendHeaderFileName(path, conference.number);
          conference.header = takeHeaderSize(path, listing, &directory);
        }
      }
    } catch (...) {
      next = conferences.size();  // the others stop at their next chunk
      const std::lock_guard<std::mutex> lock(failureMutex);
      if (!failure) failure = std::current_exception();
    }
  };
  if (threads == 0) {
    // A board too small to pay for a second thread never asks how many the
    // machine has (a file read of its own).
    const std::size_t wanted = conferences.size() / kConferencesPerThread;
    const std::size_t hardware =
        wanted < 2 ? 1 : std::max(1u, std::thread::hardware_concurrency());
    threads = std::clamp<std::size_t>(wanted, 1, std::min(hardware, kMaxThreads));
  }
  std::vector<std::thread> pool;
  try {
    pool.reserve(threads);
    // The threads start with the stop signals held back and keep them so:
    // a stop is this thread's to take, never one that is ending.
    const SignalsHeldBack heldBack;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  } catch (const std::exception&) {
    // A thread the system cannot start (a process or memory limit): the
    // scan goes on with those it has, on this thread alone if need be.
  }
  work();
  for (std::thread& thread : pool) thread.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

ConferenceScan scanConferences(const Settings& settings, Workplace& workplace,
                               ScanOptions options) {
  OutputFile tally = workplace.createWorkFile(kTallyFileName);
  Listing listing = listConferences(settings);
  takeHeaderSizes(listing.conferences, settings.MessageBasePath, options.threads,
                  workplace.ways());

  // Header files the scan creates take the board's letter case.
  const bool lowerCase = boardNamesInLowerCase(settings.MessageBasePath);
  char line[kTallyLineChars + kLineEndBytes];
  static_assert(kCountWidth + sizeof ListedConference::nameAndArea == kTallyLineChars);
  std::copy_n(kLineEnd, kLineEndBytes, line + kTallyLineChars);
  std::string path;
  std::vector<LargeCount> largeCounts;
  for (const ListedConference& conference : listing.conferences) {
    path.assign(settings.MessageBasePath);
    appendHeaderFileName(path, conference.number);
    const std::uint64_t messages = messagesOf(conference.header, path, lowerCase, workplace);
    if (messages >= kNearTheCountColumn) {
      largeCounts.push_back({conference.number, shortened(path), messages});
    }
    if (!rightAlign(messages, kCountWidth, line)) {
      if (options.countsShown) {
        throw RunFailure(shortened(path) + ": " + std::to_string(messages) +
                         " messages do not fit the 5-character count column: purge or split "
                         "the conference");
      }
      // The gains take the column's place; the count itself goes on in
      // the large counts.
      std::copy_n("99999", kCountWidth, line);
    }
    std::copy_n(conference.nameAndArea, sizeof conference.nameAndArea, line + kCountWidth);
    tally.write(std::string_view(line, sizeof line));
  }
  if (listing.failure) throw RunFailure(*listing.failure);
  tally.close();
  return {std::move(listing.records), std::move(largeCounts)};
}

}  // namespace dorvex
