// Codecs that Arrow's Parquet writer refuses, and when it refuses them.

#include <gtest/gtest.h>

#include "parquet_test_util.h"

namespace {

using parquet::Repetition;
using parquet::Type;
using namespace parquet_test;

struct RefusedCodec {
  arrow::Compression::type codec;
  const char* message;
};

class RefusedCodecTest : public ::testing::TestWithParam<RefusedCodec> {};

// Arrow accepts any codec in the properties and refuses it when the column writers
// are made, i.e. when a row group is appended.
TEST_P(RefusedCodecTest, AppendingARowGroupThrows) {
  TempDir dir;
  parquet::WriterProperties::Builder builder;
  auto properties = builder.compression(GetParam().codec)->build();
  auto writer = OpenWriter(dir.File("refused.parquet"), {{"a", Repetition::REQUIRED, Type::INT32}},
                           properties);
  try {
    writer->AppendBufferedRowGroup();
    FAIL() << "no exception";
  } catch (const parquet::ParquetException& e) {
    EXPECT_STREQ(e.what(), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    FormatlessCodecs, RefusedCodecTest,
    ::testing::Values(
        RefusedCodec{arrow::Compression::LZ4_FRAME,
                     "Codec type lz4 not supported in Parquet format"},
        RefusedCodec{arrow::Compression::BZ2, "Codec type bz2 not supported in Parquet format"},
        RefusedCodec{arrow::Compression::LZO,
                     "While LZO compression is supported by the Parquet format in general, it is "
                     "currently not supported by the C++ implementation."}));

}  // namespace
