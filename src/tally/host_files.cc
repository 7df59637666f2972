#include "tally/host_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "run/run_failure.h"
#include "tally/text_fields.h"

namespace dorvex {

namespace {

// The header file and NETWORK.DAT are opened for one read each; a window of
// one record's reach is all they need.
constexpr std::size_t kSingleReadWindow = 0;

// Creates an empty file at `path` without touching one that exists.
void createEmpty(const std::string& path) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) {
    throw RunFailure("cannot create " + path + ": " + errorText(errno));
  }
  std::fclose(file);
}

}  // namespace

HostFile::HostFile(const std::string& path, std::size_t recordBytes,
                   std::size_t windowBytes)
    : name_(path),
      recordBytes_(recordBytes),
      windowBytes_(windowBytes),
      file_(InputFile::openIfExists(path, InputFile::Buffering::kUnbuffered)) {
  if (!file_) createEmpty(path);
}

std::uint64_t HostFile::sizeBytes() const {
  return file_ ? file_->sizeBytes() : 0;
}

std::string HostFile::readRecord(std::uint64_t number) {
  if (number == 0) {
    throw RunFailure(name_ + ": record 0 was asked for; records count from 1");
  }
  std::string record(recordBytes_, '\0');
  readAt((number - 1) * recordBytes_, record.data(), recordBytes_);
  return record;
}

void HostFile::readAt(std::uint64_t offset, char* out, std::size_t count) {
  std::fill(out, out + count, '\0');
  if (!file_) return;
  const bool inWindow =
      offset >= windowOffset_ &&
      offset + count <= windowOffset_ + std::max(window_.size(), windowBytes_);
  if (!inWindow || window_.empty()) {
    // Windows start at multiples of their size, so that records read in
    // ascending order fill each window once.
    const std::uint64_t start =
        windowBytes_ == 0 ? offset : offset - offset % windowBytes_;
    const std::size_t length = static_cast<std::size_t>(
        std::max<std::uint64_t>(windowBytes_, offset + count - start));
    if (position_ != start) file_->seek(start);
    window_.resize(length);
    window_.resize(file_->read(window_.data(), length));
    windowOffset_ = start;
    position_ = start + window_.size();
  }
  // What the window lacks lies past the end of the file and stays zero.
  const std::uint64_t windowEnd = windowOffset_ + window_.size();
  if (offset < windowEnd) {
    const std::size_t available =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, windowEnd - offset));
    std::copy_n(window_.begin() + static_cast<std::ptrdiff_t>(offset - windowOffset_),
                available, out);
  }
}

ConferenceRecord decodeConferenceRecord(std::string_view bytes) {
  const auto byteAt = [bytes](std::size_t offset) {
    return static_cast<std::uint8_t>(bytes[offset]);
  };
  ConferenceRecord record;
  record.conferenceName = std::string(bytes.substr(0, kNameFieldBytes));
  record.level = static_cast<std::int16_t>(
      byteAt(kLevelOffset) | (byteAt(kLevelOffset + 1) << 8));
  record.networkBitsLow = byteAt(kNetworkBitsOffset);
  record.networkBitsHigh = byteAt(kNetworkBitsOffset + 1);
  record.conferenceFlags = byteAt(kConferenceFlagsOffset);
  return record;
}

std::uint64_t conferenceCount(const HostFile& conferences) {
  return conferences.recordCount();
}

ConferenceRecord readConferenceRecord(HostFile& conferences,
                                      std::uint64_t number) {
  return decodeConferenceRecord(conferences.readRecord(number));
}

std::optional<std::string> headerFileName(std::uint64_t conference) {
  const std::optional<std::string> digits = zeroPad(conference, 4);
  if (!digits) return std::nullopt;
  return "M" + *digits + ".HDR";
}

std::uint64_t messageCount(const std::string& messageBasePath,
                           std::uint64_t conference) {
  const HostFile header(messageBasePath + headerFileName(conference).value(),
                        kConferenceRecordBytes, kSingleReadWindow);
  return header.sizeBytes() / kHeaderBytesPerMessage;
}

NetworkRecord readNetworkRecord(const std::string& messageBasePath,
                                int network) {
  // A window of all sixteen records from the start needs no seek, so the
  // file costs an open, one read and a close.
  HostFile networks(messageBasePath + kNetworkFileName, kNetworkRecordBytes,
                    kNetworkRecordBytes * kNetworkCount);
  const std::string record =
      networks.readRecord(static_cast<std::uint64_t>(network));
  return {record.substr(0, kNameFieldBytes)};
}

}  // namespace dorvex
