#pragma once

// A running checksum of the bytes a run writes to a file, so that what it
// reads back can be checked to be those bytes. Not a defence against a
// forger: against another program that writes the same file, or a file that
// changed under the run.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dorvex {

class ContentDigest {
 public:
  // Adds `count` bytes at `data`, in order. The bytes are taken 8 at a time
  // in the machine's own order: a digest is only ever compared with one
  // made by the same program.
  void add(const char* data, std::size_t count) {
    bytes_ += count;
    if (pendingBytes_ > 0) {
      const std::size_t take = count < 8 - pendingBytes_ ? count : 8 - pendingBytes_;
      std::memcpy(pending_ + pendingBytes_, data, take);
      pendingBytes_ += take;
      data += take;
      count -= take;
      if (pendingBytes_ < 8) return;
      mix(wordAt(pending_));
      pendingBytes_ = 0;
    }
    for (; count >= 8; data += 8, count -= 8) mix(wordAt(data));
    std::memcpy(pending_, data, count);
    pendingBytes_ = count;
  }

  std::uint64_t bytes() const { return bytes_; }
  // The checksum of all bytes added so far.
  std::uint64_t value() const {
    ContentDigest copy = *this;
    char last[8] = {};
    std::memcpy(last, pending_, pendingBytes_);
    copy.mix(wordAt(last) ^ (std::uint64_t{pendingBytes_} << 59));
    copy.mix(bytes_);
    return copy.state_;
  }

  friend bool operator==(const ContentDigest& a, const ContentDigest& b) {
    return a.bytes() == b.bytes() && a.value() == b.value();
  }

 private:
  static std::uint64_t wordAt(const char* data) {
    std::uint64_t word;
    std::memcpy(&word, data, sizeof word);
    return word;
  }
  void mix(std::uint64_t word) {
    state_ ^= word * 0x9E3779B97F4A7C15ull;
    state_ = ((state_ << 27) | (state_ >> 37)) * 0x100000001B3ull + 0x52DCE729ull;
  }

  std::uint64_t state_ = 0xCBF29CE484222325ull;
  std::uint64_t bytes_ = 0;
  char pending_[8] = {};
  std::size_t pendingBytes_ = 0;
};

}  // namespace dorvex
