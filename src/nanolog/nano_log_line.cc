/*
 * Builds a log line in two steps. The constructor stamps the wall-clock time in microseconds, the
 * calling thread's id and the source position. Each operator<< then appends one value as a tag
 * byte followed by its raw bytes, into a buffer that starts inline and moves to the heap once it
 * outgrows it. format() later turns the line into "[date
 * time.micros][LEVEL][thread][file:function:line] values" and a newline. It walks the buffer tag
 * by tag, reading the same layouts the appenders wrote: one byte for a char, eight for an integer,
 * and a four-byte length plus the bytes for text.
 */
#include <pthread.h>

#include <charconv>
#include <cstring>
#include <ctime>

#include "NanoLog.hpp"
#include "wall_clock.h"

namespace nanolog {

namespace {

// The byte that precedes each value's payload in the buffer; format() reads the payload's layout
// from it.
enum Tag : char { kChar = 'c', kSigned = 'i', kUnsigned = 'u', kText = 's' };

const char *LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::INFO:
      return "INFO";
    case LogLevel::WARN:
      return "WARN";
    case LogLevel::CRIT:
      return "CRIT";
  }
  // A level outside the three named ones prints as XXXX.
  return "XXXX";
}

template <typename T>
T Load(const char *&cursor) {
  T value;
  std::memcpy(&value, cursor, sizeof value);
  cursor += sizeof value;
  return value;
}

template <typename Int>
void AppendNumber(std::string &out, Int value) {
  // 24 chars hold any 64-bit integer in decimal, which needs at most 20 characters with its sign.
  char digits[24];
  char *end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, static_cast<size_t>(end - digits));
}

// "[%Y-%m-%d %T." of a second, kept while the lines stay in the same second:
// breaking a time down is the dearest part of a line.
class SecondStamp {
 public:
  void append(std::string &out, time_t seconds) {
    // length_ == 0 forces the first format even for second 0, and makes a failed strftime (which
    // returns 0) be retried on the next line.
    if (seconds != seconds_ || length_ == 0) {
      tm utc;
      gmtime_r(&seconds, &utc);
      length_ = std::strftime(text_, sizeof text_, "[%Y-%m-%d %T.", &utc);
      seconds_ = seconds;
    }
    out.append(text_, length_);
  }

 private:
  time_t seconds_ = 0;
  size_t length_ = 0;
  char text_[64];
};

}  // namespace

NanoLogLine::NanoLogLine(LogLevel level, const char *file, const char *function, uint32_t line)
    : micros_since_epoch_(NowMicros()),
      thread_id_(static_cast<uint64_t>(pthread_self())),
      file_(file),
      function_(function),
      line_(line),
      level_(level) {}

// Takes over the heap block if there is one, else copies only the used inline bytes. The source is
// left empty with inline capacity, so it can still be appended to or destroyed.
NanoLogLine::NanoLogLine(NanoLogLine &&other) noexcept
    : micros_since_epoch_(other.micros_since_epoch_),
      thread_id_(other.thread_id_),
      file_(other.file_),
      function_(other.function_),
      line_(other.line_),
      level_(other.level_),
      used_(other.used_),
      capacity_(other.capacity_),
      heap_(std::move(other.heap_)) {
  if (!heap_) std::memcpy(inline_, other.inline_, used_);
  other.used_ = 0;
  other.capacity_ = kInlineBytes;
}

char *NanoLogLine::reserve(size_t bytes) {
  // Returns where `bytes` new bytes go, doubling the capacity until they fit and copying from
  // whichever storage is in use. For example, capacity 256 and used 250 with 9 bytes asked grows
  // to 512. The pointer is only good until the next reserve.
  size_t needed = used_ + bytes;
  if (needed > capacity_) {
    size_t grown = capacity_ * 2;
    while (grown < needed) grown *= 2;
    std::unique_ptr<char[]> bigger(new char[grown]);
    std::memcpy(bigger.get(), heap_ ? heap_.get() : inline_, used_);
    heap_ = std::move(bigger);
    capacity_ = static_cast<uint32_t>(grown);
  }
  char *at = (heap_ ? heap_.get() : inline_) + used_;
  used_ = static_cast<uint32_t>(needed);
  return at;
}

NanoLogLine &NanoLogLine::operator<<(char value) {
  char *at = reserve(2);
  at[0] = kChar;
  at[1] = value;
  return *this;
}

NanoLogLine &NanoLogLine::append_signed(int64_t value) {
  char *at = reserve(1 + sizeof value);
  at[0] = kSigned;
  std::memcpy(at + 1, &value, sizeof value);
  return *this;
}

NanoLogLine &NanoLogLine::append_unsigned(uint64_t value) {
  char *at = reserve(1 + sizeof value);
  at[0] = kUnsigned;
  std::memcpy(at + 1, &value, sizeof value);
  return *this;
}

NanoLogLine &NanoLogLine::append_text(const char *text, size_t length) {
  // A single value beyond 4 GiB is cut rather than wrapping the length field.
  uint32_t stored = length > UINT32_MAX - 64 ? UINT32_MAX - 64 : static_cast<uint32_t>(length);
  char *at = reserve(1 + sizeof stored + stored);
  at[0] = kText;
  std::memcpy(at + 1, &stored, sizeof stored);
  std::memcpy(at + 1 + sizeof stored, text, stored);
  return *this;
}

NanoLogLine &NanoLogLine::operator<<(const char *text) {
  // A null pointer logs as the text (null).
  return text ? append_text(text, std::strlen(text)) : append_text("(null)", 6);
}

NanoLogLine &NanoLogLine::operator<<(const std::string &text) {
  return append_text(text.data(), text.size());
}

void NanoLogLine::format(std::string &out) const {
  // One stamp per formatting thread, so it needs no lock; it saves work when consecutive lines
  // fall in the same second.
  thread_local SecondStamp stamp;
  stamp.append(out, static_cast<time_t>(micros_since_epoch_ / 1000000u));
  char micros[6];
  // Six zero-padded digits filled from the right: 5000042 microseconds gives second 5 and 000042.
  for (uint32_t rest = static_cast<uint32_t>(micros_since_epoch_ % 1000000u), i = 6; i-- > 0;
       rest /= 10) {
    micros[i] = static_cast<char>('0' + rest % 10);
  }
  out.append(micros, sizeof micros);
  out += "][";
  out += LevelName(level_);
  out += "][";
  AppendNumber(out, thread_id_);
  out += "][";
  out += file_;
  out += ':';
  out += function_;
  out += ':';
  AppendNumber(out, line_);
  out += "] ";

  const char *cursor = heap_ ? heap_.get() : inline_;
  const char *end = cursor + used_;
  while (cursor < end) {
    char tag = *cursor++;
    switch (tag) {
      case kChar:
        out += *cursor++;
        break;
      case kSigned:
        AppendNumber(out, Load<int64_t>(cursor));
        break;
      case kUnsigned:
        AppendNumber(out, Load<uint64_t>(cursor));
        break;
      case kText: {
        uint32_t length = Load<uint32_t>(cursor);
        out.append(cursor, length);
        cursor += length;
        break;
      }
    }
  }
  out += '\n';
}

}  // namespace nanolog
