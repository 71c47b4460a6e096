#ifndef TARNEX_SQL_LITERAL_H_
#define TARNEX_SQL_LITERAL_H_

// Names from the command line and the catalogue reach SQL only as string
// literals built here, each standing for exactly the bytes of its text.

#include <string>

// A PostgreSQL escape string literal (E'...'): backslashes are escapes in it
// whatever standard_conforming_strings says, so doubling them and the quotes
// keeps every byte.
std::string PgStringLiteral(const std::string &text);

// A MySQL string literal for a utf8mb4 connection that reads the same with
// and without NO_BACKSLASH_ESCAPES: doubled quotes mean one quote in every
// sql_mode, and a text with a backslash, which the two modes read apart, is
// written as a utf8mb4 hex literal instead.
std::string MysqlStringLiteral(const std::string &text);

#endif  // TARNEX_SQL_LITERAL_H_
