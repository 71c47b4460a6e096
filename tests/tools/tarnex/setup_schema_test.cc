// SetupSchema against the test cluster: table location through the shadow
// catalogue of a compute node, columns from the storage master node.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "discovery.h"
#include "fixtures/cluster/cluster_fixture.h"
#include "schema_mapping.h"
#include "support/test_env.h"

namespace {

using parquet::ConvertedType;
using parquet::Repetition;
using parquet::Type;

// Fixture shared by every test in the suite. The suite setup builds the compute-side tables, their
// shard assignments in the shadow catalogue and the matching storage tables once. Each test then
// calls Setup, which resets the globals SetupSchema reads and fills, and inspects schema_.
class SetupSchemaTest : public testing::Test {
 protected:
  // Runs once before any test. The order of steps matters: the compute tables must exist before
  // SetShard assigns them, and the shard and node rows must be in place before any lookup follows
  // them.
  static void SetUpTestSuite() {
    db_ = new orvel_test::ComputeDatabase("schema");
    const std::string storage_host = orvel_test::TestEnv("MYSQL_HOST");
    const std::string storage_port = orvel_test::TestEnv("MYSQL_PORT");
    // Each table is one scenario for the tests below. In pg_shard, shards 4, 5 and 6 name master
    // 99, for which no pg_shard_node row is inserted, so lookups through them lead nowhere. Shards
    // 3, 10, 12 and 15 name masters whose node rows follow below.
    db_->Exec(R"sql(
      CREATE SCHEMA s1;
      CREATE TABLE s1.plain (b int, a text, "C" int, ab int);
      CREATE TABLE s1.anyshard (id int);
      CREATE TABLE s1.types (c int);
      CREATE TABLE s1.dt (d int);
      CREATE TABLE s1.missing_storage (c int);
      CREATE TABLE s1.nomaster (c int);
      CREATE TABLE s1.nonode (c int);
      CREATE TABLE s1.twonodes (c int);
      CREATE TABLE s1.qualified (k int) PARTITION BY LIST (k);
      CREATE TABLE s1.qualified_1 PARTITION OF s1.qualified FOR VALUES IN (1);
      CREATE TABLE s1."Mixed" (k int) PARTITION BY LIST (k);
      CREATE TABLE s1."Mixed.Part""1" PARTITION OF s1."Mixed" FOR VALUES IN (1);
      -- Created against name order: the first partition by name must win.
      CREATE TABLE public.pt (k int, v text) PARTITION BY LIST (k);
      CREATE TABLE public.pt_b PARTITION OF public.pt FOR VALUES IN (2);
      CREATE TABLE public.pt_a PARTITION OF public.pt FOR VALUES IN (1) PARTITION BY LIST (v);
      CREATE TABLE public.pt_a_y PARTITION OF public.pt_a FOR VALUES IN ('y');
      CREATE TABLE public.pt_a_x PARTITION OF public.pt_a FOR VALUES IN ('x');
      CREATE TABLE public.pt_empty (k int) PARTITION BY LIST (k);
      -- The partition's namesake in the parent's schema lies on a shard
      -- without master node.
      CREATE SCHEMA s2;
      CREATE TABLE s1.q (k int) PARTITION BY LIST (k);
      CREATE TABLE s2.dup PARTITION OF s1.q FOR VALUES IN (1);
      CREATE TABLE s1.dup (c int);
      -- public is on the search path, so this partition prints unqualified;
      -- its namesake in the parent's schema lies on a shard whose storage
      -- master node is down.
      CREATE TABLE s1.q2 (k int) PARTITION BY LIST (k);
      CREATE TABLE public.q2_1 PARTITION OF s1.q2 FOR VALUES IN (1);
      CREATE TABLE s1.q2_1 (c int);
      CREATE SCHEMA "q'""\s";
      CREATE TABLE "q'""\s"."t'""\x" (c int);
      CREATE TABLE "q'""\s"."t'""x" (c int);
      INSERT INTO orvel_shadow.pg_shard VALUES (3, 7), (4, 99), (5, 99), (6, 99), (10, 10), (12, 12),
        (15, 15);
    )sql");
    // Shard 15's node listens on a port from ClosedPort, so any connection to it fails. Only
    // s1.q2_1, the unpartitioned namesake of q2's partition, lies there, so the q2 case prints
    // nothing only if the lookup never reaches this node.
    db_->Exec("INSERT INTO orvel_shadow.pg_shard_node VALUES (15, 15, '127.0.0.1', " +
              std::to_string(orvel_test::ClosedPort()) + ")");
    // Node 7 on shard 3 points at the real storage server. Shard 12 gets two identical node rows,
    // which the twonodes failure case expects to see reported as the count 2.
    db_->Exec("INSERT INTO orvel_shadow.pg_shard_node VALUES (7, 3, '" + storage_host + "', " +
              storage_port + "), (12, 12, '" + storage_host + "', " + storage_port +
              "), (12, 12, '" + storage_host + "', " + storage_port + ")");
    // These tables share shard 1. Each name is written in the compute node's quoted form, so names
    // with capitals, dots, quotes or backslashes reach SetShard exactly as SQL would spell them.
    for (const char *table :
         {"s1.plain", "s1.types", "s1.dt", "s1.missing_storage", "s1.qualified_1", "s2.dup",
          "s1.\"Mixed.Part\"\"1\"", "\"q'\"\"\\s\".\"t'\"\"\\x\"", "public.q2_1"}) {
      db_->SetShard(table, "1");
    }
    // The shard value the ShardLocation case treats as "any shard", where the first shard of
    // pg_shard must be taken instead.
    db_->SetShard("s1.anyshard", "2147483647");
    db_->SetShard("s1.nomaster", "9");
    db_->SetShard("s1.dup", "9");
    db_->SetShard("s1.q2_1", "15");
    db_->SetShard("s1.nonode", "10");
    db_->SetShard("s1.twonodes", "12");
    db_->SetShard("public.pt_a_x", "3");
    db_->SetShard("public.pt_a_y", "4");
    db_->SetShard("public.pt_b", "5");
    db_->SetShard("\"q'\"\"\\s\".\"t'\"\"x\"", "6");
    // The parent gets no shard, so the location must come from a leaf. pt_a_x (shard 3, node 7) is
    // first by name although created after pt_a_y. pt_a_y and pt_b lead to master 99, which has no
    // node, so choosing either would fail the lookup.
    db_->SetShard("public.pt", "NULL");

    // Storage tables are named after the requested parent (qualified, q, q2, Mixed), not the
    // partition, so columns are looked up under the requested schema and table name. Their column
    // types differ from the compute side, and the expectations follow the storage side.
    const std::string s1 = "`" + db_->CreateStorageDatabase("s1") + "`";
    // b is NOT NULL, giving a REQUIRED leaf; ab is explicitly NULL, giving an OPTIONAL one like
    // the unmarked columns.
    orvel_test::MysqlExec("CREATE TABLE " + s1 +
                          ".plain (b int NOT NULL, a text, C int, ab int NULL)");
    orvel_test::MysqlExec("CREATE TABLE " + s1 + ".anyshard (id bigint)");
    orvel_test::MysqlExec("CREATE TABLE " + s1 + ".qualified (k int)");
    orvel_test::MysqlExec("CREATE TABLE " + s1 + ".q (k int)");
    orvel_test::MysqlExec("CREATE TABLE " + s1 + ".q2 (k int)");
    orvel_test::MysqlExec("CREATE TABLE " + s1 + ".`Mixed` (k int)");
    // The datetime column is the reason s1.dt appears among the failure cases, where it is
    // expected to fail without printing a message.
    orvel_test::MysqlExec("CREATE TABLE " + s1 + ".dt (i int, d datetime)");
    orvel_test::MysqlExec(
        "CREATE TABLE " + s1 +
        ".types (c_int int, c_uint int unsigned NOT NULL, c_tinyint tinyint, c_smallint smallint, "
        "c_mediumint mediumint, c_date date, c_year year, c_time time, c_float float, "
        "c_double double, c_decimal decimal(10,2), c_bigint bigint, c_timestamp timestamp NULL, "
        "c_enum enum('a','b'), c_set set('a','b'), c_blob blob, c_tinyblob tinyblob, "
        "c_mediumblob mediumblob, c_longblob longblob, c_char char(3), c_varchar varchar(10), "
        "c_tinytext tinytext, c_text text, c_mediumtext mediumtext, c_longtext longtext)");
    const std::string pub = "`" + db_->CreateStorageDatabase("public") + "`";
    orvel_test::MysqlExec("CREATE TABLE " + pub + ".pt (k int, v varchar(4))");
    // The database and both tables carry a quote, a double quote and backslashes. The two tables
    // differ only by the backslash, so an escaping slip that drops it would find the decoy column
    // instead of exact.
    const std::string quoted = "`" + db_->CreateStorageDatabase("q'\"\\s") + "`";
    orvel_test::MysqlExec("CREATE TABLE " + quoted + ".`t'\"\\x` (exact int)");
    orvel_test::MysqlExec("CREATE TABLE " + quoted + ".`t'\"x` (decoy int)");
  }

