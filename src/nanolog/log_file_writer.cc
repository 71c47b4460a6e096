#include "log_file_writer.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "wall_clock.h"

namespace nanolog {

namespace {

// How long the writer sleeps when it finds no new line.
constexpr std::chrono::microseconds kIdlePoll(50);

std::atomic<uint64_t> g_next_id{1};

}  // namespace

LogFileWriter::LogFileWriter(std::string path_prefix, uint64_t roll_bytes)
    : id_(g_next_id.fetch_add(1)), file_(new LogFile(std::move(path_prefix), roll_bytes)) {
  writer_ = std::thread(&LogFileWriter::run, this);
}

LogFileWriter::~LogFileWriter() {
  if (writer_.joinable()) stop();
}

std::unique_ptr<LogFile> LogFileWriter::stop() {
  stopping_.store(true, std::memory_order_release);
  writer_.join();
  return std::move(file_);
}

LineQueue *LogFileWriter::add_queue() {
  std::lock_guard<std::mutex> guard(queues_mutex_);
  queues_.push_back(std::unique_ptr<LineQueue>(new LineQueue));
  queues_added_.fetch_add(1, std::memory_order_release);
  return queues_.back().get();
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
    // Read the cutoff before the queue list: a line pushed before any line
    // that the pass may take was made is then in a queue that the list holds.
    uint64_t cutoff = stopping ? UINT64_MAX : NowMicros();
    uint64_t added = queues_added_.load(std::memory_order_acquire);
    if (added != seen_added) {
      seen_added = added;
      refresh(queues);
    }
    size_t taken = 0;
    pass_.start(queues, cutoff);
    for (; const NanoLogLine *line = pass_.next(); ++taken) file_->append(*line);
    if (taken > 0) continue;
    file_->flush();  // nothing more waiting: what was taken goes out now
    if (stopping) return;
    refresh(queues);
    std::this_thread::sleep_for(kIdlePoll);
  }
}

}  // namespace nanolog
