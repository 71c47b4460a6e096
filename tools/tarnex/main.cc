/*
 * Runs one table export from start to end. It parses the command line, gets the compute node
 * parameters from the metadata databases and opens connections to the table's database. It then
 * builds the Parquet schema from the storage node's column list, writes every row in parallel into
 * the hidden file and finally stores that file. A stage that fails ends the run with -1, and each
 * stage needs what the stages before it produced.
 */
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "discovery.h"
#include "export_driver.h"
#include "schema_mapping.h"
#include "storage.h"

int main(int argc, char *argv[]) {
  CommandLine cli;
  // Only kRun goes on to the export; the other two outcomes end the process at once with 0 or -1.
  switch (ParseCommandLine(argc, argv, &cli, std::cout, std::cerr)) {
    case CliOutcome::kExitSuccess:
      return 0;
    case CliOutcome::kExitFailure:
      return -1;
    case CliOutcome::kRun:
      break;
  }

  std::vector<ConnParam> pg_params;
  if (GetConnPgParams(cli.meta_dbs, cli.meta_user, cli.meta_passwd, cli.cluster_id, pg_params)) {
    std::cerr << "get connect pg params failed\n";
    return -1;
  }
  // A lookup can succeed and still return no usable node, so an empty list is checked on its own.
  if (pg_params.empty()) {
    std::cerr << "get available pg node failed\n";
    return -1;
  }

  std::string db;
  if (SplitTableName(cli.db_table, &db, std::cout, std::cerr)) return -1;

  std::vector<CPGConnPtr> pg_conns;
  if (OpenPgConnections(pg_params, db, cli.thread_num, &pg_conns)) {
    std::cerr << "get available pg connect failed\n";
    return -1;
  }

  std::shared_ptr<parquet::schema::GroupNode> schema;
  // The first connection serves the catalogue lookups, and the schema must exist before any worker
  // writes a row.
  if (SetupSchema(pg_conns[0], db, cli.meta_user, cli.meta_passwd, schema)) return -1;

  if (ParallelWriteParquet(pg_conns, cli.row_group_size, cli.thread_num, cli.batch_num,
                           cli.write_file, cli.compression_type, schema)) {
    return -1;
  }

  StorageTarget target;
  target.storage_type = cli.storage_type;
  target.write_file = cli.write_file;
  target.parquet_file = cli.parquet_file;
  target.parquet_name = cli.parquet_name;
  target.db_table = cli.db_table;
  target.db = db;
  // The schema and table names come from the globals g_schema and g_table, not from the unsplit
  // db_table option.
  target.schema = g_schema;
  target.table = g_table;
  target.hdfs_url = cli.hdfs_url;
  target.hdfs_dir = cli.hdfs_dir;
  if (StoreParquetFile(target)) return -1;

  std::cout << "dump table: " << g_table << " into parquet success ...\n";
  return 0;
}
