#ifndef ORVEL_COMMON_UTIL_H_
#define ORVEL_COMMON_UTIL_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/check.h"

namespace orvel {

// Knuth-Morris-Pratt failure table of `txt`: entry k is the length of the
// longest proper prefix of txt[0..k] that is also its suffix. `Lps` must hold
// one entry per character; `txt` must not be empty.
void lps_func(const std::string &txt, std::vector<int32_t> &Lps);

// Cuts `text` at every occurrence of `pattern` (overlapping ones included)
// and appends the pieces to `result`. A leading separator yields an empty
// first piece; a trailing one yields no empty last piece; an occurrence that
// starts inside the previous one yields the whole rest behind that one.
// `pattern` must not be empty.
void Split_KMP(std::string pattern, const std::string &text, std::vector<std::string> &result);

// Splits `str` at `delim`: a delimiter of several characters is one whole
// separator (see Split_KMP); a single character splits at each occurrence and
// drops empty pieces; an empty delimiter returns a non-empty text whole.
std::vector<std::string> Tokenize(const std::string &str, const char *delim);

// `from` without leading and trailing characters of the set `chars`.
std::string Trim(const std::string &from, const std::string &chars);

// printf-style formatting into a text of exactly the needed size. A format
// that the formatter cannot render stops the process, also in release builds:
// going on would build the text from a buffer that was never written.
template <typename... Args>
std::string string_sprintf(const char *format, Args... args) {
  int length = std::snprintf(nullptr, 0, format, args...);
  ORVEL_CHECK(length >= 0);
  std::unique_ptr<char[]> buffer(new char[length + 1]);
  std::snprintf(buffer.get(), length + 1, format, args...);
  return std::string(buffer.get());
}

// MurmurHash2, 32 bits, seed 0xad5; hashes at most 65535 bytes per call.
uint32_t doMurmurHashCode(const void *key, uint16_t len);

// Sum (mod 2^32) of the hashes of the text's non-whitespace bytes, each hashed
// alone: blind to byte order and whitespace.
uint32_t calcuateStrHash(const std::string &str);

// Wall-clock seconds since the Unix epoch.
uint64_t GetNowTs();

}  // namespace orvel

#endif  // ORVEL_COMMON_UTIL_H_
