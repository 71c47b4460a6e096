#include "log_file_writer.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

#include "wall_clock.h"

namespace nanolog {

namespace {

// How long the writer sleeps when it finds no new line.
constexpr std::chrono::microseconds kIdlePoll(50);

std::atomic<uint64_t> g_next_id{1};

}  // namespace

LogFileWriter::LogFileWriter(std::string path_prefix, uint64_t roll_bytes)
    : id_(g_next_id.fetch_add(1)), file_(std::move(path_prefix), roll_bytes) {
  writer_ = std::thread(&LogFileWriter::run, this);
}

LogFileWriter::~LogFileWriter() {
  stopping_.store(true, std::memory_order_release);
  writer_.join();
}

LineQueue *LogFileWriter::add_queue() {
  std::lock_guard<std::mutex> guard(queues_mutex_);
  queues_.push_back(std::unique_ptr<LineQueue>(new LineQueue));
  queues_added_.fetch_add(1, std::memory_order_release);
  return queues_.back().get();
}

// Takes the lines waiting in the queues into the batch, oldest first, so that
// the file keeps the order in which the lines were made. The queues are looked
// at once per pass, and a pass takes only lines stamped before its cutoff: a
// line made later may be younger than one pushed meanwhile to a queue that
// looked empty, and waits for the next pass, which sees both. Returns the
// number of lines taken.
size_t LogFileWriter::take_pass(const std::vector<LineQueue *> &queues, uint64_t cutoff) {
  // Lines of equal time go in the order in which their queues were added: a
  // thread that logs after its end uses a new queue for each line.
  std::greater<std::pair<uint64_t, size_t>> later;
  waiting_.clear();
  for (size_t i = 0; i < queues.size(); ++i) {
    queues[i]->prepare();
    if (NanoLogLine *line = queues[i]->front())
      waiting_.emplace_back(line->micros_since_epoch(), i);
  }
  if (waiting_.empty()) return 0;
  std::make_heap(waiting_.begin(), waiting_.end(), later);
  // A clock set back must not hold up lines stamped before it was; those are
  // the lines stamped later than the clock reads now. A line merely made
  // during the look at the queues waits for the next pass.
  if (waiting_.front().first > NowMicros()) cutoff = std::max(cutoff, waiting_.front().first + 1);
  size_t taken = 0;
  while (!waiting_.empty() && waiting_.front().first < cutoff) {
    std::pop_heap(waiting_.begin(), waiting_.end(), later);
    LineQueue *queue = queues[waiting_.back().second];
    file_.append(*queue->front());
    queue->pop();
    ++taken;
    if (NanoLogLine *next = queue->front()) {
      waiting_.back().first = next->micros_since_epoch();
      std::push_heap(waiting_.begin(), waiting_.end(), later);
    } else {
      waiting_.pop_back();
    }
  }
  return taken;
}

// Takes up the queues added since the last look, and drops the queues of
// ended threads that are written out.
void LogFileWriter::refresh(std::vector<LineQueue *> &queues) {
  std::lock_guard<std::mutex> guard(queues_mutex_);
  auto end = std::remove_if(queues_.begin(), queues_.end(),
                            [](const std::unique_ptr<LineQueue> &q) { return q->finished(); });
  queues_.erase(end, queues_.end());
  queues.clear();
  for (const auto &queue : queues_) queues.push_back(queue.get());
}

void LogFileWriter::run() {
  std::vector<LineQueue *> queues;
  uint64_t seen_added = 0;
  for (;;) {
    // Read the flag before looking at the queues: once it is set nothing more
    // is pushed, so finding them all empty after it means every line is out.
    bool stopping = stopping_.load(std::memory_order_acquire);
    // Read the cutoff before the queue list: a line stamped before the cutoff
    // was pushed to a queue added before it, which the list then holds.
    uint64_t cutoff = stopping ? UINT64_MAX : NowMicros();
    uint64_t added = queues_added_.load(std::memory_order_acquire);
    if (added != seen_added) {
      seen_added = added;
      refresh(queues);
    }
    if (take_pass(queues, cutoff) > 0) continue;
    file_.flush();  // nothing more waiting: what was taken goes out now
    if (stopping) return;
    refresh(queues);
    std::this_thread::sleep_for(kIdlePoll);
  }
}

}  // namespace nanolog
