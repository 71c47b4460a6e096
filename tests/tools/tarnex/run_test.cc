// tarnex as a process against the test cluster, up to the schema: the exact
// messages and the exit status of each failure path of discovery, the
// connection loop, table location and schema mapping. The cases run at once,
// since most of them wait out the program's own attempts and pauses.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "fixtures/cluster/cluster_fixture.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

namespace {

using orvel_test::ComputeCluster;
using orvel_test::ProcessResult;
using orvel_test::Relay;
using orvel_test::StorageFaultProxy;
using orvel_test::TestEnv;

// Counts matches that may overlap, because each search resumes one character past the previous
// match start; for text "aaa" and what "aa" the loop finds positions 0 and 1 and returns 2.
int CountOccurrences(const std::string &text, const std::string &what) {
  int count = 0;
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) {
    ++count;
  }
  return count;
}

// The size check comes first so the subtraction cannot wrap when tail is longer than text; an
// empty tail always gives true.
bool EndsWith(const std::string &text, const std::string &tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// With position 0, compare clamps the length to the text, so a text shorter than head compares
// unequal instead of throwing.
bool StartsWith(const std::string &text, const std::string &head) {
  return text.compare(0, head.size(), head) == 0;
}

// `err` must be five failed attempts of `sql`, then `stage` with the last
// attempt's error text, and a line end only when `newline`.
void ExpectStatementFailure(const std::string &err, const std::string &sql,
                            const std::string &stage, bool newline) {
  // Each attempt is this prefix followed by that attempt's error text, which runs up to the line
  // end before the next prefix, or before `stage` after the fifth attempt.
  const std::string attempt = "pg execute sql " + sql + " failed, ";
  std::size_t pos = 0;
  std::string last_error;
  for (int i = 0; i < 5; ++i) {
    // An ASSERT here only returns from this helper, so the calling case's other checks still run.
    ASSERT_EQ(err.compare(pos, attempt.size(), attempt), 0) << "attempt " << i << ":\n" << err;
    pos += attempt.size();
    // The first four attempts are bounded by the next attempt's prefix and the fifth by the stage
    // text, so a sixth attempt or a missing stage line fails here.
    const std::size_t next = i < 4 ? err.find(attempt, pos) : err.find(stage, pos);
    ASSERT_NE(next, std::string::npos) << err;
    // The character before each boundary must be a line end, so every attempt's error text closes
    // its own line; next is at least pos, which is past the prefix, so next - 1 stays in range.
    ASSERT_EQ(err[next - 1], '\n') << err;
    // Only the fifth error text survives the loop, and the stage line must repeat it.
    last_error = err.substr(pos, next - 1 - pos);
    pos = next;
  }
  // For stage "S failed, " with fifth error E, the tail must read exactly "S failed, E", plus "\n"
  // only when newline is set.
  EXPECT_EQ(err.substr(pos), stage + last_error + (newline ? "\n" : ""));
}

// The program's usage text, captured so a case can compare it with the process's standard output.
std::string Usage() {
  std::ostringstream out;
  PrintUsage(out);
  return out.str();
}

// name labels the failures through SCOPED_TRACE, args follow the program path on the command line,
// and check runs after RunAll's shared checks.
struct RunCase {
  std::string name;
  std::vector<std::string> args;
  std::function<void(const ProcessResult &)> check;
};

class RunTest : public testing::Test {
 protected:
  // Each table serves one failure path: s1.anyshard gets shard id 2147483647, for which the
  // program is expected to query any shard, and s1.badnode goes to shard 13, whose only node row
  // points at a closed port.
  void SetUp() override {
    db_ = std::make_unique<orvel_test::ComputeDatabase>("run");
    db_->Exec(R"sql(
      CREATE SCHEMA s1;
      CREATE TABLE s1.plain (c int);
      CREATE TABLE s1.anyshard (c int);
      CREATE TABLE s1.badnode (c int);
      CREATE TABLE s1.dt (c int);
      CREATE TABLE public.pt (k int) PARTITION BY LIST (k);
      CREATE TABLE public.pt_1 PARTITION OF public.pt FOR VALUES IN (1);
      INSERT INTO orvel_shadow.pg_shard VALUES (13, 13);
    )sql");
    db_->Exec("INSERT INTO orvel_shadow.pg_shard_node VALUES (13, 13, '127.0.0.1', " +
              std::to_string(storage_down_port_) + ")");
    // s1.plain, s1.dt and public.pt_1 share shard 1, the shard the master-node and storage-node
    // queries in the location test ask about.
    for (const char *table : {"s1.plain", "s1.dt", "public.pt_1"}) db_->SetShard(table, "1");
    db_->SetShard("s1.anyshard", "2147483647");
    db_->SetShard("s1.badnode", "13");
    // The storage database name comes from the fixture, so it is quoted with backticks; only plain
    // and dt get storage-side tables.
    const std::string s1 = "`" + db_->CreateStorageDatabase("s1") + "`";
    orvel_test::MysqlExec("CREATE TABLE " + s1 + ".plain (c int)");
    // The datetime column is a word the type table refuses, which the "type word outside the
    // table" case relies on.
    orvel_test::MysqlExec("CREATE TABLE " + s1 + ".dt (c int, d datetime)");
  }

  // Drops every account that MysqlUser made; IF EXISTS keeps teardown from failing when a creation
  // did not finish.
  void TearDown() override {
    for (const std::string &user : mysql_users_) {
      orvel_test::MysqlExec("DROP USER IF EXISTS '" + user + "'@'%'");
    }
  }

  // The table name of db_table for `schema`.`table` in the run's database.
  std::string DbTable(const std::string &schema_table) const {
    // For a database named d, "s1.plain" becomes "d_$$_s1.plain".
    return db_->name() + "_$$_" + schema_table;
  }

  // A cluster of its own whose one node is the fixture's first compute node.
  ComputeCluster &SharedNodeCluster() {
    // RELAY_PORTS is a comma-separated list; the text before the first comma is its first port, or
    // the whole value when there is no comma.
    std::string first_port = TestEnv("RELAY_PORTS");
    first_port = first_port.substr(0, first_port.find(','));
    // Clusters are held by unique_ptr, so the returned reference stays valid when the vector later
    // grows.
    clusters_.push_back(std::make_unique<ComputeCluster>());
    clusters_.back()->AddNode(std::stoi(first_port));
    return *clusters_.back();
  }

  // A cluster whose one node is a relay of its own, with `faults`.
  ComputeCluster &FaultyNodeCluster(const std::vector<std::string> &faults) {
    // The relay lives in relays_ for the whole test, so its port stays open while the processes
    // run.
    relays_.push_back(std::make_unique<Relay>(faults));
    clusters_.push_back(std::make_unique<ComputeCluster>());
    clusters_.back()->AddNode(relays_.back()->port());
    return *clusters_.back();
  }

  // A MySQL account limited as `limits` says (an SQL tail such as "WITH ...").
  std::string MysqlUser(const std::string &limits) {
    // A unique name keeps accounts from colliding, and recording it lets TearDown drop it; with
    // empty limits the account gets no grants, which is how the comp_nodes statement gets refused.
    const std::string user = orvel_test::UniqueName("tarnex_limited");
    orvel_test::MysqlExec("CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + kLimitedPassword +
                          "' " + limits);
    mysql_users_.push_back(user);
    return user;
  }

  // The defaults are the full metadata account; cases edit the result by position, where index 1
  // is the meta_dbs value and back() is the thread_num value.
  std::vector<std::string> Args(int32_t cluster_id, const std::string &db_table,
                                const std::string &user = TestEnv("MYSQL_USER"),
                                const std::string &password = TestEnv("MYSQL_PASSWORD")) const {
    return {"--meta_dbs",    orvel_test::MetaDbs(),
            "--meta_user",   user,
            "--meta_passwd", password,
            "--cluster_id",  std::to_string(cluster_id),
            "--db_table",    db_table,
            "--thread_num",  "1"};
  }

  // Runs every case at once, then checks each: status 255 and the case's own checks.
  void RunAll(const std::vector<RunCase> &cases) {
    // std::launch::async starts each process on its own thread at once, so their retries and
    // pauses overlap; the default policy could defer a run until get.
    std::vector<std::future<ProcessResult>> runs;
    for (const RunCase &c : cases) {
      std::vector<std::string> argv = {orvel_test::TarnexPath()};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      runs.push_back(std::async(std::launch::async, orvel_test::RunProcess, argv));
    }
    // Results are collected in case order, and get blocks until that case's process has ended.
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].name);
      const ProcessResult result = runs[i].get();
      EXPECT_EQ(result.status, 255);
      // None of the passwords may appear on either stream in any case, including the wrong
      // password the metadata server stores.
      for (const std::string &secret :
           {TestEnv("MYSQL_PASSWORD"), TestEnv("CN_PASSWORD"), std::string(kLimitedPassword)}) {
        EXPECT_EQ(result.err.find(secret), std::string::npos) << result.err;
        EXPECT_EQ(result.out.find(secret), std::string::npos) << result.out;
      }
      cases[i].check(result);
    }
  }

  // The password of every MysqlUser account, also listed among the secrets RunAll checks.
  static constexpr const char *kLimitedPassword = "Limited5ecret";
  // Nothing listens here; shard 13's only node uses this port, so connecting to it fails.
  const int storage_down_port_ = orvel_test::ClosedPort();
  std::unique_ptr<orvel_test::ComputeDatabase> db_;
  std::vector<std::unique_ptr<Relay>> relays_;
  std::vector<std::unique_ptr<ComputeCluster>> clusters_;
  std::vector<std::string> mysql_users_;
};

