/*
 * Creates tables on the test cluster, runs the tarnex binary as a child process, and reads
 * exported parquet files back through a node script that runs several readers. ClusterTable puts
 * rows and the shard mapping on the compute node and the column definitions on the storage node.
 * ClusterArgs and ExportTest::Export assemble the command line. RunTarnex and ReadParquet both
 * start their child through Spawn, with output in temporary files, then collect the exit code with
 * WaitExit. ReadParquet turns the readers' output into one compact JSON document. DataRows and
 * NormalizeRow bring actual and expected rows into the same text form. The ORVEL_BINARY_DIR and
 * ORVEL_SOURCE_DIR environment variables must be set.
 */
#include "export_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "support/test_env.h"

// The parent's environment, copied into the child's environment below.
extern char **environ;

namespace fs = std::filesystem;
using orvel_test::TestEnv;

namespace tarnex_test {
namespace {

// Reads the whole file in binary mode. A file that cannot be opened yields an empty string.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Doubles embedded quote characters, so a"b becomes "a""b". MysqlQuote does the same with
// backticks.
std::string PgQuote(const std::string &name) {
  std::string quoted = "\"";
  for (char c : name) quoted += (c == '"') ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string MysqlQuote(const std::string &name) {
  std::string quoted = "`";
  for (char c : name) quoted += (c == '`') ? std::string("``") : std::string(1, c);
  return quoted + "`";
}

// Starts argv with stdout and stderr into files; returns the pid.
pid_t Spawn(const std::vector<std::string> &argv, const std::string &cwd,
            const std::vector<std::string> &extra_env, const std::string &out_path,
            const std::string &err_path) {
  // Entries are keyed by the text before '=', so an extra entry replaces an inherited one of the
  // same name. The map also sorts the child's environment by name.
  std::map<std::string, std::string> env;
  for (char **e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    env[entry.substr(0, entry.find('='))] = entry;
  }
  for (const std::string &entry : extra_env) env[entry.substr(0, entry.find('='))] = entry;
  std::vector<std::string> env_entries;
  for (auto &kv : env) env_entries.push_back(kv.second);
  std::vector<char *> envp, args;
  for (std::string &e : env_entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  // posix_spawnp takes non-const char pointers. The copies in argv_copy and env_entries keep that
  // storage alive until the call returns.
  std::vector<std::string> argv_copy(argv);
  for (std::string &a : argv_copy) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input comes from /dev/null, so the child reads end of file instead of waiting. Output
  // files are truncated on every run.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  // A non-portable extension. An empty cwd leaves the child in the parent's directory.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  // posix_spawnp searches PATH for args[0]. RunTarnex always passes an absolute path; ReadParquet
  // passes "node".
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

// Retries when a signal interrupts the wait. It returns the exit code, or -1 when the child did
// not exit normally, which RunResult documents as death by signal.
int WaitExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The kWriteNanAndInfFlag makes NaN and infinities come out as bare NaN, Infinity and -Infinity
// instead of making the writer fail.
std::string Serialize(const rapidjson::Value &value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                    rapidjson::CrtAllocator, rapidjson::kWriteNanAndInfFlag>
      writer(buffer);
  value.Accept(writer);
  return buffer.GetString();
}

ClusterTable::ClusterTable(const std::vector<Column> &columns, const std::vector<std::string> &rows)
    : db_("tx"), schema_("s"), table_(orvel_test::UniqueName("t")) {
  std::string pg_columns, mysql_columns;
  for (const Column &c : columns) {
    if (!pg_columns.empty()) pg_columns += ", ";
    if (!mysql_columns.empty()) mysql_columns += ", ";
    pg_columns += PgQuote(c.name) + " " + c.pg_type;
    // Only the storage side spells out NULL or NOT NULL. The compute-node columns carry the type
    // alone.
    mysql_columns += MysqlQuote(c.name) + " " + c.mysql_type + (c.nullable ? " NULL" : " NOT NULL");
  }
  // All statements go to the node in one Exec. For columns {id integer} and rows {"(1)"} it is:
  // create schema "s"; create table "s"."t…" ("id" integer);insert into "s"."t…" values (1);
  std::string sql = "create schema " + PgQuote(schema_) + "; create table " + QualifiedName() +
                    " (" + pg_columns + ");";
  for (const std::string &row : rows)
    sql += "insert into " + QualifiedName() + " values " + row + ";";
  db_.Exec(sql);
  // Maps the table to shard "1". The storage database is then created from the schema, and the
  // table is created there under the same name.
  db_.SetShard(QualifiedName(), "1");
  const std::string storage = db_.CreateStorageDatabase(schema_);
  orvel_test::MysqlExec("create table " + MysqlQuote(storage) + "." + MysqlQuote(table_) + " (" +
                        mysql_columns + ")");
}

std::string ClusterTable::QualifiedName() const { return PgQuote(schema_) + "." + PgQuote(table_); }

RunResult RunTarnex(const std::vector<std::string> &args, const std::string &cwd,
                    const std::vector<std::string> &env) {
  const orvel_test::TempDir dir;
  std::vector<std::string> argv = {std::string(std::getenv("ORVEL_BINARY_DIR")) +
                                   "/tools/tarnex/tarnex"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult result;
  // The child must have exited before its output files are read, so WaitExit runs first.
  result.status = WaitExit(Spawn(argv, cwd, env, dir.File("out"), dir.File("err")));
  result.out = ReadFile(dir.File("out"));
  result.err = ReadFile(dir.File("err"));
  return result;
}

// A cluster_id of 0 takes CLUSTER_ID from the test environment. Any other number is passed as
// given.
std::vector<std::string> ClusterArgs(const std::string &db_table, int cluster_id) {
  return {"--meta_dbs",    TestEnv("META_DBS"),
          "--meta_user",   TestEnv("MYSQL_USER"),
          "--meta_passwd", TestEnv("MYSQL_PASSWORD"),
          "--cluster_id",  cluster_id ? std::to_string(cluster_id) : TestEnv("CLUSTER_ID"),
          "--db_table",    db_table};
}

namespace {

// Expects a decimal digit or a lower-case a to f.
int HexDigit(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// One value as the readers' script prints it (integers as decimal text, byte
// arrays as hex, floating point as numbers or "NaN"/"Infinity"/"-0"), turned
// into plain JSON of the column's physical type.
std::string PlainValue(const rapidjson::Value &value, const std::string &type) {
  if (value.IsNull()) return "null";
  if (value.IsBool()) return value.GetBool() ? "true" : "false";
  if (type == "BYTE_ARRAY") {
    std::string hex = value.GetString(), bytes;
    // Decodes pairs of hex digits, for example "6869" to "hi", which becomes "\"hi\"". A trailing
    // odd digit is dropped.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes += static_cast<char>(HexDigit(hex[i]) * 16 + HexDigit(hex[i + 1]));
    }
    rapidjson::Value text(bytes.data(), static_cast<rapidjson::SizeType>(bytes.size()));
    return Serialize(text);
  }
  // Returned without quotes, so "123" lands as the bare number 123 and "NaN" as bare NaN in the
  // rebuilt text.
  if (value.IsString()) return value.GetString();  // integers, NaN, Infinity, -0
  return Serialize(value);
}

}  // namespace

rapidjson::Document ReadParquet(const std::string &path, const std::vector<std::string> &only) {
  const orvel_test::TempDir dir;
  const std::string script =
      std::string(std::getenv("ORVEL_SOURCE_DIR")) + "/tests/fixtures/parquet-read.mjs";
  std::vector<std::string> argv = {"node", script, path};
  argv.insert(argv.end(), only.begin(), only.end());
  // The optional reader names follow the path. The script's output must be one JSON object keyed
  // by reader.
  const int status = WaitExit(Spawn(argv, "", {}, dir.File("out"), dir.File("err")));
  const std::string out = ReadFile(dir.File("out"));
  const std::string err = ReadFile(dir.File("err"));
  rapidjson::Document doc;
  doc.SetObject();
  rapidjson::Document readers;
  readers.Parse<rapidjson::kParseFullPrecisionFlag>(out.c_str());
  if (status != 0 || readers.HasParseError() || !readers.IsObject()) {
    ADD_FAILURE() << "readers failed on " << path << ": " << err << out;
    // On any failure an empty object is returned, so a caller's HasMember assertion stops the
    // test.
    return doc;
  }
  for (const auto &reader : readers.GetObject()) {
    if (reader.value.HasMember("error")) {
      ADD_FAILURE() << reader.name.GetString() << " cannot read " << path << ": "
                    << reader.value["error"].GetString();
      return doc;
    }
  }
  // Every reader must see the same values.
  const std::string rows = Serialize(readers["hyparquet"]["rows"]);
  for (const auto &reader : readers.GetObject()) {
    EXPECT_EQ(Serialize(reader.value["rows"]), rows)
        << "hyparquet and " << reader.name.GetString() << " disagree";
  }

  const rapidjson::Value &meta = readers["hyparquet"]["metadata"];
  std::vector<std::string> types;
  std::string columns, groups, codecs;
  // Only hyparquet's metadata is used. `types` keeps one physical type per leaf, in schema order,
  // for PlainValue below.
  for (const auto &element : meta["schema"].GetArray()) {
    // The first schema element is skipped by address comparison.
    if (&element == &meta["schema"][0]) continue;  // the root group
    types.push_back(element["type"].GetString());
    rapidjson::Document column;
    column.SetObject();
    column.AddMember("name", rapidjson::Value(element["name"], column.GetAllocator()),
                     column.GetAllocator());
    column.AddMember("type", rapidjson::Value(element["type"], column.GetAllocator()),
                     column.GetAllocator());
    column.AddMember("repetition",
                     rapidjson::Value(element["repetition_type"], column.GetAllocator()),
                     column.GetAllocator());
    columns += (columns.empty() ? "" : ",") + Serialize(column);
  }
  std::vector<std::string> codec_names;
  for (const auto &group : meta["row_groups"].GetArray()) {
    // num_rows is passed as INT64 so that a string count is copied as a bare number.
    groups += (groups.empty() ? "" : ",") + PlainValue(group["num_rows"], "INT64");
    for (const auto &chunk : group["columns"].GetArray()) {
      const std::string codec = chunk["codec"].GetString();
      // Codecs are listed once each, in the order they first appear across row groups and columns.
      if (std::find(codec_names.begin(), codec_names.end(), codec) == codec_names.end()) {
        codec_names.push_back(codec);
        codecs += (codecs.empty() ? "\"" : ",\"") + codec + "\"";
      }
    }
  }
  std::string data;
  for (const auto &row : readers["hyparquet"]["rows"].GetArray()) {
    std::string line;
    for (rapidjson::SizeType i = 0; i < row.Size(); ++i) {
      // types[i] assumes the values of a row follow the leaves in schema order.
      line += (i ? "," : "") + PlainValue(row[i], types[i]);
    }
    data += (data.empty() ? "[" : ",[") + line + "]";
  }
  const std::string text = "{\"rows\":" + std::to_string(readers["hyparquet"]["rows"].Size()) +
                           ",\"row_groups\":[" + groups + "],\"codecs\":[" + codecs +
                           "],\"columns\":[" + columns + "],\"data\":[" + data + "]}";
  // Bare NaN and Infinity need kParseNanAndInfFlag. Full precision keeps 17-digit doubles and
  // large INT64 values exact.
  doc.Parse<rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag>(text.c_str());
  if (doc.HasParseError()) ADD_FAILURE() << "cannot rebuild the readers' output: " << text;
  return doc;
}

std::vector<std::string> DataRows(const rapidjson::Document &file) {
  std::vector<std::string> rows;
  // Returns no rows for a document without data, such as one from a failed read.
  if (!file.IsObject() || !file.HasMember("data")) return rows;
  for (const auto &row : file["data"].GetArray()) rows.push_back(Serialize(row));
  return rows;
}

// Parsing and re-serializing gives expected rows the same spacing and number form as DataRows, so
// "[1, 2]" becomes "[1,2]". Invalid JSON is returned unchanged after a failure is recorded.
std::string NormalizeRow(const std::string &json) {
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag>(json.c_str());
  if (doc.HasParseError()) {
    ADD_FAILURE() << "expected row is no JSON: " << json;
    return json;
  }
  return Serialize(doc);
}

RunResult ExportTest::Export(const ClusterTable &table, const std::vector<std::string> &options,
                             int cluster_id) const {
  std::vector<std::string> args = ClusterArgs(table.db_table(), cluster_id);
  // The caller's options come after the defaults, and the run uses dir_ as its working directory.
  args.insert(args.end(), {"--file_dir", dir_, "--parquet_name", "x.parquet"});
  args.insert(args.end(), options.begin(), options.end());
  return RunTarnex(args, dir_);
}

void ExportTest::ExpectSuccess(const RunResult &run, const ClusterTable &table) const {
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "dump table: " + table.table() + " into parquet success ...\n");
  // A successful run must leave no hidden file behind.
  EXPECT_FALSE(FileExists(HiddenFile()));
}

void ExportTest::ExpectFailure(const RunResult &run) const {
  EXPECT_EQ(run.status, 255) << run.err;
  EXPECT_EQ(run.out, "");
  // A failed run must leave nothing under the final name.
  EXPECT_FALSE(FileExists(File()));
}

bool FileExists(const std::string &path) { return fs::exists(path); }

}  // namespace tarnex_test
