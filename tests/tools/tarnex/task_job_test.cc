#include "task_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Range = std::tuple<uint64_t, int32_t>;

// Takes every waiting batch, as the workers would.
std::vector<TaskMsg *> TakeAll(TaskJob &job) {
  std::vector<TaskMsg *> taken;
  while (TaskMsg *msg = job.getTaskMsg()) taken.push_back(msg);
  return taken;
}

std::vector<Range> RangesOf(const std::vector<TaskMsg *> &msgs) {
  std::vector<Range> ranges;
  for (const TaskMsg *msg : msgs) ranges.emplace_back(msg->read_pos_, msg->read_num_);
  return ranges;
}

TEST(TaskJobTest, FirstCallCutsTheRowsIntoBatches) {
  struct Case {
    int64_t rows;
    int32_t batch;
    std::vector<Range> ranges;
  };
  const Case cases[] = {
      {2500, 1000, {{0, 1000}, {1000, 1000}, {2000, 500}}},
      {3000, 1000, {{0, 1000}, {1000, 1000}, {2000, 1000}}},
      {1, 1000, {{0, 1}}},
      {5, 1, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rows);
    TaskJob job(1 << 20, c.rows, c.batch, nullptr);
    job.createTaskMsg();
    std::vector<TaskMsg *> taken = TakeAll(job);
    EXPECT_EQ(RangesOf(taken), c.ranges);
    for (TaskMsg *msg : taken) EXPECT_EQ(msg->state_.load(), M_DISPATCH);
    // Every row is given out: later calls make nothing, also after the
    // records have been counted and freed.
    for (TaskMsg *msg : taken) msg->state_.store(M_DONE);
    uint64_t done = 0;
    EXPECT_FALSE(job.getTaskMsgState(done));
    EXPECT_EQ(done, static_cast<uint64_t>(c.rows));
    job.createTaskMsg();
    EXPECT_EQ(job.getTaskMsg(), nullptr);
  }
}

// 261 rows in batches of 2: 128 records cover rows 0 to 255; the first three
// records freed afterwards, in index order, get the three remaining ranges.
TEST(TaskJobTest, FullPoolRecyclesFreedRecordsInIndexOrder) {
  TaskJob job(1 << 20, 261, 2, nullptr);
  job.createTaskMsg();
  std::vector<TaskMsg *> first = TakeAll(job);
  ASSERT_EQ(first.size(), 128u);
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i]->read_pos_, 2 * i);
    EXPECT_EQ(first[i]->read_num_, 2);
  }

  // A full pool with nothing freed: no new range.
  job.createTaskMsg();
  EXPECT_EQ(job.getTaskMsg(), nullptr);

  // Records 5, 9, 10 and 40 finish; record 7 is still being written.
  for (size_t i : {5u, 9u, 10u, 40u}) first[i]->state_.store(M_DONE);
  first[7]->state_.store(M_DEALING);
  uint64_t done = 0;
  EXPECT_FALSE(job.getTaskMsgState(done));
  EXPECT_EQ(done, 8u);
  job.createTaskMsg();
  std::vector<TaskMsg *> second = TakeAll(job);
  EXPECT_EQ(second, (std::vector<TaskMsg *>{first[5], first[9], first[10]}));
  EXPECT_EQ(RangesOf(second), (std::vector<Range>{{256, 2}, {258, 2}, {260, 1}}));
  EXPECT_EQ(first[40]->state_.load(), M_CLEAR);
  EXPECT_EQ(first[7]->state_.load(), M_DEALING);

  // Every row given out: freed records stay free.
  for (TaskMsg *msg : first) {
    if (msg->state_.load() != M_CLEAR) msg->state_.store(M_DONE);
  }
  EXPECT_FALSE(job.getTaskMsgState(done));
  EXPECT_EQ(done, 261u);
  job.createTaskMsg();
  EXPECT_EQ(job.getTaskMsg(), nullptr);
  EXPECT_EQ(first[0]->state_.load(), M_CLEAR);
}

TEST(TaskJobTest, GetTaskMsgWrapsAroundFromTheSeekPosition) {
  TaskJob job(1 << 20, 4, 1, nullptr);
  EXPECT_EQ(job.getTaskMsg(), nullptr);  // empty pool
  job.createTaskMsg();
  std::vector<TaskMsg *> msgs = TakeAll(job);
  ASSERT_EQ(msgs.size(), 4u);
  // The seek position has run past the end and restarts at record 0.
  msgs[0]->state_.store(M_INIT);
  msgs[2]->state_.store(M_INIT);
  EXPECT_EQ(job.getTaskMsg(), msgs[0]);
  // It then moves by one, not to the record after the one taken: the
  // search starts at record 1 and finds record 2.
  EXPECT_EQ(job.getTaskMsg(), msgs[2]);
  // Now it stands at 2 and the only waiting record lies before it.
  msgs[0]->state_.store(M_INIT);
  EXPECT_EQ(job.getTaskMsg(), msgs[0]);
  EXPECT_EQ(msgs[0]->state_.load(), M_DISPATCH);
  EXPECT_EQ(job.getTaskMsg(), nullptr);
}

TEST(TaskJobTest, FailedBatchStopsTheCollectionAndStaysFailed) {
  TaskJob job(1 << 20, 2500, 1000, nullptr);
  job.createTaskMsg();
  std::vector<TaskMsg *> msgs = TakeAll(job);
  msgs[0]->state_.store(M_DONE);
  msgs[1]->state_.store(M_FAILED);
  msgs[2]->state_.store(M_DONE);
  uint64_t done = 0;
  EXPECT_TRUE(job.getTaskMsgState(done));
  EXPECT_EQ(done, 1000u);
  EXPECT_EQ(msgs[0]->state_.load(), M_CLEAR);
  EXPECT_EQ(msgs[2]->state_.load(), M_DONE);
  EXPECT_TRUE(job.getTaskMsgState(done));
  EXPECT_EQ(done, 1000u);
}

// The driver's and the workers' calls at once, as in an export (without the
// pauses): every range is taken by exactly one worker and counted once.
TEST(TaskJobTest, ConcurrentWorkersTakeEveryRangeExactlyOnce) {
  const int64_t kRows = 100003;
  TaskJob job(1 << 20, kRows, 7, nullptr);
  std::vector<std::vector<Range>> taken(4);
  std::vector<std::thread> workers;
  std::atomic<bool> stop{false};
  for (auto &mine : taken) {
    workers.emplace_back([&job, &mine, &stop] {
      while (!stop.load()) {
        TaskMsg *msg = job.getTaskMsg();
        if (msg == nullptr) {
          std::this_thread::yield();
          continue;
        }
        msg->state_.store(M_DEALING);
        mine.emplace_back(msg->read_pos_, msg->read_num_);
        msg->state_.store(M_DONE);
      }
    });
  }
  uint64_t done = 0;
  while (done != static_cast<uint64_t>(kRows)) {
    job.createTaskMsg();
    ASSERT_FALSE(job.getTaskMsgState(done));
    std::this_thread::yield();
  }
  stop.store(true);
  for (auto &worker : workers) worker.join();

  std::vector<Range> all;
  for (const auto &mine : taken) all.insert(all.end(), mine.begin(), mine.end());
  std::sort(all.begin(), all.end());
  uint64_t next = 0;
  for (const auto &[pos, num] : all) {
    ASSERT_EQ(pos, next);
    next += static_cast<uint64_t>(num);
  }
  EXPECT_EQ(next, static_cast<uint64_t>(kRows));
}

}  // namespace