  // Frees the shared database after the last test; the raw pointer is reset so nothing can reuse
  // it.
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
  }

  // Runs SetupSchema for schema.table through the cluster's first compute node.
  bool Setup(const std::string &schema, const std::string &table) {
    // RELAY_PORTS is comma-separated. With "5401,5402", find gives 4 and substr keeps "5401".
    // Without a comma, find returns npos and the whole string is kept.
    std::string first_port = orvel_test::TestEnv("RELAY_PORTS");
    first_port = first_port.substr(0, first_port.find(','));
    CPGConnPtr conn = GetPgConn(ConnParam("127.0.0.1", first_port, orvel_test::ComputeUser(),
                                          orvel_test::ComputePassword()),
                                db_->name());
    // A missing connection throws rather than returning true, so it cannot be mistaken for one of
    // the expected failures.
    if (!conn) throw std::runtime_error("no compute-node connection");
    // SetupSchema takes its target from these globals and writes the storage columns into
    // g_columns. Clearing g_columns keeps one case's columns from leaking into the next within a
    // loop.
    g_schema = schema;
    g_table = table;
    g_columns.clear();
    // Reset so the failure cases can check that a failed call leaves no schema behind.
    schema_.reset();
    // Returns SetupSchema's result as is: false on success, true on failure.
    return SetupSchema(conn, db_->name(), orvel_test::TestEnv("MYSQL_USER"),
                       orvel_test::TestEnv("MYSQL_PASSWORD"), schema_);
  }

