#include "log_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>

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
  if (!Field(text, pos, "[", "]", stamp) || !HasShape(stamp, "9999-99-99 99:99:99.999999") ||
      !Field(text, pos, "[", "]", out.level) || !Field(text, pos, "[", "]", out.thread) ||
      !Field(text, pos, "[", "] ", place)) {
    return false;
  }
  if (out.level != "INFO" && out.level != "WARN" && out.level != "CRIT") return false;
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

}  // namespace nanolog_test
