#ifndef TOOLS_TARNEX_TASK_JOB_H_
#define TOOLS_TARNEX_TASK_JOB_H_

// The one export job of a run: a pool of at most 128 batches that hands row
// ranges from the driver to the workers (task_job.cc), and the serialised
// writing of fetched batches into buffered row groups (row_group_write.cc).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "column_plan.h"

namespace orvel {
class CPgResult;
}
namespace parquet {
class ParquetFileWriter;
class RowGroupWriter;
}  // namespace parquet

enum MsgState : uint32_t {
  M_INIT = 0,      // a range is assigned; waits for a worker
  M_DISPATCH = 1,  // handed to a worker
  M_DEALING = 2,   // the worker fetches and writes its rows
  M_DONE = 3,      // all its rows are in the file
  M_FAILED = 4,    // fetching or writing failed; final
  M_CLEAR = 5,     // counted by the driver; free for a new range
};

// One batch. Its range is written under the pool lock before the record can
// be seen in M_INIT, and read by a worker only after getTaskMsg gave it out.
struct TaskMsg {
  uint64_t read_pos_ = 0;
  int32_t read_num_ = 0;
  std::atomic<MsgState> state_{M_INIT};
};

class TaskJob {
 public:
  static constexpr size_t kMaxTaskMsgs = 128;

  TaskJob(int64_t row_group_size, int64_t need_read_num, int32_t batch_num,
          std::shared_ptr<parquet::ParquetFileWriter> file_writer);
  // Runs only once no worker can reach the job any more.
  virtual ~TaskJob();
  TaskJob(const TaskJob &) = delete;
  TaskJob &operator=(const TaskJob &) = delete;

  // Driver: gives new or freed records the next ranges.
  void createTaskMsg();
  // Driver: adds the rows of done batches to done_num and frees them; true
  // as soon as a failed batch is met.
  bool getTaskMsgState(uint64_t &done_num);
  // Worker: a record now in M_DISPATCH, or null when no batch waits.
  TaskMsg *getTaskMsg();

  // Worker: appends the nrow rows of result to the current row group under
  // the write lock. True when a value cannot be converted or the Parquet
  // library fails; the message is then on standard error.
  bool writeData(orvel::CPgResult &result, int32_t nrow);
  // Under the write lock only: closes the current row group and opens the
  // next when the bytes it holds pass row_group_size_.
  void needNewRgWriter();
  void updateEstimatedBytes(int64_t bytes_len);

 private:
  // Row count of the next range at assign_pos_; 0 once every row is given out.
  int32_t NextRangeSize() const;
  // Under m_lock_: gives `msg` the `count` rows at assign_pos_ and hands it to
  // the workers.
  void AssignRange(TaskMsg &msg, int32_t count);

  std::vector<TaskMsg *> t_msgs;
  std::mutex m_lock_;
  int64_t row_group_size_;
  std::mutex r_lock_;
  int64_t estimated_bytes_ = 0;
  int64_t need_read_num_;
  int32_t batch_num_;
  std::shared_ptr<parquet::ParquetFileWriter> file_writer_;
  int64_t assign_pos_ = 0;
  int32_t seek_pos_ = 0;
  // Made by the first batch's writing, under r_lock_.
  std::vector<ColumnPlan> plan_;
};

// The run's job, set by the export driver before any worker starts.
extern TaskJob *g_job;
// The current buffered row group; replaced only under the job's write lock.
extern parquet::RowGroupWriter *rg_writer;

#endif  // TOOLS_TARNEX_TASK_JOB_H_
