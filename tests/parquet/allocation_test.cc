// Writing a value must not allocate once buffers have reached their working size:
// the export writes every value with its own WriteBatch call.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "parquet_test_util.h"

namespace {
std::atomic<int64_t> g_allocations{0};
}

void* operator new(size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using parquet::ConvertedType;
using parquet::Repetition;
using parquet::Type;
using namespace parquet_test;

TEST(AllocationTest, SteadyStateWritesDoNotAllocatePerValue) {
  TempDir dir;
  const std::vector<ColumnSpec> columns = {
      {"i", Repetition::OPTIONAL, Type::INT32, ConvertedType::INT_32},
      {"l", Repetition::REQUIRED, Type::INT64, ConvertedType::INT_64},
      {"d", Repetition::OPTIONAL, Type::DOUBLE},
      {"b", Repetition::REQUIRED, Type::BOOLEAN},
      {"s", Repetition::OPTIONAL, Type::BYTE_ARRAY, ConvertedType::UTF8},
  };
  std::shared_ptr<arrow::io::FileOutputStream> out;
  PARQUET_ASSIGN_OR_THROW(out, arrow::io::FileOutputStream::Open(dir.File("alloc.parquet")));
  parquet::WriterProperties::Builder builder;
  auto writer = parquet::ParquetFileWriter::Open(
      out, MakeSchema(columns), builder.compression(arrow::Compression::SNAPPY)->build());
  parquet::RowGroupWriter* rg = writer->AppendBufferedRowGroup();
  const std::vector<std::string> texts = {"alpha", "beta", "gamma", "delta"};
  std::vector<Row> rows;
  for (int i = 0; i < 64; ++i) {
    rows.push_back({Cell(int32_t(i % 10)), Cell(int64_t{i % 7}), Cell(0.5 * (i % 5)),
                    Cell(i % 2 == 0), Cell(texts[i % texts.size()])});
  }
  auto write_rows = [&](int count) {
    for (int r = 0; r < count; ++r) {
      const Row& row = rows[r % rows.size()];
      for (size_t c = 0; c < row.size(); ++c) WriteCell(rg->column(static_cast<int>(c)), row[c]);
    }
  };
  write_rows(200000);  // let every buffer reach its working size
  int64_t before = g_allocations.load();
  const int kRows = 200000;
  write_rows(kRows);
  int64_t allocations = g_allocations.load() - before;
  // Buffers still grow now and then (amortised), but far less than once per value.
  EXPECT_LT(allocations, kRows * static_cast<int64_t>(columns.size()) / 1000) << allocations;
  rg->Close();
  writer->Close();
}

}  // namespace
