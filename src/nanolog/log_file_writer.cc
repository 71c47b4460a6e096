#include "log_file_writer.h"

#include <chrono>
#include <utility>

namespace nanolog {

namespace {

// How long the writer sleeps when it finds no new line.
constexpr std::chrono::microseconds kIdlePoll(50);

}  // namespace

LogFileWriter::LogFileWriter(std::string path_prefix, uint64_t roll_bytes)
    : path_prefix_(std::move(path_prefix)), roll_bytes_(roll_bytes) {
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

void LogFileWriter::run() {
  std::string text;
  for (;;) {
    // Read the flag before looking at the queue: once it is set nothing more
    // is pushed, so an empty queue after it means every line is written.
    bool stopping = stopping_.load(std::memory_order_acquire);
    if (NanoLogLine *line = queue_.try_pop()) {
      text.clear();
      line->format(text);
      write(text);
    } else if (stopping) {
      return;
    } else {
      std::this_thread::sleep_for(kIdlePoll);
    }
  }
}

}  // namespace nanolog
