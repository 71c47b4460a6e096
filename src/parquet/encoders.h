// Encoders of a data page: its levels, and its values PLAIN or as dictionary indices
// with their dictionary.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "byte_buffer.h"
#include "parquet/types.h"
#include "rle_encoder.h"

namespace parquet {
namespace encoding {

// Repetition or definition levels of a page, RLE-encoded as they arrive so that the
// per-value path only extends a run in the common case.
class LevelEncoder {
 public:
  explicit LevelEncoder(int16_t max_level)
      : bit_width_(BitWidthFor(static_cast<uint64_t>(max_level))), encoder_(&runs_, bit_width_) {}
  LevelEncoder(const LevelEncoder&) = delete;
  LevelEncoder& operator=(const LevelEncoder&) = delete;

  void Put(uint32_t level) { encoder_.Put(level); }

  // Drops the levels of the page being filled.
  void Clear() {
    encoder_ = RleEncoder(&runs_, bit_width_);
    runs_.clear();
  }

  // Appends the page's levels, prefixed with their byte length, and starts a new page.
  void FlushTo(std::string* out) {
    encoder_.Flush();
    uint32_t length = static_cast<uint32_t>(runs_.size());
    out->append(reinterpret_cast<const char*>(&length), sizeof(length));
    out->append(runs_);
    runs_.clear();
  }

 private:
  int bit_width_;
  std::string runs_;
  RleEncoder encoder_;  // writes into runs_
};

template <typename DType>
class PlainEncoder {
 public:
  using T = typename DType::c_type;

  void Put(const T* values, int64_t num_values) {
    if constexpr (std::is_same_v<T, bool>) {
      for (int64_t i = 0; i < num_values; ++i) PutBit(values[i]);
    } else if constexpr (std::is_same_v<T, ByteArray>) {
      for (int64_t i = 0; i < num_values; ++i) {
        buffer_.AppendValue(values[i].len);
        buffer_.Append(values[i].ptr, values[i].len);
      }
    } else {
      for (int64_t i = 0; i < num_values; ++i) buffer_.AppendValue(values[i]);
    }
  }

  int64_t EstimatedDataEncodedSize() const { return static_cast<int64_t>(buffer_.size()); }

  // Appends the page's values to `out` and starts a new page.
  void FlushTo(std::string* out) {
    out->append(buffer_.data(), buffer_.size());
    Clear();
  }

  // Drops the values of the page being filled.
  void Clear() {
    buffer_.clear();
    bit_count_ = 0;
  }

 private:
  void PutBit(bool value) {
    if (bit_count_ % 8 == 0) buffer_.AppendValue(char{0});
    if (value) buffer_.data()[buffer_.size() - 1] |= static_cast<char>(1 << (bit_count_ % 8));
    ++bit_count_;
  }

  internal::ByteBuffer buffer_;
  int64_t bit_count_ = 0;  // BOOLEAN only
};

// Distinct values in first-seen order and the index of every value of the page.
// Floating-point values are told apart by their bits, so -0.0 and 0.0 are two
// entries and equal NaNs share one.
template <typename DType>
class DictEncoder {
 public:
  using T = typename DType::c_type;

  DictEncoder() : slots_(kInitialSlots) { UpdateBitWidth(); }

  // Inline into the column writer, which calls it once per value.
  __attribute__((always_inline)) void Put(const T* values, int64_t num_values) {
    for (int64_t i = 0; i < num_values; ++i) indices_.push_back(IndexOf(values[i]));
  }

  int num_entries() const { return static_cast<int>(entry_count_); }
  // Bytes of the PLAIN-encoded dictionary page.
  int64_t dict_encoded_size() const { return static_cast<int64_t>(dictionary_.size()); }

  // Arrow's deliberately generous bound for the indices buffered so far. Asked after
  // every value, so its terms that only change with the bit width are kept.
  int64_t EstimatedDataEncodedSize() const {
    return estimate_fixed_bytes_ + CeilDiv8(static_cast<int64_t>(indices_.size())) * run_bytes_;
  }

  // Appends the bit width byte and the RLE runs of the page's indices, then starts a new page.
  void FlushIndicesTo(std::string* out) {
    out->push_back(static_cast<char>(bit_width_));
    RleEncoder encoder(out, bit_width_);
    encoder.PutAll(indices_.data(), indices_.size());
    encoder.Flush();
    indices_.clear();
  }

  std::string_view dictionary_page() const { return dictionary_.view(); }

  // Empties the dictionary and the page's indices; the hash table keeps its size.
  void Clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    dictionary_.clear();
    offsets_.clear();
    entry_count_ = 0;
    indices_.clear();
    UpdateBitWidth();
  }

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  static constexpr size_t kInitialSlots = 1024;

  // Eight bytes, so that the table of a column with many distinct values stays
  // small: an insert into it is a cache miss, and that is most of its cost.
  struct Slot {
    uint32_t tag = 0;  // upper hash bits: spare most lookups a look into the dictionary
    uint32_t index = kEmpty;
  };

  static std::string_view BytesOf(const T& value) {
    if constexpr (std::is_same_v<T, ByteArray>) {
      return std::string_view(reinterpret_cast<const char*>(value.ptr), value.len);
    } else {
      return std::string_view(reinterpret_cast<const char*>(&value), sizeof(T));
    }
  }

