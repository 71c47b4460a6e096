#include "export_driver.h"

#include <malloc.h>

#include <chrono>
#include <exception>
#include <iostream>
#include <thread>

#include "arrow/io/file.h"
#include "cli.h"
#include "parquet/exception.h"
#include "parquet/file_writer.h"
#include "parquet/properties.h"
#include "schema_mapping.h"
#include "sql_quote.h"
#include "task_job.h"
#include "work_job.h"

namespace {

constexpr std::chrono::milliseconds kDrivePause(500);
// Every batch allocates and frees its whole result, tens of MiB at large batch
// sizes. Giving that memory back to the system after each batch and faulting
// it in again for the next one cost about half of the export's CPU time.
constexpr int kHeapTrimThreshold = 512 << 20;

// The count column read as an unsigned decimal: its leading digits, 0 when
// it has none ("NULL" included).
uint64_t LeadingDigits(const char *text) {
  uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    value = value * 10 + static_cast<uint64_t>(*text - '0');
  return value;
}

// The table's row count on the first connection; 0 after a failure message.
uint64_t CountRows(const CPGConnPtr &pg_conn) {
  const std::string sql =
      "select count(*) from " + QuotePgIdentifier(g_schema) + "." + QuotePgIdentifier(g_table);
  orvel::CPgResult result;
  if (PgSqlStmt(pg_conn, sql, &result)) {
    std::cerr << "get table " << g_table << " numbers failed, " << pg_conn->getErr() << std::endl;
    return 0;
  }
  if (result.GetNumRows() != 1) {
    std::cerr << "get result num is not 1, maybe something wrong\n";
    return 0;
  }
  const uint64_t rows = LeadingDigits(result[0]["count"]);
  if (rows == 0) std::cerr << "get table record number zero, so return\n";
  return rows;
}

// Polls the job until every row is counted (true) or a batch failed (false).
bool DriveJob(uint64_t need_nums) {
  uint64_t done_nums = 0;
  while (true) {
    g_job->createTaskMsg();
    if (g_job->getTaskMsgState(done_nums)) return false;
    std::this_thread::sleep_for(kDrivePause);
    if (done_nums == need_nums) return true;
  }
}

// Row group, file writer and stream, in that order; true on failure.
bool CloseFile(parquet::ParquetFileWriter &file_writer, arrow::io::FileOutputStream &out_file,
               const std::string &write_file) {
  try {
    rg_writer->Close();
    file_writer.Close();
  } catch (const std::exception &e) {
    std::cerr << "close parquet file " << write_file << " failed, " << e.what() << std::endl;
    return true;
  }
  const arrow::Status status = out_file.Close();
  if (!status.ok()) {
    std::cerr << "close parquet file " << write_file << " failed, " << status.ToString()
              << std::endl;
    return true;
  }
  return false;
}

}  // namespace

bool ParallelWriteParquet(const std::vector<CPGConnPtr> &pg_conns, int64_t row_group_size,
                          int thread_num, int batch_num, const std::string &write_file,
                          const std::string &compression_type,
                          std::shared_ptr<parquet::schema::GroupNode> schema) {
  auto opened = arrow::io::FileOutputStream::Open(write_file, false);
  if (!opened.ok()) {
    std::cerr << "open parquet file " << write_file << " failed, " << opened.status().ToString()
              << std::endl;
    return true;
  }
  std::shared_ptr<arrow::io::FileOutputStream> out_file = *opened;

  // The word is checked only now, so a refused word still leaves the hidden
  // file created and empty.
  parquet::WriterProperties::Builder builder;
  arrow::Compression::type c_type = arrow::Compression::UNCOMPRESSED;
  if (GetCompressionType(compression_type, c_type)) return true;
  std::shared_ptr<parquet::WriterProperties> props = builder.compression(c_type)->build();

  std::shared_ptr<parquet::ParquetFileWriter> file_writer;
  try {
    file_writer = parquet::ParquetFileWriter::Open(out_file, schema, props);
  } catch (const std::exception &e) {
    std::cerr << "open parquet writer on " << write_file << " failed, " << e.what() << std::endl;
    return true;
  }

  const uint64_t need_nums = CountRows(pg_conns[0]);
  if (need_nums == 0) return true;

  mallopt(M_TRIM_THRESHOLD, kHeapTrimThreshold);
  g_job = new TaskJob(row_group_size, static_cast<int64_t>(need_nums), batch_num, file_writer);
  std::vector<std::unique_ptr<WorkJob>> w_jobs;
  for (int i = 0; i < thread_num; ++i) w_jobs.push_back(std::make_unique<WorkJob>(pg_conns[i]));

  bool success = false;
  try {
    rg_writer = file_writer->AppendBufferedRowGroup();
    success = DriveJob(need_nums);
  } catch (const std::exception &e) {
    std::cerr << "open row group of " << write_file << " failed, " << e.what() << std::endl;
  }
  // Each worker finishes the batch it holds; none takes another.
  for (auto &worker : w_jobs) worker.reset();

  // After a failure the job keeps its share of the file writer, so the
  // hidden file gets no footer and cannot pass for a complete export.
  if (!success) return true;
  return CloseFile(*file_writer, *out_file, write_file);
}