  // Names of the root group's direct fields, in schema order.
  std::vector<std::string> LeafNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < schema_->field_count(); ++i) names.push_back(schema_->field(i)->name());
    return names;
  }

  // Shared by all tests, created in SetUpTestSuite and deleted in TearDownTestSuite.
  static orvel_test::ComputeDatabase *db_;
  // Null until a successful Setup; rebuilt by each call.
  std::shared_ptr<parquet::schema::GroupNode> schema_;
};

orvel_test::ComputeDatabase *SetupSchemaTest::db_ = nullptr;

// Columns are sorted by unsigned byte value, not declaration order: "C" (0x43) comes before "a"
// (0x61), and "a" before "ab" before "b". The root group is named "schema" and REQUIRED. field(3)
// is b because of this order.
TEST_F(SetupSchemaTest, PlainTableColumnsComeInUnsignedByteOrder) {
  ASSERT_FALSE(Setup("s1", "plain"));
  ASSERT_TRUE(schema_);
  EXPECT_EQ(schema_->name(), "schema");
  EXPECT_EQ(schema_->repetition(), Repetition::REQUIRED);
  const std::vector<std::string> order = {"C", "a", "ab", "b"};
  EXPECT_EQ(LeafNames(), order);
  std::vector<std::string> map_order;
  for (const auto &column : g_columns) map_order.push_back(column.first);
  EXPECT_EQ(map_order, order);
  EXPECT_EQ(g_columns["a"], "text");
  EXPECT_EQ(schema_->field(3)->repetition(), Repetition::REQUIRED);  // b NOT NULL
  EXPECT_EQ(schema_->field(0)->repetition(), Repetition::OPTIONAL);
}

