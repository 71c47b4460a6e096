// The RLE/bit-packed hybrid runs of levels and dictionary indices, byte by byte.

#include "rle_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parquet_test_util.h"

namespace {

using namespace parquet_test;

std::string Rle(int bit_width, const std::vector<uint32_t>& values) {
  std::string out;
  parquet::encoding::RleEncoder encoder(&out, bit_width);
  for (uint32_t v : values) encoder.Put(v);
  encoder.Flush();
  return out;
}

TEST(RleEncoderTest, RunsAsArrowCutsThem) {
  EXPECT_EQ(Hex(Rle(1, std::vector<uint32_t>(10, 1))), "1401");
  EXPECT_EQ(Hex(Rle(1, {1, 0, 1})), "0305");
  EXPECT_EQ(Hex(Rle(2, {0, 1, 2})), "032400");  // a group of 2-bit values takes 2 bytes
  // Fewer than eight equal values at the end form a short repeated run.
  EXPECT_EQ(Hex(Rle(1, {1, 1, 1})), "0601");
  // A uniform group after a literal group closes the literal run first.
  std::vector<uint32_t> values = {1, 0, 1, 0, 1, 0, 1, 0};
  values.insert(values.end(), 20, 1);
  EXPECT_EQ(Hex(Rle(1, values)),
            "0355"
            "2801");
  // A wide value takes whole bytes in a repeated run.
  EXPECT_EQ(Hex(Rle(10, std::vector<uint32_t>(9, 1000))), "12e803");
}

TEST(RleEncoderTest, LiteralRunsHoldAtMostSixtyThreeGroups) {
  std::vector<uint32_t> values;
  for (int i = 0; i < 8 * 64; ++i) values.push_back(i % 2);
  std::string out = Rle(1, values);
  // 63 groups (one byte each), then a run of the last group.
  ASSERT_EQ(out.size(), 1u + 63 + 1 + 1);
  EXPECT_EQ(static_cast<uint8_t>(out[0]), (63 << 1) | 1);
  EXPECT_EQ(static_cast<uint8_t>(out[64]), (1 << 1) | 1);
}

TEST(RleEncoderTest, SizeBoundsMatchArrow) {
  EXPECT_EQ(parquet::encoding::RleEncoder::MaxBufferSize(1, 1), 2);
  EXPECT_EQ(parquet::encoding::RleEncoder::MaxBufferSize(10, 16), 22);
  EXPECT_EQ(parquet::encoding::RleEncoder::MinBufferSize(1), 65);
  EXPECT_EQ(parquet::encoding::RleEncoder::MinBufferSize(0), 5);
}

}  // namespace
