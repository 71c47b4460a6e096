// Discovery of the compute nodes and the connection loop, against the test
// cluster's metadata server and relays.

#include "discovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/cluster/cluster_fixture.h"
#include "support/test_env.h"

namespace {

using orvel_test::ComputeCluster;
using orvel_test::Relay;
using orvel_test::TestEnv;

// The metadata server's account comes from the fixture's file; TestEnv throws when a key is
// missing.
std::string MysqlUser() { return TestEnv("MYSQL_USER"); }
std::string MysqlPassword() { return TestEnv("MYSQL_PASSWORD"); }

int CountOccurrences(const std::string &text, const std::string &what) {
  int count = 0;
  // Each search resumes one past the last match, so overlapping occurrences are counted too.
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) {
    ++count;
  }
  return count;
}

TEST(GetConnPgParamsTest, ReadsOnlyTheLiveNodesOfTheClusterBehindEarlierEntries) {
  // `other` is a second cluster; its active node must not appear in the result.
  ComputeCluster cluster, other;
  cluster.AddNodeRow("'10.0.0.1'", "5432", "'u1'", "'p1'", "'active'");
  cluster.AddNodeRow("'10.0.0.2'", "5433", "'u2'", "'p2'", "'deleted'");
  cluster.AddNodeRow("'10.0.0.3'", "5434", "'u3'", "'p3'", "NULL");
  cluster.AddNodeRow("'10.0.0.4'", "NULL", "'u4'", "'p4'", "'active'");
  other.AddNodeRow("'10.0.0.5'", "5435", "'u5'", "'p5'", "'active'");

  // params already holds an entry; GetConnPgParams appends the nodes after it and keeps the entry.
  std::vector<ConnParam> params = {ConnParam("h0", "1", "u0", "p0")};
  // Stderr is captured to check that the empty pieces and the good server write nothing.
  testing::internal::CaptureStderr();
  // Empty pieces of the list are not tried.
  EXPECT_FALSE(GetConnPgParams(",," + orvel_test::MetaDbs() + ",", MysqlUser(), MysqlPassword(),
                               cluster.id(), params));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::vector<ConnParam> expected = {
      ConnParam("h0", "1", "u0", "p0"),
      ConnParam("10.0.0.1", "5432", "u1", "p1"),
      // A NULL status is not selected; a NULL port reads "NULL".
      ConnParam("10.0.0.4", "NULL", "u4", "p4"),
  };
  EXPECT_EQ(params, expected);
}

// The only node is deleted, so the list stays empty; false still means the call succeeded.
TEST(GetConnPgParamsTest, AClusterWithoutNodesIsNoFailure) {
  ComputeCluster cluster;
  cluster.AddNodeRow("'10.0.0.1'", "5432", "'u1'", "'p1'", "'deleted'");
  std::vector<ConnParam> params;
  EXPECT_FALSE(
      GetConnPgParams(orvel_test::MetaDbs(), MysqlUser(), MysqlPassword(), cluster.id(), params));
  EXPECT_TRUE(params.empty());
}

TEST(GetConnPgParamsTest, CommasOnlyTryNoServer) {
  std::vector<ConnParam> params;
  testing::internal::CaptureStderr();
  // With only empty pieces no server is tried, so the call fails (true) and names the whole list
  // in its one message.
  EXPECT_TRUE(GetConnPgParams(",,,", MysqlUser(), MysqlPassword(), 1, params));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "connect meta_dbs ,,, failed\n");
}

