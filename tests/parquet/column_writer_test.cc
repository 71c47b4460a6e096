// The column writers' byte counters and estimates, which drive the export's row
// group cuts.

#include <gtest/gtest.h>

#include <algorithm>

#include "parquet_test_util.h"

namespace {

using parquet::ConvertedType;
using parquet::Repetition;
using parquet::Type;
using namespace parquet_test;

// Arrow's bound for n dictionary indices of a dictionary with `entries` entries.
int64_t DictionaryEstimate(int64_t n, int entries) {
  int bw = entries <= 1 ? entries : 32 - __builtin_clz(static_cast<unsigned>(entries - 1));
  int64_t per_group = std::max(1 + bw, 1 + (bw + 7) / 8);
  return 1 + (n + 7) / 8 * per_group + std::max<int64_t>(1 + (512 * bw + 7) / 8, 5 + (bw + 7) / 8);
}

TEST(ByteCountersTest, DictionaryColumnCountsHeldPagesUntilItFallsBack) {
  TempDir dir;
  parquet::WriterProperties::Builder builder;
  auto properties = builder.data_pagesize(100)->dictionary_pagesize_limit(400)->build();
  auto writer =
      OpenWriter(dir.File("counters.parquet"),
                 {{"a", Repetition::OPTIONAL, Type::INT32, ConvertedType::INT_32}}, properties);
  parquet::RowGroupWriter* rg = writer->AppendBufferedRowGroup();
  auto* column = static_cast<parquet::Int32Writer*>(rg->column(0));

  WriteCell(column, Cell(int32_t{5}));
  EXPECT_EQ(column->estimated_buffered_value_bytes(), DictionaryEstimate(1, 1));
  EXPECT_EQ(column->EstimatedBufferedValueBytes(), column->estimated_buffered_value_bytes());
  EXPECT_EQ(rg->total_bytes_written(), 0);
  EXPECT_EQ(rg->total_compressed_bytes(), 0);

  WriteCell(column, Cell(int32_t{6}));
  EXPECT_EQ(rg->total_compressed_bytes(), 0);
  // Three entries need two bits per index: the estimate passes 100 bytes, so from
  // now on every value cuts a page, which is held back in memory.
  WriteCell(column, Cell(int32_t{7}));
  EXPECT_EQ(rg->total_bytes_written(), 0);
  int64_t held = rg->total_compressed_bytes();
  EXPECT_GT(held, 448);
  WriteCell(column, Cell(Null{}));
  EXPECT_GT(rg->total_compressed_bytes(), held);

  // 100 distinct values make a 400-byte dictionary: it is written with the held
  // pages, and the column goes on in PLAIN.
  for (int32_t v = 0; v < 100; ++v) WriteCell(column, Cell(v));
  EXPECT_EQ(rg->total_compressed_bytes(), 0);
  int64_t written = rg->total_bytes_written();
  EXPECT_GT(written, 400);
  WriteCell(column, Cell(int32_t{7}));
  EXPECT_EQ(column->estimated_buffered_value_bytes(), 4);

  rg->Close();
  EXPECT_GT(rg->total_bytes_written(), written);
  EXPECT_EQ(rg->total_compressed_bytes(), 0);
  EXPECT_EQ(rg->num_rows(), 105);
}

TEST(ByteCountersTest, PlainEstimatesCountBufferedValueBytes) {
  TempDir dir;
  parquet::WriterProperties::Builder builder;
  auto writer = OpenWriter(dir.File("plain.parquet"),
                           {{"flag", Repetition::REQUIRED, Type::BOOLEAN},
                            {"text", Repetition::OPTIONAL, Type::BYTE_ARRAY, ConvertedType::UTF8}},
                           builder.disable_dictionary()->build());
  parquet::RowGroupWriter* rg = writer->AppendBufferedRowGroup();
  for (int i = 0; i < 9; ++i) WriteCell(rg->column(0), Cell(i % 2 == 0));
  EXPECT_EQ(rg->column(0)->estimated_buffered_value_bytes(), 2);  // 9 bits
  WriteCell(rg->column(1), Cell(std::string("héllo")));
  WriteCell(rg->column(1), Cell(Null{}));
  WriteCell(rg->column(1), Cell(std::string()));
  EXPECT_EQ(rg->column(1)->estimated_buffered_value_bytes(), (4 + 6) + 4);
  EXPECT_EQ(rg->total_compressed_bytes(), 0);
  EXPECT_EQ(rg->column(2), nullptr);
  EXPECT_EQ(rg->column(-1), nullptr);
}

}  // namespace