TEST_F(RunTest, DiscoveryAndConnectionFailures) {
  // Host and port with nothing listening, used as the whole metadata address list.
  const std::string meta_down = "127.0.0.1:" + std::to_string(orvel_test::ClosedPort());
  const std::string node_down = std::to_string(orvel_test::ClosedPort());

  ComputeCluster &shared = SharedNodeCluster();
  // This cluster's only row is deleted, and the comp_nodes query excludes deleted rows, so
  // discovery finds no node.
  clusters_.push_back(std::make_unique<ComputeCluster>());
  ComputeCluster &no_live_node = *clusters_.back();
  no_live_node.AddNodeRow("'127.0.0.1'", node_down, "'u'", "'p'", "'deleted'");
  clusters_.push_back(std::make_unique<ComputeCluster>());
  ComputeCluster &wrong_password = *clusters_.back();
  // The row points at the real first node with the real compute user but a wrong password, so
  // every connection is refused.
  wrong_password.AddNodeRow("'127.0.0.1'",
                            TestEnv("RELAY_PORTS").substr(0, TestEnv("RELAY_PORTS").find(',')),
                            "'" + orvel_test::ComputeUser() + "'", "'Wr0ngPassw0rd'", "'active'");
  // A deleted node and a node of another cluster, both down: never tried.
  clusters_.push_back(std::make_unique<ComputeCluster>());
  ComputeCluster &mixed = *clusters_.back();
  mixed.AddNodeRow("'127.0.0.1'", node_down, "'u'", "'p'", "'deleted'");
  // mixed's live node is the fixture's first node; its deleted row points at the closed port.
  mixed.AddNode(std::stoi(TestEnv("RELAY_PORTS").substr(0, TestEnv("RELAY_PORTS").find(','))));
  clusters_.push_back(std::make_unique<ComputeCluster>());
  // This cluster's active row on the closed port is the "node of another cluster" that mixed must
  // not try.
  clusters_.back()->AddNodeRow("'127.0.0.1'", node_down, "'u'", "'p'", "'active'");

  // A node behind a pooler that drops the startup options and ignores SET.
  ComputeCluster &settings_ignored =
      FaultyNodeCluster({"--drop-startup", "options", "--ignore-set"});
  // Kept to build the exact expected message, which names the relay's port.
  const std::string settings_ignored_port = std::to_string(relays_.back()->port());

  const std::string unprivileged = MysqlUser("");
  std::vector<std::string> commas_only = Args(shared.id(), DbTable("s1.plain"));
  // Replaces the meta_dbs value with an address list that holds only separators.
  commas_only[1] = ",,,";
  // The table value has no valid format; the expected output shows the metadata connection fails
  // before the name is ever checked.
  std::vector<std::string> meta_down_args = Args(shared.id(), "no_table_format");
  meta_down_args[1] = meta_down;
  std::vector<std::string> mixed_args = Args(mixed.id(), DbTable("s1.missing"));
  // Raises thread_num from 1 to 5.
  mixed_args.back() = "5";

  // The program's exact query text, which its error messages quote byte for byte, so it is built
  // from the same cluster id.
  const std::string comp_nodes_sql =
      "select hostaddr, port, user_name, passwd from orvel_metadata_db.comp_nodes where "
      "db_cluster_id=" +
      std::to_string(shared.id()) + " and status<>'deleted'";

  RunAll({
      {"commas only", commas_only,
       [](const ProcessResult &r) {
         // No retries: an unusable address list fails at once.
         EXPECT_EQ(r.err, "connect meta_dbs ,,, failed\nget connect pg params failed\n");
         EXPECT_EQ(r.out, "");
       }},
      {"metadata server down, table name never looked at", meta_down_args,
       [&](const ProcessResult &r) {
         // Five connection attempts to the metadata address come before the final lines.
         EXPECT_EQ(CountOccurrences(r.err, "mysql host " + meta_down + " connect failed, "), 5)
             << r.err;
         EXPECT_TRUE(EndsWith(
             r.err, "\nconnect meta_dbs " + meta_down + " failed\nget connect pg params failed\n"))
             << r.err;
         EXPECT_EQ(r.out, "");
       }},
      {"comp_nodes statement refused",
       Args(shared.id(), DbTable("s1.plain"), unprivileged, kLimitedPassword),
       [&](const ProcessResult &r) {
         // The message quotes the refused query and ends with the server's error text.
         EXPECT_TRUE(StartsWith(r.err, "get comp_nodes sql " + comp_nodes_sql + " failed, "))
             << r.err;
         // The error text ends the line without a line end of its own.
         EXPECT_TRUE(EndsWith(r.err, "sql: " + comp_nodes_sql + " get connect pg params failed\n"))
             << r.err;
       }},
      {"no live node", Args(no_live_node.id(), DbTable("s1.plain")),
       [](const ProcessResult &r) { EXPECT_EQ(r.err, "get available pg node failed\n"); }},
      {"malformed table name after discovery", Args(shared.id(), "d_$$_s.t.u"),
       [](const ProcessResult &r) {
         // The name check runs only after discovery succeeds on a live cluster; a bad name also
         // prints usage to stdout.
         EXPECT_EQ(r.err, "input db_table d_$$_s.t.u format wrong\n");
         EXPECT_EQ(r.out, Usage());
       }},
      {"node refuses the password", Args(wrong_password.id(), DbTable("s1.plain")),
       [&](const ProcessResult &r) {
         const std::string port =
             TestEnv("RELAY_PORTS").substr(0, TestEnv("RELAY_PORTS").find(','));
         // Two whole passes of five attempts, then the loop gives up.
         EXPECT_EQ(CountOccurrences(r.err, "connect pg host 127.0.0.1:" + port + " failed, "), 10)
             << r.err;
         // The stored password must not leak into the connection errors.
         EXPECT_EQ(r.err.find("Wr0ngPassw0rd"), std::string::npos);
         EXPECT_TRUE(EndsWith(r.err, "\nget available pg connect failed\n")) << r.err;
       }},
      {"node does not take the session settings", Args(settings_ignored.id(), DbTable("s1.plain")),
       [&](const ProcessResult &r) {
         // One attempt only, as the next would meet the same settings; the
         // test server runs at PostgreSQL's defaults.
         EXPECT_EQ(r.err, "connect pg host 127.0.0.1:" + settings_ignored_port +
                              " failed, session settings do not hold, also after SET: "
                              "synchronize_seqscans is on, needed off; "
                              "max_parallel_workers_per_gather is 2, needed 0; "
                              "enable_indexscan is on, needed off; "
                              "enable_indexonlyscan is on, needed off; "
                              "enable_bitmapscan is on, needed off; "
                              "extra_float_digits is 1, needed 3\n"
                              "get available pg connect failed\n");
       }},
      {"deleted and foreign nodes never tried", mixed_args,
       [](const ProcessResult &r) { EXPECT_EQ(r.err, "get result tuple number too many\n"); }},
  });
}

