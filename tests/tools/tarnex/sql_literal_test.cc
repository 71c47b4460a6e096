// The string literals that carry names into SQL, read back by the real
// servers: each must stand for exactly its text and never end early.

#include "sql_literal.h"

#include <gtest/gtest.h>

#include <string>

#include "common/mysql_conn.h"
#include "fixtures/cluster/cluster_fixture.h"
#include "support/test_env.h"

namespace {

using orvel_test::TestEnv;

const char *const kTexts[] = {
    "plain",
    "it's",
    "back\\slash",
    "\\'",
    "tail\\",
    "'; select 1; --",
    "quote\"double",
    "\xc3\xbcnic\xc3\xb6"
    "de",
    "\\\\''\\",
    "",
};

TEST(PgStringLiteralTest, StandsForItsTextUnderBothStringSettings) {
  for (const char *setting : {"on", "off"}) {
    for (const std::string text : kTexts) {
      SCOPED_TRACE(std::string(setting) + ": " + text);
      EXPECT_EQ(orvel_test::PgValue(TestEnv("PG_DATABASE"),
                                    std::string("set standard_conforming_strings=") + setting +
                                        "; select " + PgStringLiteral(text) + " || 'end'"),
                text + "end");
    }
  }
}

std::string MysqlSelect(orvel::CMysqlConn &conn, const std::string &literal) {
  orvel::MysqlResult result;
  const std::string sql = "select concat(" + literal + ", 'end') as v";
  if (conn.sendStmt(sql.c_str(), sql.size(), &result) || result.GetRowsNum() != 1) {
    return std::string("failed: ") + conn.getErr();
  }
  return result[0]["v"];
}

TEST(MysqlStringLiteralTest, StandsForItsTextAndNeverEndsEarly) {
  orvel::MysqlOption option;
  option.ip_ = TestEnv("MYSQL_HOST");
  option.port_num_ = static_cast<uint32_t>(std::stoul(TestEnv("MYSQL_PORT")));
  option.user_ = TestEnv("MYSQL_USER");
  option.pwd_ = TestEnv("MYSQL_PASSWORD");
  orvel::CMysqlConn conn(option);
  ASSERT_FALSE(conn.connect()) << conn.getErr();
  for (const std::string text : kTexts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(MysqlSelect(conn, MysqlStringLiteral(text)), text + "end");
  }
  // Where backslashes are plain characters the literal must still stand
  // for its text, or a name with a backslash would match nothing.
  const std::string mode = "set session sql_mode='NO_BACKSLASH_ESCAPES'";
  ASSERT_FALSE(conn.sendStmt(mode.c_str(), mode.size(), nullptr)) << conn.getErr();
  for (const std::string text : kTexts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(MysqlSelect(conn, MysqlStringLiteral(text)), text + "end");
  }
  // And it finds a catalogue name that holds one, as the column lookup does.
  const std::string db = orvel_test::UniqueName("lit") + "\\'x";
  orvel_test::MysqlExec("CREATE DATABASE `" + db + "`");
  orvel::MysqlResult result;
  const std::string lookup =
      "select SCHEMA_NAME from INFORMATION_SCHEMA.SCHEMATA where SCHEMA_NAME=" +
      MysqlStringLiteral(db);
  EXPECT_FALSE(conn.sendStmt(lookup.c_str(), lookup.size(), &result)) << conn.getErr();
  EXPECT_EQ(result.GetRowsNum(), 1u);
  orvel_test::MysqlExec("DROP DATABASE `" + db + "`");
}

}  // namespace
