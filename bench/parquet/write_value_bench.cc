// Per-value cost of the column writers, one WriteBatch call per value as the
// export makes them, with the default (dictionary) encoding and snappy pages.

#include <arrow/io/file.h>
#include <benchmark/benchmark.h>
#include <parquet/exception.h>
#include <unistd.h>

#include <filesystem>

#include "bench_table.h"

namespace {

constexpr int64_t kRows = 1 << 16;

void BM_WriteRow(benchmark::State& state) {
  parquet_bench::BenchTable table = parquet_bench::MakeBenchTable(kRows);
  std::string path =
      (std::filesystem::temp_directory_path() / ("parquet-bench-" + std::to_string(getpid())))
          .string();
  std::shared_ptr<arrow::io::FileOutputStream> out;
  PARQUET_ASSIGN_OR_THROW(out, arrow::io::FileOutputStream::Open(path));
  parquet::WriterProperties::Builder builder;
  std::shared_ptr<parquet::ParquetFileWriter> writer = parquet::ParquetFileWriter::Open(
      out, parquet_bench::BenchSchema(), builder.compression(arrow::Compression::SNAPPY)->build());
  parquet::RowGroupWriter* rg = writer->AppendBufferedRowGroup();
  int64_t rows = 0;
  for (auto _ : state) {
    if (rows % 122880 == 0 && rows > 0) rg = writer->AppendBufferedRowGroup();
    parquet_bench::WriteBenchRow(rg, table, static_cast<size_t>(rows % kRows));
    ++rows;
  }
  writer->Close();
  PARQUET_THROW_NOT_OK(out->Close());
  std::filesystem::remove(path);
  state.SetItemsProcessed(rows * 8);  // values
}
BENCHMARK(BM_WriteRow);

}  // namespace

BENCHMARK_MAIN();
