#include "common/util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using Pieces = std::vector<std::string>;

TEST(Tokenize, SplitsAsTheCallersExpect) {
  struct Case {
    std::string text;
    const char *delim;
    Pieces pieces;
  } cases[] = {
      // One character: empty pieces dropped everywhere.
      {",a,,b,", ",", {"a", "b"}},
      {"", ",", {}},
      {"abc", ",", {"abc"}},
      {"a??b", "?", {"a", "b"}},
      // Empty delimiter: the text whole.
      {"abc", "", {"abc"}},
      {"", "", {}},
      // A whole separator string.
      {"db_$$_sch.t", "_$$_", {"db", "sch.t"}},
      {"a_$$__$$_b", "_$$_", {"a", "", "b"}},
      {"_$$_a", "_$$_", {"", "a"}},
      {"a_$$_", "_$$_", {"a"}},
      {"_$$_", "_$$_", {""}},
      {"", "_$$_", {}},
      {"no separator", "_$$_", {"no separator"}},
      // The second occurrence starts inside the first.
      {"a_$$_$$_b", "_$$_", {"a", "$$_b", "b"}},
      {"aaaa", "aa", {"", "aa", "a"}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(orvel::Tokenize(c.text, c.delim), c.pieces)
        << '"' << c.text << "\" at \"" << c.delim << '"';
  }
}

TEST(SplitKmp, AppendsBehindExistingPieces) {
  Pieces result{"kept"};
  orvel::Split_KMP("::", "x::y", result);
  EXPECT_EQ(result, (Pieces{"kept", "x", "y"}));
}

TEST(LpsFunc, FailureTable) {
  std::string pattern = "aabaaab";
  std::vector<int32_t> lps(pattern.size());
  orvel::lps_func(pattern, lps);
  EXPECT_EQ(lps, (std::vector<int32_t>{0, 1, 0, 1, 2, 2, 3}));
}

TEST(Trim, StripsBothEnds) {
  EXPECT_EQ(orvel::Trim("xxabxx", "x"), "ab");
  EXPECT_EQ(orvel::Trim("xxxx", "x"), "");
  EXPECT_EQ(orvel::Trim("", "x"), "");
  EXPECT_EQ(orvel::Trim(" a b ", ""), " a b ");
  EXPECT_EQ(orvel::Trim("\t a\n", " \t\n"), "a");
}

TEST(StringSprintf, ExactSizeForEmptyAndLargeResults) {
  EXPECT_EQ(orvel::string_sprintf("%s", ""), "");
  std::string big(100000, 'z');
  EXPECT_EQ(orvel::string_sprintf("<%s>", big.c_str()), "<" + big + ">");
  EXPECT_EQ(orvel::string_sprintf("select %s from %s.%s limit %ld, %d", "a", "s", "t",
                                  static_cast<uint64_t>(5000000000ULL), 7),
            "select a from s.t limit 5000000000, 7");
}

// The release build (NDEBUG) must stop here as well: a negative length would
// otherwise size the buffer wrongly and read it unwritten.
TEST(StringSprintfDeathTest, FormatTheFormatterRefusesStopsTheProcess) {
  // No narrow form of this wide character in the "C" locale: the formatter fails.
  EXPECT_DEATH(orvel::string_sprintf("%ls", L"\u00e9"), "length >= 0");
}

TEST(MurmurHash, CheckValues) {
  EXPECT_EQ(orvel::doMurmurHashCode("abc", 3), 0xcadc5d00u);
  EXPECT_EQ(orvel::doMurmurHashCode("", 0), 0x98c61b77u);
  // Values of an independent MurmurHash2 (seed 0xad5): whole little-endian
  // blocks with a tail, and bytes of 0x80 and above in a block and the tail.
  EXPECT_EQ(orvel::doMurmurHashCode("hello world", 11), 0x90fbe001u);
  const unsigned char high_block[] = {0xff, 0x80, 0xc3, 0x01, 0xfe};
  EXPECT_EQ(orvel::doMurmurHashCode(high_block, 5), 0xe6223f21u);
  // High bytes are hashed as unsigned values: distinct from their signed reading.
  const unsigned char high[] = {0xff, 0x80, 0xc3};
  const unsigned char low[] = {0x7f, 0x00, 0x43};
  EXPECT_NE(orvel::doMurmurHashCode(high, 3), orvel::doMurmurHashCode(low, 3));
  // Whole blocks and a tail give a value independent of alignment.
  const char text[] = "xhello world";
  std::string aligned(text + 1);
  EXPECT_EQ(orvel::doMurmurHashCode(text + 1, 11), orvel::doMurmurHashCode(aligned.data(), 11));
}

TEST(StrHash, IgnoresOrderAndWhitespace) {
  EXPECT_EQ(orvel::calcuateStrHash("abc"), 0xb8565ebeu);
  EXPECT_EQ(orvel::calcuateStrHash("cba"), 0xb8565ebeu);
  EXPECT_EQ(orvel::calcuateStrHash("a b\tc\r\n"), 0xb8565ebeu);
  EXPECT_EQ(orvel::calcuateStrHash(" \t\n\v\f\r"), 0u);
  EXPECT_NE(orvel::calcuateStrHash("\x85"), 0u);
}

uint64_t SystemClockSeconds() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

// Bracketed by the precise wall clock; time() reads a coarse clock that may
// still show the previous second and would make this flaky.
TEST(GetNowTs, FollowsTheWallClock) {
  const uint64_t before = SystemClockSeconds();
  const uint64_t now = orvel::GetNowTs();
  const uint64_t after = SystemClockSeconds();
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
  EXPECT_GE(orvel::GetNowTs(), now);
}

}  // namespace
