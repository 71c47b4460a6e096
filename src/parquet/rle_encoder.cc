#include "rle_encoder.h"

#include "varint.h"

namespace parquet {
namespace encoding {

namespace {

// A literal run header is one byte, so it holds at most 63 groups.
constexpr int64_t kMaxLiteralGroups = 63;

}  // namespace

inline void RleEncoder::Buffer(uint32_t value) {
  if (repeat_count_ > 0 && current_value_ == value) {
    ++repeat_count_;
    // Past one full group the run only counts; nothing is buffered.
    if (repeat_count_ > kGroupSize) return;
  } else {
    if (repeat_count_ >= kGroupSize) FlushRepeatedRun();
    repeat_count_ = 1;
    current_value_ = value;
  }
  buffered_values_[num_buffered_values_] = value;
  if (++num_buffered_values_ == kGroupSize) FlushBufferedValues(false);
}

void RleEncoder::PutSlow(uint32_t value) { Buffer(value); }

void RleEncoder::PutAll(const uint32_t* values, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (ExtendsLongRun(values[i])) {
      ++repeat_count_;
    } else {
      Buffer(values[i]);
    }
  }
}

void RleEncoder::FlushBufferedValues(bool done) {
  if (repeat_count_ >= kGroupSize) {
    // The group was uniform: it becomes the start of a repeated run.
    num_buffered_values_ = 0;
    if (literal_count_ != 0) FlushLiteralRun(true);
    return;
  }
  literal_count_ += num_buffered_values_;
  int64_t num_groups = CeilDiv(literal_count_, kGroupSize);
  FlushLiteralRun(done || num_groups + 1 > kMaxLiteralGroups);
  repeat_count_ = 0;
}

void RleEncoder::PackGroup() {
  // Eight values of at most 32 bits each fill at most 32 bytes. The bits gather in a
  // 64-bit word that gives away four bytes at a time: it holds fewer than 32 bits
  // before each value is added, so a value always fits.
  char packed[kGroupSize * 4];
  int length = 0;
  uint64_t acc = 0;
  int acc_bits = 0;
  for (int i = 0; i < num_buffered_values_; ++i) {
    acc |= static_cast<uint64_t>(buffered_values_[i]) << acc_bits;
    acc_bits += bit_width_;
    if (acc_bits >= 32) {
      uint32_t low = static_cast<uint32_t>(acc);
      for (int b = 0; b < 4; ++b) packed[length++] = static_cast<char>(low >> (8 * b));
      acc >>= 32;
      acc_bits -= 32;
    }
  }
  for (; acc_bits > 0; acc_bits -= 8, acc >>= 8) packed[length++] = static_cast<char>(acc & 0xFF);
  out_->append(packed, length);
}

void RleEncoder::FlushLiteralRun(bool update_indicator_byte) {
  if (literal_indicator_pos_ < 0) {
    literal_indicator_pos_ = static_cast<int64_t>(out_->size());
    out_->push_back(0);
  }
  PackGroup();
  num_buffered_values_ = 0;
  if (update_indicator_byte) {
    int64_t num_groups = CeilDiv(literal_count_, kGroupSize);
    (*out_)[literal_indicator_pos_] = static_cast<char>((num_groups << 1) | 1);
    literal_indicator_pos_ = -1;
    literal_count_ = 0;
  }
}

void RleEncoder::FlushRepeatedRun() {
  internal::AppendVarint(out_, static_cast<uint64_t>(repeat_count_) << 1);
  uint32_t value = current_value_;
  for (int64_t i = 0; i < CeilDiv(bit_width_, 8); ++i) {
    out_->push_back(static_cast<char>(value & 0xFF));
    value >>= 8;
  }
  num_buffered_values_ = 0;
  repeat_count_ = 0;
}

void RleEncoder::Flush() {
  if (literal_count_ == 0 && repeat_count_ == 0 && num_buffered_values_ == 0) return;
  bool all_repeat =
      literal_count_ == 0 && (repeat_count_ == num_buffered_values_ || num_buffered_values_ == 0);
  if (repeat_count_ > 0 && all_repeat) {
    FlushRepeatedRun();
    return;
  }
  // Pad the last group with zeros; the reader knows the value count from the page.
  while (num_buffered_values_ != 0 && num_buffered_values_ < kGroupSize) {
    buffered_values_[num_buffered_values_++] = 0;
  }
  literal_count_ += num_buffered_values_;
  FlushLiteralRun(true);
  repeat_count_ = 0;
}

}  // namespace encoding
}  // namespace parquet
