#include "log_file_writer.h"

#include <chrono>
#include <utility>

namespace nanolog {

namespace {

// How long the writer sleeps when it finds no new line.
constexpr std::chrono::microseconds kIdlePoll(50);

std::atomic<uint64_t> g_next_id{1};

}  // namespace

LogFileWriter::LogFileWriter(std::string path_prefix, uint64_t roll_bytes)
    : id_(g_next_id.fetch_add(1)), path_prefix_(std::move(path_prefix)), roll_bytes_(roll_bytes) {
  open_file();
  try {
    writer_ = std::thread(&LogFileWriter::run, this);
  } catch (...) {
    if (file_ != nullptr) std::fclose(file_);
    throw;
  }
}

LogFileWriter::~LogFileWriter() {
  stopping_.store(true, std::memory_order_release);
  writer_.join();
  if (file_ != nullptr) std::fclose(file_);
}

LineQueue *LogFileWriter::add_queue() {
  std::lock_guard<std::mutex> guard(queues_mutex_);
  queues_.push_back(std::unique_ptr<LineQueue>(new LineQueue));
  queue_count_.store(queues_.size(), std::memory_order_release);
  return queues_.back().get();
}

void LogFileWriter::open_file() {
  ++file_number_;
  bytes_in_file_ = 0;
  std::string path = path_prefix_ + "." + std::to_string(file_number_) + ".txt";
  // A file that cannot be opened loses its lines; logging never fails a caller.
  file_ = std::fopen(path.c_str(), "w");
}

void LogFileWriter::write(const std::string &text) {
  if (file_ == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), file_);
  std::fflush(file_);
  bytes_in_file_ += text.size();
  if (bytes_in_file_ > roll_bytes_) {
    std::fclose(file_);
    open_file();
  }
}

// Writes the oldest line waiting in any queue, so that the file keeps the
// order in which the lines were made; false when every queue is empty.
bool LogFileWriter::write_oldest(std::vector<LineQueue *> &queues) {
  LineQueue *oldest = nullptr;
  uint64_t oldest_micros = 0;
  for (LineQueue *queue : queues) {
    NanoLogLine *line = queue->front();
    if (line != nullptr && (oldest == nullptr || line->micros_since_epoch() < oldest_micros)) {
      oldest = queue;
      oldest_micros = line->micros_since_epoch();
    }
  }
  if (oldest == nullptr) return false;
  text_.clear();
  oldest->front()->format(text_);
  oldest->pop();
  write(text_);
  return true;
}

void LogFileWriter::run() {
  std::vector<LineQueue *> queues;
  for (;;) {
    // Read the flag before looking at the queues: once it is set nothing more
    // is pushed, so finding them all empty after it means every line is out.
    bool stopping = stopping_.load(std::memory_order_acquire);
    if (queue_count_.load(std::memory_order_acquire) != queues.size()) {
      std::lock_guard<std::mutex> guard(queues_mutex_);
      queues.clear();
      for (const auto &queue : queues_) queues.push_back(queue.get());
    }
    if (write_oldest(queues)) continue;
    if (stopping) return;
    std::this_thread::sleep_for(kIdlePoll);
  }
}

}  // namespace nanolog
