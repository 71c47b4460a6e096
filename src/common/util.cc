/*
 * Text helpers: a KMP splitter that Tokenize uses for delimiters of several characters, with
 * boost's tokenizer for single ones. Also trimming, a 32-bit MurmurHash2 and an order-blind text
 * hash built on it, plus a wall-clock seconds reader.
 */
#include "common/util.h"

#include <time.h>

#include <boost/tokenizer.hpp>

namespace orvel {

void lps_func(const std::string &txt, std::vector<int32_t> &Lps) {
  // len is the length of the prefix matched so far; on a mismatch it falls back through earlier
  // entries without moving i. For "abab" this yields 0, 0, 1, 2.
  Lps[0] = 0;
  int32_t len = 0;
  int32_t i = 1;
  const int32_t m = static_cast<int32_t>(txt.size());
  while (i < m) {
    if (txt[i] == txt[len]) {
      Lps[i++] = ++len;
    } else if (len != 0) {
      len = Lps[len - 1];
    } else {
      Lps[i++] = 0;
    }
  }
}

void Split_KMP(std::string pattern, const std::string &text, std::vector<std::string> &result) {
  const int32_t n = static_cast<int32_t>(text.size());
  const int32_t m = static_cast<int32_t>(pattern.size());
  std::vector<int32_t> lps(m, 0);
  lps_func(pattern, lps);

  std::vector<int32_t> found;
  int32_t i = 0;
  int32_t j = 0;
  while (i < n) {
    if (pattern[j] == text[i]) {
      ++i;
      ++j;
    }
    if (j == m) {
      found.push_back(i - m);
      // Continuing inside the match finds overlapping occurrences too.
      j = lps[m - 1];
    } else if (i < n && pattern[j] != text[i]) {
      if (j > 0) {
        j = lps[j - 1];
      } else {
        ++i;
      }
    }
  }

  int32_t start = 0;
  // For "::" in "a::b::", matches are found at 1 and 4, giving "a" and "b". For "aa" in "xaaay",
  // matches are at 1 and 2; since 2 lies before start 3, the pieces are "x", "ay" and "y".
  for (int32_t p : found) {
    if (p >= start) {
      result.push_back(text.substr(start, p - start));
    } else {
      result.push_back(text.substr(start));
    }
    start = p + m;
  }
  // A text ending in the separator leaves start equal to n, so no empty last piece is added.
  if (start < n) result.push_back(text.substr(start));
}

std::vector<std::string> Tokenize(const std::string &str, const char *delim) {
  std::vector<std::string> pieces;
  if (std::char_traits<char>::length(delim) > 1) {
    Split_KMP(delim, str, pieces);
    return pieces;
  }
  // Each character of delim is dropped as a separator and none is kept as a token; empty pieces
  // between adjacent separators are discarded.
  boost::char_separator<char> separator(delim, "", boost::drop_empty_tokens);
  boost::tokenizer<boost::char_separator<char>> tokens(str, separator);
  for (const std::string &token : tokens) pieces.push_back(token);
  return pieces;
}

std::string Trim(const std::string &from, const std::string &chars) {
  size_t start = from.find_first_not_of(chars);
  if (start == std::string::npos) return std::string();
  size_t end = from.find_last_not_of(chars);
  // end is inclusive, hence the +1: "  ab " with chars " " gives start 2 and end 3, so "ab".
  return from.substr(start, end - start + 1);
}

uint32_t doMurmurHashCode(const void *key, uint16_t len) {
  constexpr uint32_t kSeed = 0xad5;
  constexpr uint32_t m = 0x5bd1e995;
  constexpr int r = 24;
  uint32_t h = kSeed ^ len;
  const unsigned char *data = static_cast<const unsigned char *>(key);
  size_t remaining = len;
  while (remaining >= 4) {
    uint32_t k = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                 static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
    k *= m;
    k ^= k >> r;
    k *= m;
    h *= m;
    h ^= k;
    data += 4;
    remaining -= 4;
  }
  switch (remaining) {
    case 3:
      h ^= static_cast<uint32_t>(data[2]) << 16;
      [[fallthrough]];
    case 2:
      h ^= static_cast<uint32_t>(data[1]) << 8;
      [[fallthrough]];
    case 1:
      h ^= data[0];
      h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

uint32_t calcuateStrHash(const std::string &str) {
  uint32_t hash = 0;
  for (char c : str) {
    unsigned char byte = static_cast<unsigned char>(c);
    bool whitespace = byte == 0x20 || (byte >= 0x09 && byte <= 0x0d);
    // Each byte is hashed alone and the hashes are summed, so "ab" and "b a" give the same value.
    if (!whitespace) hash += doMurmurHashCode(&byte, 1);
  }
  return hash;
}

uint64_t GetNowTs() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(now.tv_sec);
}

}  // namespace orvel
