/*
 * Checks the text-to-value conversions used for column values. Each returns false on success and
 * true on failure, writing its result through the pointer. They cover bounded leading integers,
 * booleans, floats, 64-bit integers, dates as days from 1970-01-01, timestamps as UTC microseconds
 * and times as seconds.
 */
#include "value_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Leading spaces and a sign are accepted, and reading stops at the first non-digit. Text with no
// digits succeeds with 0; only a value outside the range fails.
TEST(ValueConvertTest, IntegerWordsReadTheLeadingIntegerWithinTheirRange) {
  struct Case {
    const char *text;
    int64_t value;
  };
  const Case cases[] = {{"12abc", 12},
                        {" -7", -7},
                        {"abc", 0},
                        {"NULL", 0},
                        {"+5", 5},
                        {"", 0},
                        {"2147483647", INT32_MAX},
                        {"-2147483648", INT32_MIN}};
  for (const Case &c : cases) {
    // Starting at 99 proves that the 0 cases really write 0.
    int64_t v = 99;
    EXPECT_FALSE(ConvertLeadingInteger(c.text, INT32_MIN, INT32_MAX, &v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  // Even a value past the int64 range fails rather than wrapping into range.
  for (const char *text : {"2147483648", "-2147483649", "4294967295", "99999999999999999999"}) {
    int64_t v = 0;
    EXPECT_TRUE(ConvertLeadingInteger(text, INT32_MIN, INT32_MAX, &v)) << text;
  }
  // The range's own ends are in it, one beyond is not.
  int64_t v = 0;
  EXPECT_FALSE(ConvertLeadingInteger("255", 0, 255, &v));
  EXPECT_EQ(v, 255);
  EXPECT_TRUE(ConvertLeadingInteger("256", 0, 255, &v));
  EXPECT_TRUE(ConvertLeadingInteger("-1", 0, 255, &v));
  // The bounds are int64, so the full uint32 range fits and its top value is accepted.
  EXPECT_FALSE(ConvertLeadingInteger("4294967295", 0, UINT32_MAX, &v));
  EXPECT_EQ(v, UINT32_MAX);
}

// True only for a positive leading integer; an overflowing one still counts as positive, while
// "t", "0" and text without digits are false.
TEST(ValueConvertTest, BoolIsTrueForAPositiveLeadingInteger) {
  for (const char *text : {"1", "2", " 3x", "99999999999999999999"}) EXPECT_TRUE(ConvertBool(text));
  for (const char *text : {"0", "-1", "t", "NULL", ""}) EXPECT_FALSE(ConvertBool(text)) << text;
}

TEST(ValueConvertTest, FloatingPointReadsDirectlyAtEachPrecision) {
  double d = 0;
  EXPECT_FALSE(ConvertDouble("0.1", &d));
  // Parsed at double precision, so the result equals the literal 0.1 rather than a widened float.
  EXPECT_EQ(d, 0.1);  // not a widened single-precision 0.1
  float f = 0;
  EXPECT_FALSE(ConvertFloat("0.1", &f));
  EXPECT_EQ(f, 0.1f);
  EXPECT_FALSE(ConvertDouble(" -1.5e3xyz", &d));
  EXPECT_EQ(d, -1500.0);
  // Hexadecimal, infinity and NaN spellings are accepted.
  EXPECT_FALSE(ConvertDouble("0x10", &d));
  EXPECT_EQ(d, 16.0);
  EXPECT_FALSE(ConvertDouble("Infinity", &d));
  EXPECT_EQ(d, std::numeric_limits<double>::infinity());
  EXPECT_FALSE(ConvertFloat("-inf", &f));
  EXPECT_EQ(f, -std::numeric_limits<float>::infinity());
  EXPECT_FALSE(ConvertDouble("NaN", &d));
  EXPECT_TRUE(std::isnan(d));
  // A subnormal result is accepted, but overflow fails: 1e999 for double and 1e39 for float, which
  // is past the float maximum.
  EXPECT_FALSE(ConvertFloat("1e-45", &f));  // underflow still has a value
  for (const char *text : {"NULL", "", "abc", "1e999"}) {
    EXPECT_TRUE(ConvertDouble(text, &d)) << text;
  }
  EXPECT_TRUE(ConvertFloat("1e39", &f));
  EXPECT_TRUE(ConvertFloat("NULL", &f));
}

// INT64_MIN is accepted and trailing text ignored. One past INT64_MAX fails, as does text without
// digits.
TEST(ValueConvertTest, Int64NeedsDigitsWithinRange) {
  int64_t v = 0;
  EXPECT_FALSE(ConvertInt64(" -9223372036854775808", &v));
  EXPECT_EQ(v, INT64_MIN);
  EXPECT_FALSE(ConvertInt64("42 rest", &v));
  EXPECT_EQ(v, 42);
  for (const char *text : {"NULL", "", "x1", "9223372036854775808", "18446744073709551615"}) {
    EXPECT_TRUE(ConvertInt64(text, &v)) << text;
  }
}

// Any minus sign fails, even on " -0", while "+0" is accepted. One past UINT64_MAX fails.
TEST(ValueConvertTest, Uint64NeedsDigitsAndNoSign) {
  uint64_t v = 0;
  EXPECT_FALSE(ConvertUint64(" 18446744073709551615", &v));
  EXPECT_EQ(v, UINT64_MAX);
  EXPECT_FALSE(ConvertUint64("+0 rest", &v));
  EXPECT_EQ(v, 0u);
  for (const char *text : {"NULL", "", "-1", " -0", "18446744073709551616"}) {
    EXPECT_TRUE(ConvertUint64(text, &v)) << text;
  }
}

// Days counted from 1970-01-01, so 1970-01-11 gives 10. 1 BC is the year before 1 AD: 0001-12-31
// BC is -719163, one day before 0001-01-01 at -719162. Years of more than four digits are read.
// Fails on non-leap February 29, month 0 or 13, year 0000, a one-digit month, trailing text or a
// time part.
TEST(ValueConvertTest, DatesAreProlepticGregorianDays) {
  struct Case {
    const char *text;
    int32_t days;
  };
  const Case cases[] = {
      {"1970-01-11", 10},         {"1969-12-31", -1},      {"2000-02-29", 11016},
      {"1600-03-01", -135080},    {"0001-01-01", -719162}, {"0001-12-31 BC", -719163},
      {"0044-03-15 BC", -735160}, {"9999-12-31", 2932896}, {"10000-01-01", 2932897},
  };
  for (const Case &c : cases) {
    int32_t v = 0;
    EXPECT_FALSE(ConvertDate(c.text, &v)) << c.text;
    EXPECT_EQ(v, c.days) << c.text;
  }
  for (const char *text : {"NULL", "", "infinity", "2023-02-29", "2023-13-01", "2023-00-10",
                           "0000-01-01", "2023-1-01", "2023-01-01x", "2023-01-01 00:00:00"}) {
    int32_t v = 0;
    EXPECT_TRUE(ConvertDate(text, &v)) << text;
  }
}

// An offset is subtracted to reach UTC. 12:34:56.789+02 is 10:34:56.789 UTC, and +05:30 gives a
// value 12600 s smaller. +00:53:28 gives -(53*60+28) s = -3208000000 µs. Fails on a missing
// seconds field, hour 24, more than six fraction digits, a named zone, a "T" separator or
// infinity.
TEST(ValueConvertTest, TimestampsAreUtcMicroseconds) {
  struct Case {
    const char *text;
    int64_t micros;
  };
  const Case cases[] = {
      {"1970-01-01 00:00:01", 1000000},
      {"1970-01-01 00:00:00.5", 500000},
      {"1970-01-01 00:00:00.000001", 1},
      {"1969-12-31 23:59:59.999999", -1},
      {"2024-03-10 12:34:56.789+02", 1710066896789000},
      {"2024-03-10 12:34:56.789+05:30", 1710054296789000},
      {"2024-03-10 12:34:56-08", 1710102896000000},
      {"1970-01-01 00:00:00+00:53:28", -3208000000},
      {"0001-01-01 00:00:00 BC", -62167219200000000},
  };
  for (const Case &c : cases) {
    int64_t v = 0;
    EXPECT_FALSE(ConvertTimestamp(c.text, &v)) << c.text;
    EXPECT_EQ(v, c.micros) << c.text;
  }
  for (const char *text : {"NULL", "", "2024-03-10", "2024-03-10 24:00:00", "2024-03-10 12:34",
                           "2024-03-10 12:34:56.1234567", "2024-03-10 12:34:56 UTC",
                           "2024-03-10T12:34:56", "infinity"}) {
    int64_t v = 0;
    EXPECT_TRUE(ConvertTimestamp(text, &v)) << text;
  }
}

// Whole seconds only, with the fraction dropped: 12:34:56.999 gives 12*3600+34*60+56 = 45296.
// Hours may go past 24, up to 838 here, and may be negative. Fails on a missing seconds field,
// minute 60, day words or an offset.
TEST(ValueConvertTest, TimeIsSignedSecondsWithoutFraction) {
  struct Case {
    const char *text;
    int32_t seconds;
  };
  const Case cases[] = {{"00:00:00", 0},        {"12:34:56", 45296},      {"12:34:56.999", 45296},
                        {"838:59:59", 3020399}, {"-838:59:59", -3020399}, {"-00:00:01", -1},
                        {"24:00:00", 86400}};
  for (const Case &c : cases) {
    int32_t v = 0;
    EXPECT_FALSE(ConvertTime(c.text, &v)) << c.text;
    EXPECT_EQ(v, c.seconds) << c.text;
  }
  for (const char *text : {"NULL", "", "12:34", "12:60:00", "1 day 02:00:00", "12:34:56+02"}) {
    int32_t v = 0;
    EXPECT_TRUE(ConvertTime(text, &v)) << text;
  }
}

}  // namespace