TEST_F(RunTest, LocationAndSchemaFailures) {
  // The parent's oid appears literally in the partition list query and its stage message.
  const std::string pt_oid = db_->Value("SELECT 'public.pt'::regclass::oid");
  const std::string pt_1_oid = db_->Value("SELECT 'public.pt_1'::regclass::oid");
  // Builds the table lookup query as the program sends it, with the names inside E'' literals.
  auto lookup_sql = [](const std::string &relname, const std::string &ns) {
    return "select t1.oid, t1.relshardid from pg_class t1 where t1.relname=E'" + relname +
           "' and t1.relnamespace=(select oid from pg_namespace where nspname=E'" + ns + "')";
  };
  const std::string partitions_sql =
      "SELECT c.oid::pg_catalog.regclass, pg_catalog.pg_get_expr(c.relpartbound, c.oid), c.oid AS "
      "partition_oid FROM pg_catalog.pg_class c, pg_catalog.pg_inherits i WHERE c.oid=i.inhrelid "
      "AND i.inhparent = '" +
      pt_oid + "' ORDER BY c.oid::pg_catalog.regclass::pg_catalog.text;";
  // The shard lookup the program sends for the single partition pt_1.
  const std::string partition_lookup_sql =
      "select t1.relshardid from pg_class t1 where t1.oid='" + pt_1_oid + "'";
  // Queries for shard 1's master node and its host and port, the shard of s1.plain.
  const std::string master_sql = "select master_node_id from pg_shard where id=1";
  const std::string node_sql = "select hostaddr, port from pg_shard_node where shard_id=1 and id=1";
  // The closed storage port from the fixture, as it appears in the storage connection messages.
  const std::string storage_down = "127.0.0.1:" + std::to_string(storage_down_port_);

  // A storage master node that drops the connection of the column query.
  StorageFaultProxy storage_proxy("INFORMATION_SCHEMA");
  // Shard 14's only node is the fault proxy, so a table on shard 14 reaches it for the column
  // query.
  db_->Exec(
      "INSERT INTO orvel_shadow.pg_shard VALUES (14, 14); "
      "INSERT INTO orvel_shadow.pg_shard_node VALUES (14, 14, '127.0.0.1', " +
      std::to_string(storage_proxy.port()) + ")");
  db_->Exec("CREATE TABLE s1.proxied (c int)");
  db_->SetShard("s1.proxied", "14");
  // The storage-side schema name is the run's database name joined to "s1" by "_$$_".
  const std::string proxied_sql =
      "select COLUMN_NAME, DATA_TYPE, IS_NULLABLE, COLUMN_TYPE from INFORMATION_SCHEMA.COLUMNS "
      "where "
      "TABLE_NAME='proxied' and TABLE_SCHEMA='" +
      db_->name() + "_$$_s1'";
  // Output directory for the datetime case; it must still be empty afterwards.
  const orvel_test::TempDir out_dir;
  // The case writes into out_dir through --file_dir.
  std::vector<std::string> datetime_args = Args(SharedNodeCluster().id(), DbTable("s1.dt"));
  datetime_args.insert(datetime_args.end(), {"--file_dir", out_dir.path()});

  RunAll({
      {"table lookup fails",
       Args(FaultyNodeCluster({"--match", "t1.relname", "--drop-on", "1"}).id(),
            DbTable("s1.plain")),
       [&](const ProcessResult &r) {
         // This stage line ends with a line end after the error text.
         ExpectStatementFailure(
             r.err, lookup_sql("plain", "s1"),
             "get table plain relation shard sql " + lookup_sql("plain", "s1") + " failed, ", true);
       }},
      {"partition list fails",
       Args(FaultyNodeCluster({"--match", "pg_inherits", "--drop-on", "1"}).id(),
            DbTable("public.pt")),
       [&](const ProcessResult &r) {
         ExpectStatementFailure(
             r.err, partitions_sql,
             "get table " + pt_oid + " sub_table sql " + partitions_sql + " failed, ", true);
       }},
      {"partition lookup fails",
       Args(FaultyNodeCluster({"--match", "t1.oid=", "--drop-on", "1"}).id(), DbTable("public.pt")),
       [&](const ProcessResult &r) {
         ExpectStatementFailure(
             r.err, partition_lookup_sql,
             "get table pt relation shard sql " + partition_lookup_sql + " failed, ", true);
       }},
      {"any shard fails",
       Args(FaultyNodeCluster({"--match", "from pg_shard limit", "--drop-on", "1"}).id(),
            DbTable("s1.anyshard")),
       [&](const ProcessResult &r) {
         ExpectStatementFailure(r.err, "select id from pg_shard limit 1",
                                "get reshardid sql select id from pg_shard limit 1 failed, ", true);
       }},
      {"master node fails",
       Args(FaultyNodeCluster({"--match", "master_node_id", "--drop-on", "1"}).id(),
            DbTable("s1.plain")),
       [&](const ProcessResult &r) {
         // For the master-node and storage-node statements, the stage line ends with the error
         // text and no line end.
         ExpectStatementFailure(r.err, master_sql,
                                "get master_node_id sql " + master_sql + " failed, ", false);
       }},
      {"storage master node fails",
       Args(FaultyNodeCluster({"--match", "pg_shard_node", "--drop-on", "1"}).id(),
            DbTable("s1.plain")),
       [&](const ProcessResult &r) {
         ExpectStatementFailure(r.err, node_sql,
                                "get storage master node sql " + node_sql + "failed, ", false);
       }},
      {"storage master node down", Args(SharedNodeCluster().id(), DbTable("s1.badnode")),
       [&](const ProcessResult &r) {
         // Five connection attempts to the storage node come before the final line.
         EXPECT_EQ(CountOccurrences(r.err, "mysql host " + storage_down + " connect failed, "), 5)
             << r.err;
         // The host and "storage node failed" run together with no space, as the program prints
         // it.
         EXPECT_TRUE(EndsWith(r.err, "\nconnect host " + storage_down + "storage node failed\n"))
             << r.err;
       }},
      {"column list fails", Args(SharedNodeCluster().id(), DbTable("s1.proxied")),
       [&](const ProcessResult &r) {
         // "column infos sql" is followed by the query with no space, and the proxy's dropped
         // connection supplies the error text.
         EXPECT_TRUE(
             StartsWith(r.err, "get table proxied column infos sql" + proxied_sql + " failed, "))
             << r.err;
         // The error text ends the run without a line end.
         EXPECT_TRUE(EndsWith(r.err, "sql: " + proxied_sql)) << r.err;
       }},
      {"type word outside the table", datetime_args,
       [&](const ProcessResult &r) {
         // This path writes nothing to stderr and no file, yet RunAll still expects status 255.
         EXPECT_EQ(r.err, "");
         EXPECT_TRUE(std::filesystem::is_empty(out_dir.path()));
       }},
  });
}

}  // namespace
