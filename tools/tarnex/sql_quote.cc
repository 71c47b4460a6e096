/*
 * Wraps the name in double quotes and doubles each inner one, so a"b gives "a""b".
 */
#include "sql_quote.h"

std::string QuotePgIdentifier(const std::string &name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}
