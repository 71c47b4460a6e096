#ifndef TARNEX_SQL_LITERAL_H_
#define TARNEX_SQL_LITERAL_H_

// Names from the command line and the catalogue reach SQL only as string
// literals built here, each standing for exactly the bytes of its text.

#include <string>

// A PostgreSQL escape string literal (E'...'): backslashes are escapes in it
// whatever standard_conforming_strings says, so doubling them and the quotes
// keeps every byte.
std::string PgStringLiteral(const std::string &text);

// A MySQL string literal for a utf8mb4 connection. Quotes are doubled, which
// every sql_mode reads as one quote; backslashes are doubled, which reads as
// one backslash unless the server runs with NO_BACKSLASH_ESCAPES, where the
// text then matches nothing but still cannot end the literal.
std::string MysqlStringLiteral(const std::string &text);

#endif  // TARNEX_SQL_LITERAL_H_
