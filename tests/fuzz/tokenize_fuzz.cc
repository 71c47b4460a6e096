// Splits fuzzer-chosen texts at fuzzer-chosen separators and checks what the
// pieces must satisfy whatever the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  // First byte: separator length (0..7); then the separator, then the text.
  size_t sep_len = data[0] % 8;
  if (size < 1 + sep_len) return 0;
  std::string sep(reinterpret_cast<const char *>(data + 1), sep_len);
  std::string text(reinterpret_cast<const char *>(data + 1 + sep_len), size - 1 - sep_len);
  if (sep.find('\0') != std::string::npos) return 0;

  std::vector<std::string> pieces = orvel::Tokenize(text, sep.c_str());
  for (const std::string &piece : pieces) {
    if (piece.size() > text.size()) std::abort();
    if (text.find(piece) == std::string::npos) std::abort();
    if (sep.size() <= 1 && piece.empty() && !text.empty()) std::abort();
  }
  if (text.empty() && !pieces.empty()) std::abort();
  // A text without the separator comes back whole.
  if (sep.size() > 1 && !text.empty() && text.find(sep) == std::string::npos) {
    if (pieces.size() != 1 || pieces[0] != text) std::abort();
  }
  return 0;
}