TEST(GetConnPgParamsTest, ADownServerCostsFiveAttemptsBeforeTheNextOneAnswers) {
  ComputeCluster cluster;
  cluster.AddNodeRow("'10.0.0.1'", "5432", "'u1'", "'p1'", "'active'");
  // A loopback port used as a metadata server that does not answer, put first in the list.
  const std::string down = "127.0.0.1:" + std::to_string(orvel_test::ClosedPort());
  std::vector<ConnParam> params;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(GetConnPgParams(down + "," + orvel_test::MetaDbs(), MysqlUser(), MysqlPassword(),
                               cluster.id(), params));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(params.size(), 1u);
  // The down server is tried five times, one stderr line each, before the next server answers, and
  // no other line is written.
  EXPECT_EQ(CountOccurrences(err, "mysql host " + down + " connect failed, "), 5) << err;
  EXPECT_EQ(CountOccurrences(err, "\n"), 5) << err;
  // The failure lines never carry the metadata password.
  EXPECT_EQ(err.find(MysqlPassword()), std::string::npos);
}

TEST(ConnectionLoopTest, SpreadsTheConnectionsOverTheNodesInTurn) {
  Relay first, second, third;
  const std::vector<ConnParam> nodes = {
      ConnParam("127.0.0.1", std::to_string(first.port()), orvel_test::ComputeUser(),
                orvel_test::ComputePassword()),
      ConnParam("127.0.0.1", std::to_string(second.port()), orvel_test::ComputeUser(),
                orvel_test::ComputePassword()),
      ConnParam("127.0.0.1", std::to_string(third.port()), orvel_test::ComputeUser(),
                orvel_test::ComputePassword()),
  };
  std::vector<CPGConnPtr> conns;
  // False means success. Five connections over three nodes are handed out in turn (first, second,
  // third, first, second), which gives 2, 2 and 1 logins.
  ASSERT_FALSE(OpenPgConnections(nodes, TestEnv("PG_DATABASE"), 5, &conns));
  EXPECT_EQ(conns.size(), 5u);
  EXPECT_EQ(first.Logins(), 2);
  EXPECT_EQ(second.Logins(), 2);
  EXPECT_EQ(third.Logins(), 1);

  conns.clear();
  // A new call starts again at the first node instead of going on where the last call stopped, so
  // first rises to 3 and second stays at 2.
  ASSERT_FALSE(OpenPgConnections(nodes, TestEnv("PG_DATABASE"), 1, &conns));
  EXPECT_EQ(conns.size(), 1u);
  EXPECT_EQ(first.Logins(), 3);
  EXPECT_EQ(second.Logins(), 2);
}

TEST(PgSqlStmtTest, TheComputeNodeTakesMysqlStyleLimits) {
  Relay relay;
  CPGConnPtr conn = GetPgConn(ConnParam("127.0.0.1", std::to_string(relay.port()),
                                        orvel_test::ComputeUser(), orvel_test::ComputePassword()),
                              TestEnv("PG_DATABASE"));
  ASSERT_TRUE(conn);
  orvel::CPgResult result;
  // The MySQL-style "limit 3, 2" skips three rows and takes two, so x is 4 and then 5.
  ASSERT_FALSE(PgSqlStmt(conn, "select x from generate_series(1, 10) x limit 3, 2", &result));
  ASSERT_EQ(result.GetNumRows(), 2u);
  EXPECT_STREQ(result[0]["x"], "4");
  EXPECT_STREQ(result[1]["x"], "5");
}

// The faults that the export's tests ask of a compute node, counted over the
// queries that match.
TEST(PgSqlStmtTest, RelayFaultsHitTheCountedQueryOnly) {
  // Only queries containing "generate_series" are counted. The second of them comes back short,
  // and the third is delayed by 50 ms.
  Relay relay(
      {"--match", "generate_series", "--short-on", "2", "--delay-on", "3", "--delay-ms", "50"});
  CPGConnPtr conn = GetPgConn(ConnParam("127.0.0.1", std::to_string(relay.port()),
                                        orvel_test::ComputeUser(), orvel_test::ComputePassword()),
                              TestEnv("PG_DATABASE"));
  ASSERT_TRUE(conn);
  orvel::CPgResult result;
  const std::string sql = "select x from generate_series(1, 3) x limit 0, 3";
  for (uint32_t expected_rows : {3u, 2u, 3u}) {
    // "select 1" does not match, so it leaves the relay's count unchanged; only the counted
    // query's row count changes (3, then 2, then 3).
    ASSERT_FALSE(PgSqlStmt(conn, "select 1", &result));
    ASSERT_FALSE(PgSqlStmt(conn, sql, &result));
    EXPECT_EQ(result.GetNumRows(), expected_rows);
  }
  // The relay's log shows that the node received "limit 0, 3" as "limit 3 offset 0".
  EXPECT_NE(relay.Log().find("query 2 select x from generate_series(1, 3) x limit 3 offset 0\n"),
            std::string::npos)
      << relay.Log();
}

