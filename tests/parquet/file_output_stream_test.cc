// arrow::io::FileOutputStream as the export uses it: failed opens, truncation, close.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "parquet_test_util.h"

namespace {

using namespace parquet_test;

// The subdirectory is never created, so Open fails with a status instead of throwing.
TEST(FileOutputStreamTest, OpenInMissingDirectoryReturnsAFailedStatus) {
  TempDir dir;
  auto result = arrow::io::FileOutputStream::Open(dir.File("missing/out.parquet"));
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.status().IsIOError());
  EXPECT_NE(result.status().ToString().find("missing/out.parquet"), std::string::npos);
  // The export turns the status into the library's exception.
  EXPECT_THROW(PARQUET_THROW_NOT_OK(result.status()), parquet::ParquetStatusException);
}

TEST(FileOutputStreamTest, OpenTruncatesAndCloseReportsSuccess) {
  TempDir dir;
  std::string path = dir.File("out.bin");
  // The second round opens the same path without append. Because Open truncates, the file ends at
  // 3 bytes, not 6.
  for (int round = 0; round < 2; ++round) {
    auto result = arrow::io::FileOutputStream::Open(path, false);
    ASSERT_TRUE(result.ok());
    auto out = *result;
    ASSERT_TRUE(out->Write("abc", 3).ok());
    EXPECT_EQ(*out->Tell(), 3);
    EXPECT_TRUE(out->Close().ok());
    // After Close, the stream reports itself closed, and a further write fails with a status
    // instead of throwing.
    EXPECT_TRUE(out->closed());
    EXPECT_FALSE(out->Write("x", 1).ok());
  }
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 3);
}

}  // namespace
