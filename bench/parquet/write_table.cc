// Writes the benchmark table into a Parquet file and prints the seconds the writing
// took (data generation excluded), elapsed and on the CPU:
// write_table PATH CODEC [ROWS] [ROWS_PER_GROUP]
// with CODEC one of uncompressed, snappy, gzip, brotli, zstd, lz4, lz4_hadoop.

#include <arrow/io/file.h>
#include <parquet/exception.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>

#include "bench_table.h"

// Writes a table built from a row count into a Parquet file with the chosen codec, timing only the
// writing: the table exists before either clock starts, and the timed span covers opening the
// file, writing every row group and closing the file.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PATH CODEC [ROWS] [ROWS_PER_GROUP]\n", argv[0]);
    return 2;
  }
  // Only these names are accepted; any other codec name, like too few arguments, ends the program
  // with status 2 before anything is written.
  const std::map<std::string, arrow::Compression::type> codecs = {
      {"uncompressed", arrow::Compression::UNCOMPRESSED},
      {"snappy", arrow::Compression::SNAPPY},
      {"gzip", arrow::Compression::GZIP},
      {"brotli", arrow::Compression::BROTLI},
      {"zstd", arrow::Compression::ZSTD},
      {"lz4", arrow::Compression::LZ4},
      {"lz4_hadoop", arrow::Compression::LZ4_HADOOP}};
  auto codec = codecs.find(argv[2]);
  if (codec == codecs.end()) {
    std::fprintf(stderr, "unknown codec %s\n", argv[2]);
    return 2;
  }
  int64_t rows = argc > 3 ? std::atoll(argv[3]) : 1000000;
  int64_t rows_per_group = argc > 4 ? std::atoll(argv[4]) : 122880;
  parquet_bench::BenchTable table = parquet_bench::MakeBenchTable(rows);

  std::clock_t cpu_start = std::clock();
  auto start = std::chrono::steady_clock::now();
  std::shared_ptr<arrow::io::FileOutputStream> out;
  PARQUET_ASSIGN_OR_THROW(out, arrow::io::FileOutputStream::Open(argv[1]));
  parquet::WriterProperties::Builder builder;
  std::shared_ptr<parquet::ParquetFileWriter> writer = parquet::ParquetFileWriter::Open(
      out, parquet_bench::BenchSchema(), builder.compression(codec->second)->build());
  parquet::RowGroupWriter* rg = nullptr;
  for (int64_t i = 0; i < rows; ++i) {
    // A new buffered row group starts every rows_per_group rows; with the defaults of 1,000,000
    // rows and 122,880 per group, groups start at rows 0, 122880, … 983040, nine in all, the last
    // holding 16,960 rows.
    if (i % rows_per_group == 0) rg = writer->AppendBufferedRowGroup();
    parquet_bench::WriteBenchRow(rg, table, static_cast<size_t>(i));
  }
  // The writer is closed before the stream, and both closes fall inside the timed span, so the
  // cost of finishing the file is counted.
  writer->Close();
  PARQUET_THROW_NOT_OK(out->Close());
  std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
  // Elapsed seconds first, then CPU seconds of the whole process.
  std::printf("%.6f %.6f\n", elapsed.count(), cpu);
  return 0;
}
