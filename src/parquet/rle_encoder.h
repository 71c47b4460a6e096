// RLE / bit-packing hybrid encoder, run-for-run identical to the one Arrow writes with.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace parquet {
namespace encoding {

class RleEncoder {
 public:
  // Appends the runs to `out`; `bit_width` is at most 32.
  RleEncoder(std::string* out, int bit_width) : out_(out), bit_width_(bit_width) {}

  // Inline for the common case of a value that extends a repeated run past its first
  // group: such a run only counts.
  void Put(uint32_t value) {
    if (ExtendsLongRun(value)) {
      ++repeat_count_;
      return;
    }
    PutSlow(value);
  }
  // Put for each of the values, with the whole per-value work inlined.
  void PutAll(const uint32_t* values, size_t count);
  // Ends the open run; must be called once after the last Put. The encoder can take
  // the next sequence afterwards, appended to `out`.
  void Flush();

  // Worst-case output size for `num_values` values, as Arrow estimates it.
  static int64_t MaxBufferSize(int bit_width, int64_t num_values) {
    int64_t bytes_per_run = std::max<int64_t>(1 + bit_width, 1 + CeilDiv(bit_width, 8));
    return CeilDiv(num_values, kGroupSize) * bytes_per_run;
  }
  // Smallest buffer Arrow accepts for any run of this width.
  static int64_t MinBufferSize(int bit_width) {
    constexpr int64_t kMaxValuesPerLiteralRun = 512;
    constexpr int64_t kMaxVlqByteLength = 5;
    int64_t max_literal_run = 1 + CeilDiv(kMaxValuesPerLiteralRun * bit_width, 8);
    int64_t max_repeated_run = kMaxVlqByteLength + CeilDiv(bit_width, 8);
    return std::max(max_literal_run, max_repeated_run);
  }

 private:
  static constexpr int kGroupSize = 8;

  static constexpr int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

  bool ExtendsLongRun(uint32_t value) const {
    return repeat_count_ >= kGroupSize && current_value_ == value;
  }
  void PutSlow(uint32_t value);
  void Buffer(uint32_t value);  // PutSlow's work, inline in its own file
  void FlushBufferedValues(bool done);
  void FlushLiteralRun(bool update_indicator_byte);
  void FlushRepeatedRun();
  void PackGroup();

  std::string* out_;
  int bit_width_;
  uint32_t buffered_values_[8] = {};
  int num_buffered_values_ = 0;
  uint32_t current_value_ = 0;
  int64_t repeat_count_ = 0;
  int64_t literal_count_ = 0;
  // Position in out_ of the header byte of the open literal run, or -1.
  int64_t literal_indicator_pos_ = -1;
};

// Bits needed to store every value in 0..max_value.
inline int BitWidthFor(uint64_t max_value) {
  return max_value == 0 ? 0 : 64 - __builtin_clzll(max_value);
}

}  // namespace encoding
}  // namespace parquet
