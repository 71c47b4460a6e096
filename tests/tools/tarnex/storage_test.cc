#include "storage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes. A missing file gives an empty string, which Calls then reads as
// no calls at all.
std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the bytes are on disk before the
// call under test runs.
void WriteFile(const fs::path &path, const std::string &content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Each test runs in a fresh directory (the hdfs source is named from the
// current directory) with the stand-in `hadoop` first on PATH.
class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *src = std::getenv("ORVEL_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    standin_dir_ = fs::path(src) / "tests/fixtures/hadoop-standin";
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
    fs::create_directory(dir_ / "hdfs");
    old_path_ = std::getenv("PATH");
    setenv("PATH", (standin_dir_.string() + ":" + old_path_).c_str(), 1);
    setenv("HADOOP_STANDIN_ROOT", (dir_ / "hdfs").c_str(), 1);
    setenv("HADOOP_STANDIN_LOG", (dir_ / "calls").c_str(), 1);
    unsetenv("HADOOP_STANDIN_FAIL");
  }
  // Restores PATH and the working directory. The HADOOP_STANDIN_* variables stay set, and the next
  // SetUp overwrites them.
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    fs::current_path(old_cwd_);
  }

  // The stand-in's log: per call the argument count and the arguments.
  std::vector<std::vector<std::string>> Calls() const {
    // The log is a sequence of NUL-terminated fields. Each call is written as its argument count
    // followed by that many arguments, so "2\0fs\0-ls\0" reads back as one call {"fs", "-ls"}.
    std::string log = ReadFile(dir_ / "calls");
    std::vector<std::string> fields;
    size_t start = 0;
    // Text after the last NUL is ignored, so a partly written final field is dropped.
    for (size_t end; (end = log.find('\0', start)) != std::string::npos; start = end + 1) {
      fields.push_back(log.substr(start, end - start));
    }
    std::vector<std::vector<std::string>> calls;
    for (size_t i = 0; i < fields.size();) {
      // Consumes the count, then the next n fields form the call's arguments.
      size_t n = std::stoul(fields[i++]);
      calls.emplace_back(fields.begin() + i, fields.begin() + i + n);
      i += n;
    }
    return calls;
  }

  // Builds an hdfs target whose file name is either parquet_name or db_table plus ".parquet". The
  // source and destination paths the client sees are derived from these fields by the code under
  // test, as the cases below show.
  StorageTarget HdfsTarget(const std::string &db_table, const std::string &parquet_name) const {
    StorageTarget t;
    t.storage_type = "hdfs";
    t.parquet_name = parquet_name;
    t.db_table = db_table;
    const std::string name = parquet_name.empty() ? db_table + ".parquet" : parquet_name;
    t.write_file = ".//." + name;
    t.parquet_file = ".//" + name;
    t.db = "d";
    t.schema = "s";
    t.table = "t";
    t.hdfs_url = "u";
    t.hdfs_dir = "/d";
    return t;
  }

  // Declared before dir_ so that it is constructed first; dir_ is initialised from its path.
  const orvel_test::TempDir temp_dir_;
  const fs::path dir_ = temp_dir_.path();
  fs::path standin_dir_, old_cwd_;
  std::string old_path_;
};

// An existing final file is replaced by the hidden file, and the hidden file no longer exists
// afterwards.
TEST_F(StorageTest, LocalRenameReplacesTheFinalFile) {
  WriteFile(dir_ / ".x.parquet", "new");
  WriteFile(dir_ / "x.parquet", "old");
  StorageTarget t;
  t.storage_type = "local";
  t.write_file = (dir_ / ".x.parquet").string();
  t.parquet_file = (dir_ / "x.parquet").string();
  EXPECT_FALSE(StoreParquetFile(t));
  EXPECT_EQ(ReadFile(dir_ / "x.parquet"), "new");
  EXPECT_FALSE(fs::exists(dir_ / ".x.parquet"));
}

// The destination is a non-empty directory, so the rename fails with EISDIR. The error names both
// paths and the errno, and the data stays in the hidden file.
TEST_F(StorageTest, RefusedLocalRenameKeepsTheHiddenFile) {
  WriteFile(dir_ / ".x.parquet", "data");
  fs::create_directories(dir_ / "x.parquet" / "occupied");
  StorageTarget t;
  t.storage_type = "local";
  t.write_file = (dir_ / ".x.parquet").string();
  t.parquet_file = (dir_ / "x.parquet").string();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(StoreParquetFile(t));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "rename src_file: " + t.write_file + " to dst_file: " + t.parquet_file +
                " failed: " + std::to_string(EISDIR) + "\n");
  EXPECT_EQ(ReadFile(dir_ / ".x.parquet"), "data");
}

