// Value encoders of a data page: PLAIN, and dictionary indices with their dictionary.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "parquet/types.h"
#include "rle_encoder.h"

namespace parquet {
namespace encoding {

template <typename DType>
class PlainEncoder {
 public:
  using T = typename DType::c_type;

  void Put(const T* values, int64_t num_values) {
    if constexpr (std::is_same_v<T, bool>) {
      for (int64_t i = 0; i < num_values; ++i) PutBit(values[i]);
    } else if constexpr (std::is_same_v<T, ByteArray>) {
      for (int64_t i = 0; i < num_values; ++i) {
        uint32_t length = values[i].len;
        buffer_.append(reinterpret_cast<const char*>(&length), sizeof(length));
        if (length > 0) buffer_.append(reinterpret_cast<const char*>(values[i].ptr), length);
      }
    } else {
      buffer_.append(reinterpret_cast<const char*>(values), sizeof(T) * num_values);
    }
  }

  int64_t EstimatedDataEncodedSize() const { return static_cast<int64_t>(buffer_.size()); }

  // Appends the page's values to `out` and starts a new page.
  void FlushTo(std::string* out) {
    out->append(buffer_);
    buffer_.clear();
    bit_count_ = 0;
  }

 private:
  void PutBit(bool value) {
    if (bit_count_ % 8 == 0) buffer_.push_back(0);
    if (value) buffer_.back() = static_cast<char>(buffer_.back() | (1 << (bit_count_ % 8)));
    ++bit_count_;
  }

  std::string buffer_;
  int64_t bit_count_ = 0;  // BOOLEAN only
};

// Distinct values in first-seen order and the index of every value of the page.
// Floating-point values are told apart by their bits, so -0.0 and 0.0 are two
// entries and equal NaNs share one.
template <typename DType>
class DictEncoder {
 public:
  using T = typename DType::c_type;

  DictEncoder() : slots_(kInitialSlots, kEmpty) {}

  void Put(const T* values, int64_t num_values) {
    for (int64_t i = 0; i < num_values; ++i) indices_.push_back(IndexOf(values[i]));
  }

  int num_entries() const { return static_cast<int>(entry_count_); }
  // Bytes of the PLAIN-encoded dictionary page.
  int64_t dict_encoded_size() const { return static_cast<int64_t>(dictionary_.size()); }

  int bit_width() const {
    if (entry_count_ == 0) return 0;
    if (entry_count_ == 1) return 1;
    return BitWidthFor(entry_count_ - 1);
  }

  // Arrow's deliberately generous bound for the indices buffered so far.
  int64_t EstimatedDataEncodedSize() const {
    int width = bit_width();
    return 1 + RleEncoder::MaxBufferSize(width, static_cast<int64_t>(indices_.size())) +
           RleEncoder::MinBufferSize(width);
  }

  // Appends the bit width byte and the RLE runs of the page's indices, then starts a new page.
  void FlushIndicesTo(std::string* out) {
    int width = bit_width();
    out->push_back(static_cast<char>(width));
    RleEncoder encoder(out, width);
    for (uint32_t index : indices_) encoder.Put(index);
    encoder.Flush();
    indices_.clear();
  }

  const std::string& dictionary_page() const { return dictionary_; }

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
  static constexpr size_t kInitialSlots = 1024;

  static std::string_view BytesOf(const T& value) {
    if constexpr (std::is_same_v<T, ByteArray>) {
      return std::string_view(reinterpret_cast<const char*>(value.ptr), value.len);
    } else {
      return std::string_view(reinterpret_cast<const char*>(&value), sizeof(T));
    }
  }

  std::string_view EntryBytes(uint32_t index) const {
    if constexpr (std::is_same_v<T, ByteArray>) {
      size_t offset = offsets_[index];
      uint32_t length;
      std::memcpy(&length, dictionary_.data() + offset, sizeof(length));
      return std::string_view(dictionary_.data() + offset + sizeof(length), length);
    } else {
      return std::string_view(dictionary_.data() + index * sizeof(T), sizeof(T));
    }
  }

  static size_t Hash(std::string_view bytes) {
    if constexpr (std::is_same_v<T, ByteArray>) {
      return std::hash<std::string_view>()(bytes);
    } else {
      uint64_t bits = 0;
      std::memcpy(&bits, bytes.data(), bytes.size());
      bits ^= bits >> 33;
      bits *= 0xff51afd7ed558ccdULL;
      bits ^= bits >> 33;
      return static_cast<size_t>(bits);
    }
  }

  uint32_t IndexOf(const T& value) {
    std::string_view bytes = BytesOf(value);
    size_t mask = slots_.size() - 1;
    for (size_t slot = Hash(bytes) & mask;; slot = (slot + 1) & mask) {
      uint32_t index = slots_[slot];
      if (index == kEmpty) {
        index = Insert(bytes);
        slots_[slot] = index;
        if (entry_count_ * 2 > slots_.size()) Grow();
        return index;
      }
      if (EntryBytes(index) == bytes) return index;
    }
  }

  uint32_t Insert(std::string_view bytes) {
    if constexpr (std::is_same_v<T, ByteArray>) {
      offsets_.push_back(dictionary_.size());
      uint32_t length = static_cast<uint32_t>(bytes.size());
      dictionary_.append(reinterpret_cast<const char*>(&length), sizeof(length));
    }
    dictionary_.append(bytes.data(), bytes.size());
    return static_cast<uint32_t>(entry_count_++);
  }

  void Grow() {
    std::vector<uint32_t> slots(slots_.size() * 2, kEmpty);
    size_t mask = slots.size() - 1;
    for (uint32_t index = 0; index < entry_count_; ++index) {
      size_t slot = Hash(EntryBytes(index)) & mask;
      while (slots[slot] != kEmpty) slot = (slot + 1) & mask;
      slots[slot] = index;
    }
    slots_.swap(slots);
  }

  std::string dictionary_;       // the dictionary page body, PLAIN-encoded
  std::vector<size_t> offsets_;  // BYTE_ARRAY: where each entry starts in dictionary_
  size_t entry_count_ = 0;
  std::vector<uint32_t> slots_;  // open addressing over entry indices
  std::vector<uint32_t> indices_;
};

}  // namespace encoding
}  // namespace parquet
