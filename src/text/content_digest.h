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
  // in the machine's own order, in four lanes of which each mixes every
  // fourth word, so that the four chains of multiplications overlap: a
  // digest is only ever compared with one made by the same program.
  void add(const char* data, std::size_t count) {
    bytes_ += count;
    if (pendingBytes_ > 0) {
      const std::size_t room = kBlockBytes - pendingBytes_;
      const std::size_t take = count < room ? count : room;
      std::memcpy(pending_ + pendingBytes_, data, take);
      pendingBytes_ += take;
      data += take;
      count -= take;
      if (pendingBytes_ < kBlockBytes) return;
      mixBlock(pending_);
      pendingBytes_ = 0;
    }
    for (; count >= kBlockBytes; data += kBlockBytes, count -= kBlockBytes) mixBlock(data);
    std::memcpy(pending_, data, count);
    pendingBytes_ = count;
  }

  std::uint64_t bytes() const { return bytes_; }
  // The checksum of all bytes added so far.
  std::uint64_t value() const {
    ContentDigest copy = *this;
    char last[kBlockBytes] = {};
    std::memcpy(last, pending_, pendingBytes_);
    copy.mixBlock(last);
    std::uint64_t state = copy.lanes_[0];
    for (int lane = 1; lane < kLanes; ++lane) state = mixed(state, copy.lanes_[lane]);
    return mixed(mixed(state, std::uint64_t{pendingBytes_}), bytes_);
  }

  friend bool operator==(const ContentDigest& a, const ContentDigest& b) {
    return a.bytes() == b.bytes() && a.value() == b.value();
  }

 private:
  static constexpr int kLanes = 4;
  static constexpr std::size_t kBlockBytes = 8 * kLanes;

  static std::uint64_t wordAt(const char* data) {
    std::uint64_t word;
    std::memcpy(&word, data, sizeof word);
    return word;
  }
  static std::uint64_t mixed(std::uint64_t state, std::uint64_t word) {
    state ^= word * 0x9E3779B97F4A7C15ull;
    return ((state << 27) | (state >> 37)) * 0x100000001B3ull + 0x52DCE729ull;
  }
  void mixBlock(const char* data) {
    for (int lane = 0; lane < kLanes; ++lane) {
      lanes_[lane] = mixed(lanes_[lane], wordAt(data + 8 * lane));
    }
  }

  std::uint64_t lanes_[kLanes] = {0xCBF29CE484222325ull, 0x84222325CBF29CE4ull,
                                  0x6A09E667F3BCC908ull, 0xBB67AE8584CAA73Bull};
  std::uint64_t bytes_ = 0;
  char pending_[kBlockBytes] = {};
  std::size_t pendingBytes_ = 0;
};

}  // namespace dorvex
