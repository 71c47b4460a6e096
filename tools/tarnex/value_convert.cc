#include "value_convert.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kMicrosPerSecond = 1000000;
// Keeps day * microseconds-per-day inside a signed 64-bit value.
constexpr int64_t kMaxTimestampDays = INT64_MAX / (kSecondsPerDay * kMicrosPerSecond) - 1;

// strtoll with the program's reading: a text without digits is 0, and the
// errno of an earlier call cannot leak into the range test.
long long LeadingInteger(const char *text, bool *out_of_range, bool *has_digits) {
  char *end = nullptr;
  errno = 0;
  long long value = std::strtoll(text, &end, 10);
  *out_of_range = (errno == ERANGE);
  *has_digits = (end != text);
  return value;
}

// A small cursor over a date or time text; each step consumes exactly what it
// accepts and reports false on anything else.
class TextCursor {
 public:
  explicit TextCursor(const char *text) : p_(text) {}

  bool Char(char c) {
    if (*p_ != c) return false;
    ++p_;
    return true;
  }
  bool Peek(char c) const { return *p_ == c; }
  bool AtEnd() const { return *p_ == '\0'; }

  // Between min_digits and max_digits decimal digits.
  bool Digits(int min_digits, int max_digits, int64_t *value) {
    int64_t v = 0;
    int n = 0;
    while (n < max_digits && *p_ >= '0' && *p_ <= '9') {
      v = v * 10 + (*p_ - '0');
      ++p_;
      ++n;
    }
    if (n < min_digits || (*p_ >= '0' && *p_ <= '9')) return false;
    *value = v;
    return true;
  }

  // Fraction digits after a point, scaled to microseconds; digits beyond the
  // sixth are refused rather than rounded.
  bool Micros(int64_t *micros) {
    *micros = 0;
    if (!Char('.')) return true;
    int64_t digits = 0;
    const char *start = p_;
    if (!Digits(1, 6, &digits)) return false;
    for (auto n = p_ - start; n < 6; ++n) digits *= 10;
    *micros = digits;
    return true;
  }

  bool Word(const char *word) {
    const char *q = p_;
    for (; *word != '\0'; ++word, ++q) {
      if (*q != *word) return false;
    }
    p_ = q;
    return true;
  }

 private:
  const char *p_;
};

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int64_t DaysInMonth(int64_t year, int64_t month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a proleptic Gregorian date of the astronomical
// year (1 BC is year 0), exact for every year.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

struct CalendarDate {
  int64_t year;  // as printed, before the era is applied
  int64_t month;
  int64_t day;
};

bool ReadDate(TextCursor *in, CalendarDate *date) {
  return in->Digits(1, 7, &date->year) && in->Char('-') && in->Digits(2, 2, &date->month) &&
         in->Char('-') && in->Digits(2, 2, &date->day);
}

// Applies ' BC' and checks the calendar; the days since the epoch on success.
bool FinishDate(TextCursor *in, const CalendarDate &date, int64_t *days) {
  const bool bc = in->Word(" BC");
  if (!in->AtEnd() || date.year == 0 || date.month < 1 || date.month > 12) return false;
  const int64_t year = bc ? 1 - date.year : date.year;
  if (date.day < 1 || date.day > DaysInMonth(year, date.month)) return false;
  *days = DaysFromCivil(year, date.month, date.day);
  return true;
}

// [+-]HH[:MM[:SS]] as seconds east of UTC; absent means UTC.
bool ReadZoneOffset(TextCursor *in, int64_t *offset_seconds) {
  *offset_seconds = 0;
  int sign = 0;
  if (in->Char('+')) {
    sign = 1;
  } else if (in->Char('-')) {
    sign = -1;
  } else {
    return true;
  }
  int64_t hours = 0, minutes = 0, seconds = 0;
  if (!in->Digits(2, 2, &hours) || hours > 15) return false;
  if (in->Char(':')) {
    if (!in->Digits(2, 2, &minutes) || minutes > 59) return false;
    if (in->Char(':') && (!in->Digits(2, 2, &seconds) || seconds > 59)) return false;
  }
  *offset_seconds = sign * (hours * 3600 + minutes * 60 + seconds);
  return true;
}

}  // namespace

