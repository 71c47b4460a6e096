#include "cli.h"

#include <boost/program_options.hpp>
#include <iostream>
#include <vector>

#include "common/util.h"

namespace po = boost::program_options;

std::string g_schema;
std::string g_table;

namespace {

constexpr int64_t kMiB = 1048576;

// The option set of tarnex, bound to `cli` (or to a scratch object when only
// the usage is needed). Registration order is the order of the usage.
po::options_description Options(CommandLine *cli) {
  po::options_description desc("tarnex");
  desc.add_options()("help,h", "print usage message")(
      "meta_dbs", po::value<std::string>(&cli->meta_dbs),
      "orvel meta db iplists, Format: ip1:port1,ip2:port2,...")(
      "meta_user", po::value<std::string>(&cli->meta_user), "connect meta db user")(
      "meta_passwd", po::value<std::string>(&cli->meta_passwd), "connect meta db password")(
      "cluster_id", po::value<int32_t>(&cli->cluster_id), "dump table from cluster id")(
      "row_group_size", po::value<int32_t>(&cli->row_gsize), "row group size, default: 16MB")(
      "db_table", po::value<std::string>(&cli->db_table),
      "dump table name, Format: db_$$_schema.table")("storage_type",
                                                     po::value<std::string>(&cli->storage_type),
                                                     "storage type hdfs|local, default: local")(
      "hdfs_conf", po::value<std::string>(&cli->hdfs_conf),
      "hdfs configuration option, ex. hdfs://127.0.0.1:9000?/test")(
      "file_dir", po::value<std::string>(&cli->file_dir),
      "local filesystem parquet file store directory, default: ./")(
      "compression_type", po::value<std::string>(&cli->compression_type),
      "parquet file compression type, default:snappy")(
      "parquet_name", po::value<std::string>(&cli->parquet_name),
      "write table data to parquet, default: db_$$_schema-table.parquet")(
      "thread_num", po::value<int32_t>(&cli->thread_num),
      "threads for parallel pull data, default: 5")(
      "batch_num", po::value<int32_t>(&cli->batch_num), "batch write parquet num, default: 1000");
  return desc;
}

// The part of a refused command-line token that may be shown: the longest
// registered option name, as written with its dashes, that the token starts
// with, or nothing. Name characters run on into a value stuck to the name, so
// whatever follows a known name may be a password.
std::string ShownOptionName(const std::string &token, const po::options_description &desc) {
  std::string shown;
  for (const auto &option : desc.options()) {
    for (int style :
         {po::command_line_style::allow_long, po::command_line_style::allow_dash_for_short}) {
      const std::string name = option->canonical_display_name(style);
      if (name.size() > shown.size() && token.rfind(name, 0) == 0) {
        shown = name;
      }
    }
  }
  return shown;
}

void WorkOutOutputNames(CommandLine *cli) {
  std::string base =
      (!cli->file_dir.empty() && cli->storage_type == "local") ? cli->file_dir : "./";
  std::string name = cli->parquet_name.empty() ? cli->db_table + ".parquet" : cli->parquet_name;
  cli->parquet_file = base + "/" + name;
  cli->write_file = base + "/." + name;
}

}  // namespace

void PrintUsage(std::ostream &out) {
  CommandLine scratch;
  out << Options(&scratch) << "\n";
}

CliOutcome ParseCommandLine(int argc, const char *const argv[], CommandLine *cli, std::ostream &out,
                            std::ostream &err) {
  po::options_description desc = Options(cli);
  po::variables_map vm;
  try {
    po::store(po::parse_command_line(argc, argv, desc), vm);
    po::notify(vm);
  } catch (po::error &e) {
    // The parser quotes the whole token it refused, and the value of an
    // option it could not convert; either may be the password. An empty
    // token or value drops its quotation from the message.
    const char *note = "";
    if (auto *named = dynamic_cast<po::error_with_option_name *>(&e)) {
      const std::string token = named->get_option_name();
      const std::string shown = ShownOptionName(token, desc);
      if (shown.empty() && !token.empty()) {
        note = " (the option as given is not shown)";
      } else if (shown.size() < token.size()) {
        note = " (the text attached to it is not shown)";
      }
      named->set_original_token(shown);
      named->set_substitute("value", "");
    }
    err << "tarnex: " << e.what() << note << "\n";
    out << desc << "\n";
    return CliOutcome::kExitFailure;
  }

  if (vm.count("help") || argc <= 1) {
    out << desc << "\n";
    return CliOutcome::kExitSuccess;
  }

  // The cluster has no default: without it the catalogue would be asked for an
  // arbitrary cluster. Workers and batches below 1 would never take a row.
  bool incomplete = cli->meta_dbs.empty() || cli->meta_user.empty() || cli->meta_passwd.empty() ||
                    cli->db_table.empty() || !vm.count("cluster_id");
  bool bad_size = cli->row_gsize == 0 || cli->row_gsize < -1;
  if (incomplete || bad_size || cli->thread_num < 1 || cli->batch_num < 1) {
    out << desc << "\n";
    return CliOutcome::kExitFailure;
  }
  if (cli->row_gsize > 0) cli->row_group_size = static_cast<int64_t>(cli->row_gsize) * kMiB;

  if (cli->storage_type == "hdfs") {
    if (cli->hdfs_conf.empty()) {
      err << "please input hdfs_cnf when storage_type = hdfs\n";
      return CliOutcome::kExitFailure;
    }
    std::vector<std::string> parts = orvel::Tokenize(cli->hdfs_conf, "?");
    if (parts.size() != 2) {
      err << "input hdfs_cnf format wrong, please check\n";
      return CliOutcome::kExitFailure;
    }
    cli->hdfs_url = parts[0];
    cli->hdfs_dir = parts[1];
  }

  WorkOutOutputNames(cli);
  return CliOutcome::kRun;
}

bool SplitTableName(const std::string &db_table, std::string *db, std::ostream &out,
                    std::ostream &err) {
  std::vector<std::string> db_rest = orvel::Tokenize(db_table, "_$$_");
  std::vector<std::string> schema_table;
  if (db_rest.size() == 2) schema_table = orvel::Tokenize(db_rest[1], ".");
  if (schema_table.size() != 2) {
    err << "input db_table " << db_table << " format wrong\n";
    PrintUsage(out);
    return true;
  }
  *db = db_rest[0];
  g_schema = schema_table[0];
  g_table = schema_table[1];
  return false;
}
