// RLE / bit-packing hybrid encoder, run-for-run identical to the one Arrow writes with.
#pragma once

#include <cstdint>
#include <string>

namespace parquet {
namespace encoding {

class RleEncoder {
 public:
  // Appends the runs to `out`; `bit_width` is at most 32.
  RleEncoder(std::string* out, int bit_width) : out_(out), bit_width_(bit_width) {}

  void Put(uint32_t value);
  // Ends the open run; must be called once after the last Put.
  void Flush();

  // Worst-case output size for `num_values` values, as Arrow estimates it.
  static int64_t MaxBufferSize(int bit_width, int64_t num_values);
  // Smallest buffer Arrow accepts for any run of this width.
  static int64_t MinBufferSize(int bit_width);

 private:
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
int BitWidthFor(uint64_t max_value);

}  // namespace encoding
}  // namespace parquet