// Each storage type word maps to a physical and converted leaf type. The storage type word, not
// the full column type, is stored in g_columns.
TEST_F(SetupSchemaTest, EveryTypeWordOfTheStorageNodeMapsToItsLeaf) {
  ASSERT_FALSE(Setup("s1", "types"));
  struct Expected {
    const char *name;
    const char *word;
    Type::type physical;
    ConvertedType::type converted;
  };
  // Kept in byte order of name because leaf i is compared with entry i.
  const Expected expected[] = {
      {"c_bigint", "bigint", Type::INT64, ConvertedType::INT_64},
      {"c_blob", "blob", Type::BYTE_ARRAY, ConvertedType::NONE},
      {"c_char", "char", Type::BYTE_ARRAY, ConvertedType::UTF8},
      {"c_date", "date", Type::INT32, ConvertedType::DATE},
      {"c_decimal", "decimal", Type::DOUBLE, ConvertedType::NONE},
      {"c_double", "double", Type::DOUBLE, ConvertedType::NONE},
      {"c_enum", "enum", Type::BYTE_ARRAY, ConvertedType::ENUM},
      {"c_float", "float", Type::FLOAT, ConvertedType::NONE},
      {"c_int", "int", Type::INT32, ConvertedType::INT_32},
      {"c_longblob", "longblob", Type::BYTE_ARRAY, ConvertedType::NONE},
      {"c_longtext", "longtext", Type::BYTE_ARRAY, ConvertedType::UTF8},
      {"c_mediumblob", "mediumblob", Type::BYTE_ARRAY, ConvertedType::NONE},
      {"c_mediumint", "mediumint", Type::INT32, ConvertedType::INT_32},
      {"c_mediumtext", "mediumtext", Type::BYTE_ARRAY, ConvertedType::UTF8},
      {"c_set", "set", Type::BYTE_ARRAY, ConvertedType::NONE},
      {"c_smallint", "smallint", Type::INT32, ConvertedType::INT_16},
      {"c_text", "text", Type::BYTE_ARRAY, ConvertedType::UTF8},
      {"c_time", "time", Type::INT32, ConvertedType::NONE},
      {"c_timestamp", "timestamp", Type::INT64, ConvertedType::TIMESTAMP_MICROS},
      {"c_tinyblob", "tinyblob", Type::BYTE_ARRAY, ConvertedType::NONE},
      {"c_tinyint", "tinyint", Type::INT32, ConvertedType::INT_8},
      {"c_tinytext", "tinytext", Type::BYTE_ARRAY, ConvertedType::UTF8},
      // The word is the signed one's; the column type adds "unsigned".
      {"c_uint", "int", Type::INT32, ConvertedType::UINT_32},
      {"c_varchar", "varchar", Type::BYTE_ARRAY, ConvertedType::UTF8},
      {"c_year", "year", Type::INT32, ConvertedType::NONE},
  };
  // Checked first so expected[i] is never indexed past its end.
  ASSERT_EQ(schema_->field_count(), static_cast<int>(std::size(expected)));
  for (int i = 0; i < schema_->field_count(); ++i) {
    const Expected &e = expected[i];
    SCOPED_TRACE(e.name);
    // Every field is taken to be primitive, since the table has no nested columns.
    auto leaf = std::static_pointer_cast<parquet::schema::PrimitiveNode>(schema_->field(i));
    EXPECT_EQ(leaf->name(), e.name);
    EXPECT_EQ(g_columns[e.name], e.word);
    EXPECT_EQ(leaf->physical_type(), e.physical);
    EXPECT_EQ(leaf->converted_type(), e.converted);
    // Only c_uint is declared NOT NULL. c_timestamp, declared NULL, is OPTIONAL like all the rest.
    EXPECT_EQ(leaf->repetition(),
              std::string(e.name) == "c_uint" ? Repetition::REQUIRED : Repetition::OPTIONAL);
  }
}

// Each case must succeed silently, and its leaf names come from the storage table named after the
// requested table.
TEST_F(SetupSchemaTest, ShardLocation) {
  // "Any shard" takes the first shard of pg_shard; a two-level partitioned
  // table the shard of its first leaf by name (the other shards lead nowhere);
  // quoted names match exactly that table, not the decoy without backslash;
  // a partition is followed by its oid, whether its name renders qualified
  // (outside the search path), quoted, or bare beside a namesake in the
  // parent's schema.
  const struct {
    const char *schema;
    const char *table;
    std::vector<std::string> leaves;
  } cases[] = {
      {"s1", "anyshard", {"id"}}, {"public", "pt", {"k", "v"}},      {"s1", "qualified", {"k"}},
      {"s1", "Mixed", {"k"}},     {"q'\"\\s", "t'\"\\x", {"exact"}}, {"s1", "q", {"k"}},
      {"s1", "q2", {"k"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.table);
    // A successful lookup must print nothing. This also shows that dead ends, such as the closed
    // port on shard 15 or master 99, were never tried.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Setup(c.schema, c.table));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // If Setup failed, the EXPECT above has already reported it; the guard keeps LeafNames from
    // dereferencing a null schema.
    if (schema_) {
      EXPECT_EQ(LeafNames(), c.leaves);
    }
  }
}

// Each case fails, prints exactly its message and leaves schema_ null.
TEST_F(SetupSchemaTest, FailuresWithoutFailedStatements) {
  // "PLAIN" fails like a missing table, because name matching is case-sensitive. s2.plain fails
  // because plain exists only in s1. missing_storage has a shard but no storage table. dt fails
  // with no message at all.
  const struct {
    const char *schema;
    const char *table;
    const char *message;
  } cases[] = {
      {"s1", "no_such_table", "get result tuple number too many\n"},
      {"s2", "plain", "get result tuple number too many\n"},
      {"s1", "PLAIN", "get result tuple number too many\n"},
      {"public", "pt_empty", "get sub table number is 0\n"},
      {"s1", "nomaster", "get master_node_id from comp node failed\n"},
      {"s1", "nonode", "get storage master node from comp node failed 0\n"},
      {"s1", "twonodes", "get storage master node from comp node failed 2\n"},
      {"s1", "missing_storage", "get table missing_storage is not exist, please check\n"},
      {"s1", "dt", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.table);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Setup(c.schema, c.table));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_FALSE(schema_);
  }
}

}  // namespace