// A node whose pooler drops the startup options: the session reads its
// settings back, sets the ones that do not hold, and holds every one.
TEST(GetPgConnTest, SettingsDroppedOnTheWayAreSetAndHold) {
  Relay relay({"--drop-startup", "options"});
  CPGConnPtr conn = GetPgConn(ConnParam("127.0.0.1", std::to_string(relay.port()),
                                        orvel_test::ComputeUser(), orvel_test::ComputePassword()),
                              TestEnv("PG_DATABASE"));
  // Every setting that ExportSessionSettings lists is read back with current_setting and must
  // equal its wanted value.
  ASSERT_TRUE(conn);
  // The test server runs at its defaults, where synchronized scans are on.
  EXPECT_NE(relay.Log().find("SET \"synchronize_seqscans\" = 'off'"), std::string::npos)
      << relay.Log();
  for (const orvel::PGSessionSetting &setting : ExportSessionSettings()) {
    orvel::CPgResult result;
    ASSERT_FALSE(PgSqlStmt(conn, "select current_setting('" + setting.name + "') as v", &result));
    EXPECT_STREQ(result[0]["v"], setting.value.c_str()) << setting.name;
  }
}

// A node that also ignores SET: the first attempt names the settings that do
// not hold and their values, and no second attempt follows.
TEST(GetPgConnTest, SettingsThatCannotBeMadeToHoldEndTheAttempts) {
  Relay relay({"--drop-startup", "options", "--ignore-set"});
  const ConnParam node("127.0.0.1", std::to_string(relay.port()), orvel_test::ComputeUser(),
                       orvel_test::ComputePassword());
  // GetPgConn sets this when the session's settings could not be made to hold, even after SET.
  bool setting_refused = false;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(GetPgConn(node, TestEnv("PG_DATABASE"), &setting_refused));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(setting_refused);
  // One login only: the refused settings stop any second attempt.
  EXPECT_EQ(relay.Logins(), 1);
  // rfind at 0 checks only the start of the message: the node's address, then the first setting
  // that does not hold, with its value and the value needed.
  EXPECT_EQ(err.rfind("connect pg host 127.0.0.1:" + std::to_string(relay.port()) +
                          " failed, session settings do not hold, also after SET: "
                          "synchronize_seqscans is on, needed off; ",
                      0),
            0u)
      << err;
  // The whole report is a single line.
  EXPECT_EQ(CountOccurrences(err, "\n"), 1) << err;

  // The connection loop gives up at once, also with other nodes to try.
  Relay fine;
  // The fine node comes first, so it gets one connection before the loop reaches the node whose
  // settings are refused.
  const std::vector<ConnParam> nodes = {
      ConnParam("127.0.0.1", std::to_string(fine.port()), orvel_test::ComputeUser(),
                orvel_test::ComputePassword()),
      node};
  std::vector<CPGConnPtr> conns;
  testing::internal::CaptureStderr();
  // True means failure. The loop stops at the refusing node with only the fine node's connection
  // open, and the refusing node has logged one more login, two over the test.
  EXPECT_TRUE(OpenPgConnections(nodes, TestEnv("PG_DATABASE"), 5, &conns));
  // The captured stderr is discarded; only the connections and logins are checked.
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(conns.size(), 1u);
  EXPECT_EQ(relay.Logins(), 2);
}

}  // namespace
