#include "log_files.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "NanoLog.hpp"

namespace nanolog_test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nanolog-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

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

}  // namespace nanolog_test