// The client runs mkdir -p and then put. With "d_$$_s..t", the local source keeps the double dot,
// but the destination name collapses it to "d_$$_s.t.parquet". A given parquet_name replaces the
// derived name on both sides.
TEST_F(StorageTest, HdfsCopiesUnderTheSplitNameAndRemovesTheLocalFile) {
  struct Case {
    std::string db_table, parquet_name, local_source, dest;
  };
  const Case cases[] = {
      {"d_$$_s.t", "", "./.d_$$_s.t.parquet", "/d/d_$$_s.t.parquet"},
      {"d_$$_s..t", "", "./.d_$$_s..t.parquet", "/d/d_$$_s.t.parquet"},
      {"d_$$_s.t", "x.parquet", "./.x.parquet", "/d/x.parquet"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.db_table + " " + c.parquet_name);
    // Each case starts with no hdfs target directory and no call log, so Calls sees only this
    // case's two calls.
    fs::remove_all(dir_ / "hdfs" / "d");
    fs::remove(dir_ / "calls");
    WriteFile(dir_ / c.local_source, "parquet bytes");
    EXPECT_FALSE(StoreParquetFile(HdfsTarget(c.db_table, c.parquet_name)));
    using Args = std::vector<std::string>;
    EXPECT_EQ(Calls(), (std::vector<Args>{Args{"fs", "-fs", "u", "-mkdir", "-p", "/d"},
                                          Args{"fs", "-fs", "u", "-put", c.local_source, c.dest}}));
    EXPECT_EQ(ReadFile(dir_ / "hdfs" / c.dest.substr(1)), "parquet bytes");
    EXPECT_FALSE(fs::exists(dir_ / c.local_source));
  }
}

// Spaces, quotes, `$`, backquotes and `;` must reach the client as single unchanged arguments. The
// absent "injected" file shows that no shell expanded them.
TEST_F(StorageTest, HdfsValuesReachTheClientAsSingleUnchangedArguments) {
  const std::string name = "a b'c\";$(touch injected)`id`.parquet";
  WriteFile(dir_ / ("." + name), "bytes");
  StorageTarget t = HdfsTarget("d_$$_s.t", name);
  t.hdfs_url = "hdfs://h:1/?x=$HOME; rm -rf x";
  t.hdfs_dir = "/dir with 'quotes' \"and\" $PATH;|&";
  EXPECT_FALSE(StoreParquetFile(t));
  using Args = std::vector<std::string>;
  EXPECT_EQ(Calls(), (std::vector<Args>{Args{"fs", "-fs", t.hdfs_url, "-mkdir", "-p", t.hdfs_dir},
                                        Args{"fs", "-fs", t.hdfs_url, "-put", "./." + name,
                                             t.hdfs_dir + "/" + name}}));
  EXPECT_FALSE(fs::exists(dir_ / "injected"));
  EXPECT_EQ(ReadFile(dir_ / "hdfs" / t.hdfs_dir.substr(1) / name), "bytes");
}

// A failed hdfs step returns true and keeps the local file. A missing client reports ENOENT from
// mkdir, a failing mkdir reports only the prefix, and a failing put prints nothing.
TEST_F(StorageTest, HdfsFailuresKeepTheLocalFile) {
  struct Case {
    const char *fail;  // HADOOP_STANDIN_FAIL, or null for a missing client
    std::string message;
  };
  const Case cases[] = {
      {nullptr, "mkdir hdfs file dir: /d failed: " + std::to_string(ENOENT) + "\n"},
      {"mkdir", "mkdir hdfs file dir: /d failed: "},  // errno says nothing then
      {"put", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fail ? c.fail : "missing");
    WriteFile(dir_ / ".d_$$_s.t.parquet", "bytes");
    if (c.fail) {
      setenv("HADOOP_STANDIN_FAIL", c.fail, 1);
    } else {
      // PATH then holds only the hdfs directory, which has no hadoop, so the client cannot be
      // started at all.
      setenv("PATH", (dir_ / "hdfs").c_str(), 1);
    }
    testing::internal::CaptureStderr();
    EXPECT_TRUE(StoreParquetFile(HdfsTarget("d_$$_s.t", "")));
    const std::string err = testing::internal::GetCapturedStderr();
    // Only the prefix is compared, since the errno printed after a failed mkdir is not fixed.
    EXPECT_EQ(err.substr(0, c.message.size()), c.message);
    if (c.message.empty()) {
      EXPECT_EQ(err, "");
    }
    EXPECT_EQ(ReadFile(dir_ / ".d_$$_s.t.parquet"), "bytes");
    // Restores PATH and clears the failure switch so the next case starts from the fixture's
    // state.
    setenv("PATH", (standin_dir_.string() + ":" + old_path_).c_str(), 1);
    unsetenv("HADOOP_STANDIN_FAIL");
  }
}

// Storage words are matched case-sensitively, so "Local" and "HDFS" fall through like "s3" and "".
// The call reports success, moves nothing, prints nothing and never runs the client, which is why
// no log exists.
TEST_F(StorageTest, OtherStorageWordsPlaceNothing) {
  for (const char *word : {"Local", "HDFS", "s3", ""}) {
    WriteFile(dir_ / ".x.parquet", "bytes");
    StorageTarget t = HdfsTarget("d_$$_s.t", "x.parquet");
    t.storage_type = word;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(StoreParquetFile(t)) << word;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(fs::exists(dir_ / ".x.parquet"));
    EXPECT_FALSE(fs::exists(dir_ / "x.parquet"));
  }
  EXPECT_FALSE(fs::exists(dir_ / "calls"));
}

}  // namespace
