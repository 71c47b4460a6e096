#ifndef TARNEX_CLI_H_
#define TARNEX_CLI_H_

#include <cstdint>
#include <iosfwd>
#include <string>

// Schema and table parts of `db_table`; written once by SplitTableName before
// any worker starts, only read afterwards.
extern std::string g_schema;
extern std::string g_table;

// The command line of one run and the names derived from it.
struct CommandLine {
  std::string meta_dbs;
  std::string meta_user;
  std::string meta_passwd;
  std::string db_table;
  std::string parquet_name;
  std::string file_dir;
  std::string hdfs_conf;
  std::string compression_type = "snappy";
  std::string storage_type = "local";
  int32_t cluster_id = 0;
  int32_t row_gsize = -1;
  int32_t thread_num = 5;
  int32_t batch_num = 1000;

  // Derived: byte threshold for cutting row groups (16 MiB unless given in MiB).
  int64_t row_group_size = 16777216;
  std::string hdfs_url;      // storage type "hdfs" only
  std::string hdfs_dir;      // storage type "hdfs" only
  std::string write_file;    // hidden temporary file the export writes
  std::string parquet_file;  // final file
};

enum class CliOutcome {
  kRun,          // go on with the export
  kExitSuccess,  // usage printed on request: return 0
  kExitFailure,  // refused: return -1
};

// Reads and checks the command line and works out the output names. Prints
// the usage on `out` and messages on `err` as the outcome requires.
CliOutcome ParseCommandLine(int argc, const char *const argv[], CommandLine *cli, std::ostream &out,
                            std::ostream &err);

// The options description as the usage shows it, followed by one more "\n".
void PrintUsage(std::ostream &out);

// Splits `db_table` into the database (returned in `db`), g_schema and
// g_table. Returns true on failure, after the format message on `err` and the
// usage on `out`.
bool SplitTableName(const std::string &db_table, std::string *db, std::ostream &out,
                    std::ostream &err);

#endif  // TARNEX_CLI_H_
