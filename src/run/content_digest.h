#pragma once

// A running checksum of the bytes a run writes to a file, so that what it
// reads back can be checked to be those bytes. Not a defence against a
// forger: against another program that writes the same file, or a file that
// changed under the run.

#include <cstdint>
#include <cstring>

namespace dorvex {

class ContentDigest {
 public:
  // Adds `count` bytes at `data`, in order.
  void add(const char* data, std::size_t count) {
    bytes_ += count;
    while (count > 0 && pendingBytes_ > 0 && pendingBytes_ < 8) {
      pending_ |= std::uint64_t{static_cast<unsigned char>(*data)} << (8 * pendingBytes_);
      ++data;
      --count;
      if (++pendingBytes_ == 8) {
        mix(pending_);
        pending_ = 0;
        pendingBytes_ = 0;
      }
    }
    for (; count >= 8; data += 8, count -= 8) {
      std::uint64_t word = 0;
      for (int i = 0; i < 8; ++i) {
        word |= std::uint64_t{static_cast<unsigned char>(data[i])} << (8 * i);
      }
      mix(word);
    }
    for (; count > 0; ++data, --count) {
      pending_ |= std::uint64_t{static_cast<unsigned char>(*data)} << (8 * pendingBytes_);
      ++pendingBytes_;
    }
  }

  std::uint64_t bytes() const { return bytes_; }
  // The checksum of all bytes added so far.
  std::uint64_t value() const {
    ContentDigest copy = *this;
    copy.mix(copy.pending_ ^ (std::uint64_t{copy.pendingBytes_} << 59));
    copy.mix(bytes_);
    return copy.state_;
  }

  friend bool operator==(const ContentDigest& a, const ContentDigest& b) {
    return a.bytes() == b.bytes() && a.value() == b.value();
  }

 private:
  void mix(std::uint64_t word) {
    state_ ^= word * 0x9E3779B97F4A7C15ull;
    state_ = ((state_ << 27) | (state_ >> 37)) * 0x100000001B3ull + 0x52DCE729ull;
  }

  std::uint64_t state_ = 0xCBF29CE484222325ull;
  std::uint64_t bytes_ = 0;
  std::uint64_t pending_ = 0;
  unsigned pendingBytes_ = 0;
};

}  // namespace dorvex
