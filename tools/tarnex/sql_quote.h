#ifndef TOOLS_TARNEX_SQL_QUOTE_H_
#define TOOLS_TARNEX_SQL_QUOTE_H_

#include <string>

// `name` as a PostgreSQL quoted identifier: it then names exactly that
// column, schema or table, whatever characters it holds.
std::string QuotePgIdentifier(const std::string &name);

#endif  // TOOLS_TARNEX_SQL_QUOTE_H_
