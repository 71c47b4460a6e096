#ifndef TOOLS_TARNEX_VALUE_CONVERT_H_
#define TOOLS_TARNEX_VALUE_CONVERT_H_

// Turns the text of one field, as a compute node prints it, into the value of
// its column's Parquet physical type. Every function is pure and thread-safe:
// no locale, time-zone or other library state is read.
//
// Functions returning bool follow the program's convention: true means the
// text cannot be converted (the caller decides between a null and a failure).

#include <cstdint>

// The leading decimal integer of the INT32 integer words ("int", "tinyint",
// "smallint", "mediumint", "year"): blanks, an optional sign, digits; the rest
// is ignored and a text without digits gives 0. True only when the integer
// lies outside [min, max], the values the column's annotation holds.
bool ConvertLeadingInteger(const char *text, int64_t min, int64_t max, int64_t *value);

// "bool"/"boolean": true when the leading decimal integer is above 0; never
// fails ("NULL" and any text without digits read as false).
bool ConvertBool(const char *text);

// "float": the text read at single precision (decimal, hexadecimal, inf,
// infinity and nan in any case); true when it does not begin with a number or
// overflows the type.
bool ConvertFloat(const char *text, float *value);

// "double", "decimal": as ConvertFloat, at double precision.
bool ConvertDouble(const char *text, double *value);

// "bigint": a base-10 signed 64-bit integer; true without digits or when
// outside the range.
bool ConvertInt64(const char *text, int64_t *value);

// "bigint" of an unsigned column: a base-10 unsigned 64-bit integer (blanks
// and an optional plus sign first); true without digits, for a minus sign or
// when above the range.
bool ConvertUint64(const char *text, uint64_t *value);

// "date": 'YYYY-MM-DD' with an optional ' BC', as days since 1970-01-01 in the
// proleptic Gregorian calendar.
bool ConvertDate(const char *text, int32_t *days);

// "timestamp": 'YYYY-MM-DD HH:MM:SS[.ffffff]', an optional zone offset
// (+HH, +HH:MM, +HH:MM:SS) that is applied, an optional ' BC'; a text without
// zone is UTC. Microseconds since 1970-01-01 00:00:00 UTC.
bool ConvertTimestamp(const char *text, int64_t *micros);

// "time": '[-]H..H:MM:SS[.ffffff]' as seconds since midnight, sign kept and
// fraction dropped (MySQL's range of +-838:59:59 fits an INT32 of seconds).
bool ConvertTime(const char *text, int32_t *seconds);

#endif  // TOOLS_TARNEX_VALUE_CONVERT_H_