  std::string_view EntryBytes(uint32_t index) const {
    if constexpr (std::is_same_v<T, ByteArray>) {
      uint64_t offset = offsets_[index];
      uint32_t length;
      std::memcpy(&length, dictionary_.data() + offset, sizeof(length));
      return std::string_view(dictionary_.data() + offset + sizeof(length), length);
    } else {
      return std::string_view(dictionary_.data() + index * sizeof(T), sizeof(T));
    }
  }

  // Byte arrays fold their bytes eight at a time, inline: the values of a text
  // column are mostly short, and a call into std::hash cost more than the fold.
  // Numbers are mixed from their bits.
  static uint64_t HashOf(std::string_view bytes) {
    uint64_t h;
    if constexpr (std::is_same_v<T, ByteArray>) {
      h = FoldBytes(bytes);
    } else {
      h = 0;
      std::memcpy(&h, bytes.data(), sizeof(T));
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return h;
  }

  static uint64_t FoldBytes(std::string_view bytes) {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    const char* p = bytes.data();
    size_t n = bytes.size();
    uint64_t h = n;
    for (; n >= 8; n -= 8, p += 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      h = (h ^ word) * kMultiplier;
      h ^= h >> 32;
    }
    if (n > 0) {
      // The last one to seven bytes, read in pieces of four, two and one.
      uint64_t word = 0;
      int shift = 0;
      if (n & 4) {
        uint32_t piece;
        std::memcpy(&piece, p, 4);
        word = piece;
        shift = 32;
        p += 4;
      }
      if (n & 2) {
        uint16_t piece;
        std::memcpy(&piece, p, 2);
        word |= static_cast<uint64_t>(piece) << shift;
        shift += 16;
        p += 2;
      }
      if (n & 1) word |= static_cast<uint64_t>(static_cast<unsigned char>(*p)) << shift;
      h = (h ^ word) * kMultiplier;
      h ^= h >> 32;
    }
    return h;
  }

  bool Matches(const Slot& entry, uint32_t tag, std::string_view bytes) const {
    if (entry.tag != tag) return false;
    if constexpr (std::is_same_v<T, ByteArray>) {
      return EntryBytes(entry.index) == bytes;
    } else {
      return std::memcmp(EntryBytes(entry.index).data(), bytes.data(), sizeof(T)) == 0;
    }
  }

  uint32_t IndexOf(const T& value) {
    std::string_view bytes = BytesOf(value);
    uint64_t hash = HashOf(bytes);
    uint32_t tag = static_cast<uint32_t>(hash >> 32);
    size_t mask = slots_.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      Slot& entry = slots_[slot];
      if (entry.index == kEmpty) {
        entry = Slot{tag, Insert(value, bytes)};
        // Up to three quarters full: the probes get longer, but the tags keep them
        // cheap, and a smaller table misses the cache less often on inserts.
        if (entry_count_ * 4 > slots_.size() * 3) Grow();
        return static_cast<uint32_t>(entry_count_ - 1);
      }
      if (Matches(entry, tag, bytes)) return entry.index;
    }
  }

  uint32_t Insert(const T& value, std::string_view bytes) {
    if constexpr (std::is_same_v<T, ByteArray>) {
      offsets_.push_back(dictionary_.size());
      dictionary_.AppendValue(static_cast<uint32_t>(bytes.size()));
      dictionary_.Append(bytes.data(), bytes.size());
    } else {
      dictionary_.AppendValue(value);
    }
    ++entry_count_;
    // The width grows when the entries before this one were a power of two (or none).
    if (((entry_count_ - 1) & (entry_count_ - 2)) == 0) UpdateBitWidth();
    return static_cast<uint32_t>(entry_count_ - 1);
  }

  void UpdateBitWidth() {
    bit_width_ = entry_count_ <= 1 ? static_cast<int>(entry_count_) : BitWidthFor(entry_count_ - 1);
    run_bytes_ = RleEncoder::MaxBufferSize(bit_width_, 8);
    estimate_fixed_bytes_ = 1 + RleEncoder::MinBufferSize(bit_width_);
  }

  static int64_t CeilDiv8(int64_t n) { return (n + 7) / 8; }

  void Grow() {
    std::vector<Slot> slots(slots_.size() * 2);
    size_t mask = slots.size() - 1;
    for (uint32_t index = 0; index < entry_count_; ++index) {
      uint64_t hash = HashOf(EntryBytes(index));
      size_t slot = hash & mask;
      while (slots[slot].index != kEmpty) slot = (slot + 1) & mask;
      slots[slot] = Slot{static_cast<uint32_t>(hash >> 32), index};
    }
    slots_.swap(slots);
  }

  internal::ByteBuffer dictionary_;  // the dictionary page body, PLAIN-encoded
  std::vector<uint64_t> offsets_;    // byte arrays only: where each entry starts in dictionary_
  size_t entry_count_ = 0;
  std::vector<Slot> slots_;  // open addressing
  std::vector<uint32_t> indices_;
  // The width of the indices, 0 for no entries and at least 1 otherwise, and the
  // terms of the size estimate that follow from it.
  int bit_width_ = 0;
  int64_t run_bytes_ = 0;
  int64_t estimate_fixed_bytes_ = 0;
};

}  // namespace encoding
}  // namespace parquet
