#ifndef ORVEL_TESTS_NANOLOG_LOG_FILES_H_
#define ORVEL_TESTS_NANOLOG_LOG_FILES_H_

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

}  // namespace nanolog_test

#endif  // ORVEL_TESTS_NANOLOG_LOG_FILES_H_
