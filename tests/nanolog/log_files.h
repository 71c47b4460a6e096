#ifndef ORVEL_TESTS_NANOLOG_LOG_FILES_H_
#define ORVEL_TESTS_NANOLOG_LOG_FILES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace nanolog_test {

using orvel_test::TempDir;

// Lets the current log write out everything queued and close its file, by
// replacing it with a log in a directory of its own.
void FinishCurrentLog();

// The log files `prefix` + "." + n + ".txt" for n = 1, 2, ... up to the first
// missing number.
std::vector<std::string> NumberedFiles(const std::string &prefix);

std::string ReadFile(const std::string &path);

// The lines of `text`, each without its newline; a last line without newline
// is returned with a trailing "<torn>" so that it never matches a format.
std::vector<std::string> SplitLines(const std::string &text);

// The fields of one line in the log's format:
// "[%Y-%m-%d %T.uuuuuu][LEVEL][thread][file:function:line] values".
struct LogLine {
  std::string date;    // %Y-%m-%d
  std::string time;    // %T
  std::string micros;  // six digits
  std::string level;
  std::string thread;
  std::string file;
  std::string function;
  std::string line;
  std::string values;
};

// False when `text` does not have exactly that shape.
bool ParseLine(const std::string &text, LogLine &out);

// What the numbered files of a log hold, read in order: the values of its
// lines, and the lines lost as the log's notices report them.
struct LogContents {
  std::vector<std::string> values;
  uint64_t lost = 0;
  int notices = 0;
};

// Reads the files `prefix` + ".n.txt", expecting every line whole and in the
// log's format, and each file but the last closed by the line that took it
// past `roll_bytes`.
LogContents ReadLog(const std::string &prefix, uint64_t roll_bytes);

// Sends standard error into a pipe while it lives, so that a test can wait
// for what the log reports there.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();  // gives standard error back, with what was captured
  StderrCapture(const StderrCapture &) = delete;
  StderrCapture &operator=(const StderrCapture &) = delete;

  // Waits until `text` has been written, for a minute at most; false if not.
  bool WaitFor(const std::string &text);
  // Everything written so far.
  const std::string &Text();

 private:
  // Takes in what is in the pipe, waiting up to `timeout_ms` for something.
  void Read(int timeout_ms);

  int saved_ = -1;
  int pipe_[2] = {-1, -1};
  std::string text_;
};

}  // namespace nanolog_test

#endif  // ORVEL_TESTS_NANOLOG_LOG_FILES_H_
