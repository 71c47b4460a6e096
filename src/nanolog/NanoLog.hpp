#ifndef ORVEL_NANOLOG_NANOLOG_HPP_
#define ORVEL_NANOLOG_NANOLOG_HPP_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

// Asynchronous file log, one per process. A logging statement only records its
// values into a line object and queues it; a writer thread formats the line
// and writes it. The sources are built both in the default and in the older
// std::string layout, so nothing here may depend on a prebuilt copy.
namespace nanolog {

enum class LogLevel : uint8_t { INFO, WARN, CRIT };

// One log line as recorded by the calling thread: time, thread, source place
// and the values, each stored with a type tag; formatting is left to the
// writer thread.
class NanoLogLine {
 public:
  // `file` and `function` must outlive the line (string literals, __func__).
  NanoLogLine(LogLevel level, const char *file, const char *function, uint32_t line);
  NanoLogLine(NanoLogLine &&other) noexcept;
  NanoLogLine &operator=(NanoLogLine &&) = delete;
  NanoLogLine(const NanoLogLine &) = delete;
  NanoLogLine &operator=(const NanoLogLine &) = delete;
  ~NanoLogLine() = default;

  NanoLogLine &operator<<(char value);
  NanoLogLine &operator<<(const char *text);
  NanoLogLine &operator<<(const std::string &text);
  template <typename Int,
            typename std::enable_if<std::is_integral<Int>::value && !std::is_same<Int, char>::value,
                                    int>::type = 0>
  NanoLogLine &operator<<(Int value) {
    if (std::is_signed<Int>::value) {
      return append_signed(static_cast<int64_t>(value));
    }
    return append_unsigned(static_cast<uint64_t>(value));
  }

  // Appends the whole formatted line, newline included, to `out`.
  void format(std::string &out) const;

  uint64_t micros_since_epoch() const { return micros_since_epoch_; }

 private:
  NanoLogLine &append_signed(int64_t value);
  NanoLogLine &append_unsigned(uint64_t value);
  NanoLogLine &append_text(const char *text, size_t length);
  char *reserve(size_t bytes);

  // Sized so that a line object and its queue slot's flag fill 256 bytes.
  static constexpr size_t kInlineBytes = 192;

  uint64_t micros_since_epoch_;
  uint64_t thread_id_;
  const char *file_;
  const char *function_;
  uint32_t line_;
  LogLevel level_;
  uint32_t used_ = 0;
  uint32_t capacity_ = kInlineBytes;
  std::unique_ptr<char[]> heap_;
  char inline_[kInlineBytes];
};

// Chooses the mode in which no line is ever dropped.
struct GuaranteedLogger {};

// Opens (or replaces) the process-wide log. Files are named
// log_directory + log_file_name + "." + number + ".txt", numbered from 1; the
// next number is opened once a file holds more than log_file_roll_size_mb MiB
// (at least 1). A replaced log writes out its queued lines and closes its file
// before this returns. The directory is not created. Lines that cannot be
// written (the file could not be opened, the disk is full) are lost: standard
// error says so, the file is tried again with the next lines, and the first
// line written again tells how many were lost.
void initialize(GuaranteedLogger, const std::string &log_directory,
                const std::string &log_file_name, uint32_t log_file_roll_size_mb);

// Whether a line of `level` is written: at or above the process level, INFO.
bool is_logged(LogLevel level);

// Hands a recorded line to the current log; dropped while no log has been
// opened yet. At the process's exit the log writes out its queued lines and
// stops its writer thread; a line logged after that (by a destructor of a
// static object made before the log's, an atexit handler or a thread that
// runs on) is written into the log's file by the calling thread, until the
// library's finalisers run at the very end of the exit.
struct NanoLog {
  bool operator==(NanoLogLine &line);
  bool operator==(NanoLogLine &&line) { return *this == line; }
};

}  // namespace nanolog

#define NANO_LOG(LEVEL) \
  nanolog::NanoLog() == nanolog::NanoLogLine(LEVEL, __FILE__, __func__, __LINE__)
#define LOG_INFO nanolog::is_logged(nanolog::LogLevel::INFO) && NANO_LOG(nanolog::LogLevel::INFO)
#define LOG_WARN nanolog::is_logged(nanolog::LogLevel::WARN) && NANO_LOG(nanolog::LogLevel::WARN)
#define LOG_CRIT nanolog::is_logged(nanolog::LogLevel::CRIT) && NANO_LOG(nanolog::LogLevel::CRIT)

#endif  // ORVEL_NANOLOG_NANOLOG_HPP_
