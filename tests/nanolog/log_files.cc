/*
 * Reads back what a log wrote so tests can check it. NumberedFiles finds the rolled files,
 * ReadFile and SplitLines turn each into lines, and ParseLine splits a line into its fields.
 * ReadLog joins these, checks each file's roll size and counts the log's loss notices apart from
 * ordinary values. FinishCurrentLog closes the log under test by opening another in a scratch
 * directory. StderrCapture points descriptor 2 at a pipe while it lives, and Read, WaitFor and
 * Text drain that pipe into one growing string.
 */
#include "log_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "NanoLog.hpp"

namespace nanolog_test {

void FinishCurrentLog() {
  // The replacement log stays open until the next one; its directory lives
  // as long as the test program.
  static TempDir scratch;
  nanolog::initialize(nanolog::GuaranteedLogger(), scratch.path(), "/scratch", 1);
}

std::vector<std::string> NumberedFiles(const std::string &prefix) {
  std::vector<std::string> files;
  // Stops at the first gap: with files 1, 2 and 4 present, only 1 and 2 are returned.
  for (int n = 1;; ++n) {
    std::string path = prefix + "." + std::to_string(n) + ".txt";
    if (!std::filesystem::exists(path)) return files;
    files.push_back(path);
  }
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<torn>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

namespace {

// Whether `text` has a digit wherever `shape` has a '9' and the same
// character elsewhere.
bool HasShape(const std::string &text, const std::string &shape) {
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    // For example, shape "99:99" accepts "12:05" but not "12-05" or "1a:05".
    bool ok = shape[i] == '9' ? text[i] >= '0' && text[i] <= '9' : text[i] == shape[i];
    if (!ok) return false;
  }
  return true;
}

bool AllDigits(const std::string &text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Takes the text between `open` at `pos` and the next `close`, moving `pos`
// past `close`.
bool Field(const std::string &text, size_t &pos, const std::string &open, const std::string &close,
           std::string &out) {
  if (text.compare(pos, open.size(), open) != 0) return false;
  size_t end = text.find(close, pos + open.size());
  if (end == std::string::npos) return false;
  // On "[INFO][7]" with pos 0, open "[" and close "]", out becomes "INFO" and pos becomes 6, the
  // start of the next field.
  out = text.substr(pos + open.size(), end - pos - open.size());
  pos = end + close.size();
  return true;
}

}  // namespace

bool ParseLine(const std::string &text, LogLine &out) {
  std::string stamp;
  std::string level;
  std::string place;
  size_t pos = 0;
  // The last field closes on "] ", so values may hold brackets of their own. The stamp's fixed
  // shape keeps the substr offsets below in range.
  if (!Field(text, pos, "[", "]", stamp) || !HasShape(stamp, "9999-99-99 99:99:99.999999") ||
      !Field(text, pos, "[", "]", out.level) || !Field(text, pos, "[", "]", out.thread) ||
      !Field(text, pos, "[", "] ", place)) {
    return false;
  }
  if (out.level != "INFO" && out.level != "WARN" && out.level != "CRIT") return false;
  // Colons are searched from the right, so a file name with colons stays whole: "a:b.cc:Run:12"
  // gives file "a:b.cc", function "Run" and line "12".
  size_t line_colon = place.rfind(':');
  if (line_colon == std::string::npos || line_colon == 0) return false;
  size_t function_colon = place.rfind(':', line_colon - 1);
  if (function_colon == std::string::npos) return false;
  out.date = stamp.substr(0, 10);
  out.time = stamp.substr(11, 8);
  out.micros = stamp.substr(20, 6);
  out.file = place.substr(0, function_colon);
  out.function = place.substr(function_colon + 1, line_colon - function_colon - 1);
  out.line = place.substr(line_colon + 1);
  out.values = text.substr(pos);
  return AllDigits(out.thread) && AllDigits(out.line) && !out.file.empty() && !out.function.empty();
}

LogContents ReadLog(const std::string &prefix, uint64_t roll_bytes) {
  LogContents contents;
  std::vector<std::string> files = NumberedFiles(prefix);
  for (size_t f = 0; f < files.size(); ++f) {
    std::string text = ReadFile(files[f]);
    if (f + 1 < files.size()) {
      // For a file ending "...A\nB\n", searching from size-2 skips B's own newline and finds A's,
      // so without_last drops only B. The file must pass roll_bytes only with its last line.
      std::string without_last = text.substr(0, text.rfind('\n', text.size() - 2) + 1);
      EXPECT_GT(text.size(), roll_bytes) << files[f];
      EXPECT_LE(without_last.size(), roll_bytes) << files[f];
    }
    for (const std::string &line : SplitLines(text)) {
      LogLine m;
      EXPECT_TRUE(ParseLine(line, m)) << line;
      unsigned long long lost = 0;
      int consumed = 0;
      // sscanf returns 1 once the number is read, even if the text after it differs; consumed is
      // set only when the whole notice text matched.
      if (m.file == "nanolog" &&
          std::sscanf(m.values.c_str(), "%llu log lines were lost: %n", &lost, &consumed) == 1 &&
          consumed > 0) {
        contents.lost += lost;
        ++contents.notices;
      } else {
        contents.values.push_back(m.values);
      }
    }
  }
  return contents;
}

StderrCapture::StderrCapture() {
  // Flushing first sends text buffered before the redirect to the real standard error, not to the
  // pipe.
  std::fflush(stderr);
  if (pipe2(pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  saved_ = dup(2);
  dup2(pipe_[1], 2);
}

StderrCapture::~StderrCapture() {
  std::fflush(stderr);
  // Descriptor 2 is restored and both write ends are closed before the last Read, so that Read
  // meets end of file and the replay below reaches the original standard error.
  dup2(saved_, 2);
  close(saved_);
  close(pipe_[1]);
  Read(0);
  close(pipe_[0]);
  std::fwrite(text_.data(), 1, text_.size(), stderr);
}

void StderrCapture::Read(int timeout_ms) {
  pollfd readable = {pipe_[0], POLLIN, 0};
  while (poll(&readable, 1, timeout_ms) > 0 && (readable.revents & POLLIN) != 0) {
    char buffer[4096];
    ssize_t n = read(pipe_[0], buffer, sizeof buffer);
    if (n <= 0) return;
    text_.append(buffer, static_cast<size_t>(n));
    // After the first chunk, later polls do not wait, so Read returns as soon as the pipe is
    // empty.
    timeout_ms = 0;
  }
}

bool StderrCapture::WaitFor(const std::string &text) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (text_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Reading in steps of 100 ms checks the deadline at least that often.
    Read(100);
  }
  return true;
}

const std::string &StderrCapture::Text() {
  Read(0);
  return text_;
}

}  // namespace nanolog_test
