#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "discovery.h"
#include "schema_mapping.h"

int main(int argc, char *argv[]) {
  CommandLine cli;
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
  if (SetupSchema(pg_conns[0], db, cli.meta_user, cli.meta_passwd, schema)) return -1;

  std::cerr << "tarnex: the export itself is not available in this build; nothing exported\n";
  return -1;
}
