/*
 * Builds SQL string literals whose content is exactly the given bytes. Doubling repeats the
 * characters that are special in a literal, and HexDigits spells every byte as two uppercase hex
 * digits.
 */
#include "sql_literal.h"

#include <string_view>

namespace {

// Writes every character of `doubled` in the text twice.
std::string Doubling(const std::string &text, const char *doubled) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    // For example, Doubling("it's", "'") yields "it''s".
    if (std::string_view(doubled).find(c) != std::string_view::npos) out += c;
    out += c;
  }
  return out;
}

std::string HexDigits(const std::string &text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0f];
  }
  return out;
}

}  // namespace

// The text a\b becomes E'a\\b'.
std::string PgStringLiteral(const std::string &text) { return "E'" + Doubling(text, "\\'") + "'"; }

std::string MysqlStringLiteral(const std::string &text) {
  if (text.find('\\') == std::string::npos) return "'" + Doubling(text, "'") + "'";
  // The text a\b has the bytes 61 5C 62, which gives _utf8mb4 X'615C62'.
  return "_utf8mb4 X'" + HexDigits(text) + "'";
}
