#ifndef ORVEL_TESTS_PARQUET_READ_BACK_UTIL_H_
#define ORVEL_TESTS_PARQUET_READ_BACK_UTIL_H_

// Assertions on what the npm readers made of a file.

#include <gtest/gtest.h>

#include "parquet_test_util.h"
#include "support/parquet_readers.h"

namespace parquet_test {

inline constexpr const char* kReaders[] = {"duckdb", "parquet-wasm", "hyparquet"};

inline std::shared_ptr<parquet::WriterProperties> WithCodec(arrow::Compression::type codec) {
  parquet::WriterProperties::Builder builder;
  builder.compression(codec);
  return builder.build();
}

// Every row the reader returned equals the expected rows (ExpectedRows()).
inline void ExpectRows(const rapidjson::Document& doc, const char* reader,
                       const rapidjson::Document& expected) {
  ASSERT_TRUE(doc.HasMember(reader)) << reader;
  const rapidjson::Value& result = doc[reader];
  ASSERT_FALSE(result.HasMember("error")) << reader << ": " << result["error"].GetString();
  EXPECT_TRUE(result["rows"] == expected)
      << reader << " read " << ToJson(result["rows"]) << "\nexpected " << ToJson(expected);
}

}  // namespace parquet_test

#endif  // ORVEL_TESTS_PARQUET_READ_BACK_UTIL_H_
