#ifndef TOOLS_TARNEX_WORK_JOB_H_
#define TOOLS_TARNEX_WORK_JOB_H_

// One worker thread of the export with its own compute-node connection: it
// takes waiting batches from g_job, fetches each with one statement and has
// the job write the rows.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "discovery.h"

class WorkJob {
 public:
  // Starts the thread at once: g_job and the column map must be ready.
  explicit WorkJob(CPGConnPtr pg_conn);
  // Stops the thread at the start of its next pass and waits for it; a batch
  // in hand is finished first.
  virtual ~WorkJob();
  WorkJob(const WorkJob &) = delete;
  WorkJob &operator=(const WorkJob &) = delete;

  void work();

 private:
  std::thread wrk_thread_;
  std::atomic<bool> is_stop_{false};
  CPGConnPtr pg_conn_;
};

// The statement of one batch: the columns of g_columns in its order from
// g_schema.g_table, every name quoted, with "limit offset, count".
std::string BatchStatement(uint64_t read_pos, int32_t read_num);

#endif  // TOOLS_TARNEX_WORK_JOB_H_
