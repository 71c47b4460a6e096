#include "work_job.h"

#include <chrono>
#include <iostream>
#include <utility>

#include "cli.h"
#include "schema_mapping.h"
#include "sql_quote.h"
#include "task_job.h"

namespace {

constexpr std::chrono::milliseconds kIdlePause(500);

// Column list of every batch; g_columns does not change once workers run.
std::string ColumnList() {
  std::string list;
  for (const auto &column : g_columns) {
    if (!list.empty()) list += ",";
    list += QuotePgIdentifier(column.first);
  }
  return list;
}

}  // namespace

std::string BatchStatement(uint64_t read_pos, int32_t read_num) {
  return "select " + ColumnList() + " from " + QuotePgIdentifier(g_schema) + "." +
         QuotePgIdentifier(g_table) + " limit " + std::to_string(read_pos) + ", " +
         std::to_string(read_num);
}

WorkJob::WorkJob(CPGConnPtr pg_conn) : pg_conn_(std::move(pg_conn)) {
  wrk_thread_ = std::thread(&WorkJob::work, this);
}

WorkJob::~WorkJob() {
  is_stop_.store(true);
  if (wrk_thread_.joinable()) wrk_thread_.join();
  pg_conn_.reset();
}

void WorkJob::work() {
  while (!is_stop_.load()) {
    TaskMsg *msg = g_job->getTaskMsg();
    if (msg == nullptr) {
      std::this_thread::sleep_for(kIdlePause);
      continue;
    }
    msg->state_.store(M_DEALING);
    const int32_t read_num = msg->read_num_;
    orvel::CPgResult result;
    if (PgSqlStmt(pg_conn_, BatchStatement(msg->read_pos_, read_num), &result)) {
      msg->state_.store(M_FAILED);
      return;
    }
    const uint32_t rows = result.GetNumRows();
    if (rows != static_cast<uint32_t>(read_num)) {
      std::cerr << "read record num: " << rows << " is not match require num: " << read_num
                << std::endl;
      msg->state_.store(M_FAILED);
      return;
    }
    // A value that cannot be converted, or a failure of the Parquet library,
    // fails the batch like a short result: the run then ends without a file.
    if (g_job->writeData(result, read_num)) {
      msg->state_.store(M_FAILED);
      return;
    }
    msg->state_.store(M_DONE);
  }
}