bool ConvertLeadingInteger(const char *text, int64_t min, int64_t max, int64_t *value) {
  bool out_of_range = false, has_digits = false;
  long long v = LeadingInteger(text, &out_of_range, &has_digits);
  if (out_of_range || v < min || v > max) return true;
  *value = v;
  return false;
}

bool ConvertBool(const char *text) {
  bool out_of_range = false, has_digits = false;
  return LeadingInteger(text, &out_of_range, &has_digits) > 0;
}

bool ConvertFloat(const char *text, float *value) {
  char *end = nullptr;
  errno = 0;
  float v = std::strtof(text, &end);
  // Underflow also sets ERANGE but still yields the nearest value; only an
  // overflow has no value of the type.
  if (end == text || (errno == ERANGE && std::isinf(v))) return true;
  *value = v;
  return false;
}

bool ConvertDouble(const char *text, double *value) {
  char *end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  if (end == text || (errno == ERANGE && std::isinf(v))) return true;
  *value = v;
  return false;
}

bool ConvertInt64(const char *text, int64_t *value) {
  bool out_of_range = false, has_digits = false;
  long long v = LeadingInteger(text, &out_of_range, &has_digits);
  if (!has_digits || out_of_range) return true;
  *value = v;
  return false;
}

bool ConvertUint64(const char *text, uint64_t *value) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  if (*text == '+') ++text;
  // strtoull would take a minus sign and wrap the number around.
  if (*text < '0' || *text > '9') return true;
  char *end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno == ERANGE) return true;
  *value = v;
  return false;
}

bool ConvertDate(const char *text, int32_t *days) {
  TextCursor in(text);
  CalendarDate date{};
  int64_t d = 0;
  if (!ReadDate(&in, &date) || !FinishDate(&in, date, &d)) return true;
  if (d < INT32_MIN || d > INT32_MAX) return true;
  *days = static_cast<int32_t>(d);
  return false;
}

bool ConvertTimestamp(const char *text, int64_t *micros) {
  TextCursor in(text);
  CalendarDate date{};
  int64_t hours = 0, minutes = 0, seconds = 0, fraction = 0, offset = 0, days = 0;
  if (!ReadDate(&in, &date) || !in.Char(' ') || !in.Digits(2, 2, &hours) || hours > 23 ||
      !in.Char(':') || !in.Digits(2, 2, &minutes) || minutes > 59 || !in.Char(':') ||
      !in.Digits(2, 2, &seconds) || seconds > 59 || !in.Micros(&fraction) ||
      !ReadZoneOffset(&in, &offset) || !FinishDate(&in, date, &days)) {
    return true;
  }
  if (days > kMaxTimestampDays || days < -kMaxTimestampDays) return true;
  const int64_t second_of_day = hours * 3600 + minutes * 60 + seconds;
  *micros = (days * kSecondsPerDay + second_of_day - offset) * kMicrosPerSecond + fraction;
  return false;
}

bool ConvertTime(const char *text, int32_t *seconds) {
  TextCursor in(text);
  const bool negative = in.Char('-');
  int64_t hours = 0, minutes = 0, secs = 0, fraction = 0;
  if (!in.Digits(1, 6, &hours) || !in.Char(':') || !in.Digits(2, 2, &minutes) || minutes > 59 ||
      !in.Char(':') || !in.Digits(2, 2, &secs) || secs > 59 || !in.Micros(&fraction) ||
      !in.AtEnd()) {
    return true;
  }
  const int64_t total = hours * 3600 + minutes * 60 + secs;
  if (total > INT32_MAX) return true;
  *seconds = static_cast<int32_t>(negative ? -total : total);
  return false;
}
