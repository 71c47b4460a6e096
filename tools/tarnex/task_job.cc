/*
 * Keeps the pool of batch messages that hands out row ranges. createTaskMsg fills the pool up to
 * kMaxTaskMsgs, and once it is full it reuses the CLEAR messages; each message takes the next
 * range starting at assign_pos_. getTaskMsg hands out INIT messages round robin and marks them
 * DISPATCH. getTaskMsgState adds up the DONE messages, marks them CLEAR and reports any FAILED
 * one. All three methods hold m_lock_.
 */
#include "task_job.h"

#include <utility>

TaskJob *g_job = nullptr;
// The current row group writer, which needNewRgWriter replaces once the size limit is passed.
parquet::RowGroupWriter *rg_writer = nullptr;

TaskJob::TaskJob(int64_t row_group_size, int64_t need_read_num, int32_t batch_num,
                 std::shared_ptr<parquet::ParquetFileWriter> file_writer)
    : row_group_size_(row_group_size),
      need_read_num_(need_read_num),
      batch_num_(batch_num),
      file_writer_(std::move(file_writer)) {}

TaskJob::~TaskJob() {
  for (TaskMsg *msg : t_msgs) delete msg;
}

// With need_read_num_ 2500, batch_num_ 1000 and assign_pos_ 2000, the result is 500; at
// assign_pos_ 2500 it is 0.
int32_t TaskJob::NextRangeSize() const {
  if (assign_pos_ + batch_num_ > need_read_num_) {
    // Smaller than batch_num_, so it fits the 32-bit count.
    return static_cast<int32_t>(need_read_num_ - assign_pos_);
  }
  return batch_num_;
}

void TaskJob::AssignRange(TaskMsg &msg, int32_t count) {
  msg.read_pos_ = static_cast<uint64_t>(assign_pos_);
  msg.read_num_ = count;
  msg.state_.store(M_INIT);
  assign_pos_ += count;
}

void TaskJob::createTaskMsg() {
  std::lock_guard<std::mutex> guard(m_lock_);
  const size_t free_slots = kMaxTaskMsgs - t_msgs.size();
  if (free_slots > 0) {
    for (size_t n = 0; n < free_slots; ++n) {
      // last is computed before the range is taken, so the range that reaches need_read_num_ ends
      // the loop; a count of 0 adds no message.
      const bool last = assign_pos_ + batch_num_ > need_read_num_;
      const int32_t count = NextRangeSize();
      if (count > 0) {
        t_msgs.push_back(new TaskMsg);
        AssignRange(*t_msgs.back(), count);
      }
      if (last) break;
    }
    return;
  }
  // When the pool is full, only CLEAR messages get new ranges, in pool order.
  for (TaskMsg *msg : t_msgs) {
    if (msg->state_.load() != M_CLEAR) continue;
    const bool last = assign_pos_ + batch_num_ > need_read_num_;
    const int32_t count = NextRangeSize();
    if (count > 0) AssignRange(*msg, count);
    if (last) break;
  }
}

bool TaskJob::getTaskMsgState(uint64_t &done_num) {
  std::lock_guard<std::mutex> guard(m_lock_);
  for (TaskMsg *msg : t_msgs) {
    const MsgState state = msg->state_.load();
    // The scan stops at the first FAILED message, so DONE messages after it are not counted in
    // that call.
    if (state == M_FAILED) return true;
    if (state == M_DONE) {
      done_num += static_cast<uint64_t>(msg->read_num_);
      msg->state_.store(M_CLEAR);
    }
  }
  return false;
}

TaskMsg *TaskJob::getTaskMsg() {
  std::lock_guard<std::mutex> guard(m_lock_);
  const int32_t size = static_cast<int32_t>(t_msgs.size());
  // seek_pos_ grows by one for each message handed out, not to the index found. With size 4 and
  // seek_pos_ 1, an INIT message at index 3 is returned and seek_pos_ becomes 2.
  if (seek_pos_ >= size) seek_pos_ = 0;
  for (int32_t n = 0; n < size; ++n) {
    TaskMsg *msg = t_msgs[(seek_pos_ + n) % size];
    if (msg->state_.load() == M_INIT) {
      msg->state_.store(M_DISPATCH);
      ++seek_pos_;
      return msg;
    }
  }
  return nullptr;
}

// It takes no lock of its own, because writeData calls it while holding r_lock_.
void TaskJob::updateEstimatedBytes(int64_t bytes_len) { estimated_bytes_ += bytes_len; }
