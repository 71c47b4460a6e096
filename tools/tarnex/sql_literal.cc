#include "sql_literal.h"

namespace {

std::string DoubleQuotesAndBackslashes(const std::string &text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\\' || c == '\'') out += c;
    out += c;
  }
  return out;
}

}  // namespace

std::string PgStringLiteral(const std::string &text) {
  return "E'" + DoubleQuotesAndBackslashes(text) + "'";
}

std::string MysqlStringLiteral(const std::string &text) {
  return "'" + DoubleQuotesAndBackslashes(text) + "'";
}
