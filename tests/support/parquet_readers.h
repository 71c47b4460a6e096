#ifndef ORVEL_TESTS_SUPPORT_PARQUET_READERS_H_
#define ORVEL_TESTS_SUPPORT_PARQUET_READERS_H_

// Reads a Parquet file back with the independent npm readers through
// tests/fixtures/parquet-read.mjs and returns its JSON: one member per reader
// ("duckdb", "parquet-wasm", "hyparquet") holding "rows" and the reader's view of
// the schema and metadata, or "error". The normalised value forms are described
// in the script. DuckDB also counts the rows it finds under each of `where`'s
// conditions (its "where" member), skipping row groups by their statistics as a
// filtering query does.

#include <rapidjson/document.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvel_test {

inline std::string ShellQuote(const std::string &text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

inline rapidjson::Document ReadParquet(const std::string &path,
                                       const std::vector<std::string> &readers = {},
                                       const std::vector<std::string> &where = {}) {
  const char *source_dir = std::getenv("ORVEL_SOURCE_DIR");
  if (source_dir == nullptr) throw std::runtime_error("ORVEL_SOURCE_DIR is not set");
  std::string command = "node " +
                        ShellQuote(std::string(source_dir) + "/tests/fixtures/parquet-read.mjs") +
                        " " + ShellQuote(path);
  for (const auto &reader : readers) command += " " + ShellQuote(reader);
  for (const auto &condition : where) command += " --where " + ShellQuote(condition);
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string output;
  std::array<char, 65536> chunk;
  size_t n;
  while ((n = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) output.append(chunk.data(), n);
  int status = pclose(pipe);
  if (status != 0)
    throw std::runtime_error("reader script failed (" + std::to_string(status) + ")");
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseFullPrecisionFlag>(output.c_str(), output.size());
  if (doc.HasParseError() || !doc.IsObject()) {
    throw std::runtime_error("reader script printed no JSON object: " + output.substr(0, 200));
  }
  return doc;
}

}  // namespace orvel_test

#endif  // ORVEL_TESTS_SUPPORT_PARQUET_READERS_H_
