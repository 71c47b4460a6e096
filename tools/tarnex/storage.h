#ifndef TOOLS_TARNEX_STORAGE_H_
#define TOOLS_TARNEX_STORAGE_H_

// The last stage of a run: moves the closed hidden file to where the storage
// type says. "local" renames it to its final name; "hdfs" copies it into HDFS
// with the `hadoop` client and removes the local copy; any other word leaves
// it under its hidden name.

#include <string>

struct StorageTarget {
  std::string storage_type;
  std::string write_file;    // the hidden temporary file
  std::string parquet_file;  // the final local name
  std::string parquet_name;  // the option; empty for the default name
  std::string db_table;      // the option, unsplit
  std::string db;
  std::string schema;
  std::string table;
  std::string hdfs_url;
  std::string hdfs_dir;
};

// True on failure, after its message on standard error (none for a failed
// copy into HDFS).
bool StoreParquetFile(const StorageTarget &target);

#endif  // TOOLS_TARNEX_STORAGE_H_
