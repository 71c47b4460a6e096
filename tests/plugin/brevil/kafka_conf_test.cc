/*
 * Tests KafkaConf by feeding JSON parameter texts to parse and checking the stored fields, the
 * getErr text and the topic that get_assign_topic picks for a channel. Both calls return false on
 * success and true on failure, so ASSERT_FALSE marks an expected success. KafkaConfPeer reads
 * fields that have no getter. Its dump joins them into one string, so a test can compare the whole
 * object before and after a refused text.
 */
#include "kafka_conf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvel {

// Reads the fields that only the configuration itself stores.
struct KafkaConfPeer {
  static uint32_t msg_max_bytes(const KafkaConf &c) { return c.msg_max_bytes_; }
  static uint32_t socket_timeout(const KafkaConf &c) { return c.socket_timeout_; }
  static uint64_t send_buffer_bytes(const KafkaConf &c) { return c.send_buffer_bytes_; }
  static int32_t socket_max_fails(const KafkaConf &c) { return c.socket_max_fails_; }
  static bool is_orvel(const KafkaConf &c) { return c.is_Orvel_; }
  static size_t topic_count(const KafkaConf &c) { return c.assign_topics_.size(); }

  // Every field, for checking that a refused text changed nothing.
  static std::string dump(const KafkaConf &c) {
    // The scalars come in a fixed order and the topic pairs follow, so two dumps match only when
    // every field and every channel-topic pair match.
    std::string out = c.log_path_ + "|" + std::to_string(c.log_size_) + "|" + c.brokers_ + "|" +
                      std::to_string(c.msg_max_bytes_) + "|" + std::to_string(c.socket_timeout_) +
                      "|" + std::to_string(c.send_buffer_bytes_) + "|" +
                      std::to_string(c.socket_max_fails_) + "|" +
                      std::to_string(c.is_assign_topic_) + "|" + std::to_string(c.is_Orvel_);
    for (const auto &pair : c.assign_topics_) out += "|" + pair.first + "=" + pair.second;
    return out;
  }
};

namespace {

using Peer = KafkaConfPeer;

// It starts from "unchanged" so that a lookup which succeeds without writing would show. A true
// return means failure and gives "error: " plus the error text, so one string checks both
// outcomes.
std::string Topic(KafkaConf &conf, const std::string &channel) {
  std::string topic = "unchanged";
  if (conf.get_assign_topic(channel, topic)) return "error: " + std::string(conf.getErr());
  return topic;
}

TEST(KafkaConfTest, OnlyBrokersKeepsEveryDefault) {
  KafkaConf conf;
  EXPECT_STREQ(conf.getErr(), "");
  ASSERT_FALSE(conf.parse(R"({"brokers":"127.0.0.1:9092"})")) << conf.getErr();
  EXPECT_EQ(conf.get_brokers(), "127.0.0.1:9092");
  EXPECT_EQ(conf.log_path_, ".");
  EXPECT_EQ(conf.log_size_, 500);
  EXPECT_EQ(Peer::msg_max_bytes(conf), 1000000u);
  EXPECT_EQ(Peer::socket_timeout(conf), 60000u);
  EXPECT_EQ(Peer::send_buffer_bytes(conf), 1048576u);
  EXPECT_EQ(Peer::socket_max_fails(conf), 3);
  EXPECT_TRUE(Peer::is_orvel(conf));
  EXPECT_FALSE(conf.is_assign_topic());
  EXPECT_EQ(Peer::topic_count(conf), 0u);
  EXPECT_STREQ(conf.getErr(), "");
}

TEST(KafkaConfTest, EveryKeyIsReadAndConverted) {
  KafkaConf conf;
  ASSERT_FALSE(conf.parse(R"({"brokers":"b1,b2","log_path":"/var/log/x","message_max_bytes":"-1",
      "socket_timeout":" +42ms","send_buffer_bytes":"18446744073709551615",
      "socket_max_fails":"-2147483648","is_orvel":"0",
      "assign_topics":[{"channel_name":"c1","kafka_topic":"t1"}],"unknown":[1,2]})"))
      << conf.getErr();
  EXPECT_EQ(conf.get_brokers(), "b1,b2");
  EXPECT_EQ(conf.log_path_, "/var/log/x");
  // "-1" read into 32 unsigned bits wraps to 2^32 - 1 = 4294967295. " +42ms" skips the space and
  // the plus sign and stops at the letters, giving 42. The unknown key is ignored even with an
  // array value.
  EXPECT_EQ(Peer::msg_max_bytes(conf), 4294967295u);
  EXPECT_EQ(Peer::socket_timeout(conf), 42u);
  EXPECT_EQ(Peer::send_buffer_bytes(conf), 18446744073709551615u);
  EXPECT_EQ(Peer::socket_max_fails(conf), INT32_MIN);
  EXPECT_FALSE(Peer::is_orvel(conf));
  EXPECT_TRUE(conf.is_assign_topic());
  EXPECT_EQ(Topic(conf, "c1"), "t1");
}

TEST(KafkaConfTest, NumberTexts) {
  struct Case {
    const char *text;
    uint32_t msg_max_bytes;
    uint64_t send_buffer_bytes;
    bool is_orvel;
  };
  // Digits are read up to the first other character, after leading whitespace; the JSON escapes
  // put a tab and a newline before the 7. "-5" wraps to 2^32 - 5 and 2^64 - 5. Among these cases,
  // is_orvel is true only for a value above zero.
  const Case cases[] = {
      {"123abc", 123, 123, true}, {"abc", 0, 0, false},
      {"\\t\\n 7", 7, 7, true},   {"-5", 4294967291u, 18446744073709551611u, false},
      {"+0", 0, 0, false},        {"2147483647", 2147483647u, 2147483647u, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    std::string json = R"({"brokers":"b","send_buffer_bytes":")" + text + "\"}";
    KafkaConf conf;
    ASSERT_FALSE(conf.parse(json)) << conf.getErr();
    EXPECT_EQ(Peer::send_buffer_bytes(conf), c.send_buffer_bytes);
    if (text == "abc") continue;  // the signed conversions refuse a text without digits
    ASSERT_FALSE(conf.parse(R"({"brokers":"b","message_max_bytes":")" + text + R"(","is_orvel":")" +
                            text + "\"}"))
        << conf.getErr();
    EXPECT_EQ(Peer::msg_max_bytes(conf), c.msg_max_bytes);
    EXPECT_EQ(Peer::is_orvel(conf), c.is_orvel);
  }
}

TEST(KafkaConfTest, FixedFailureTexts) {
  struct Case {
    std::string param;
    std::string error;
  };
  // A syntax error gives "parse param ", the text as given, " failed: ", the parser's code and a
  // newline. A valid object without the exact, case-sensitive key "brokers" gives a fixed text
  // with no newline.
  const std::vector<Case> cases = {
      {"", "parse param  failed: 1\n"},
      {"}", "parse param } failed: 3\n"},
      {R"({"brokers":"b"} x)", "parse param {\"brokers\":\"b\"} x failed: 2\n"},
      {R"({"brokers":"b",})", "parse param {\"brokers\":\"b\",} failed: 4\n"},
      {R"({"log_path":"/tmp"})", "miss brokers in the param"},
      {R"({"Brokers":"b"})", "miss brokers in the param"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.param);
    KafkaConf conf;
    EXPECT_TRUE(conf.parse(c.param));
    EXPECT_EQ(conf.getErr(), c.error);
  }
}

// Each text is refused with an error text and leaves a configured object as
// it was; none of them may bring the process down.
TEST(KafkaConfTest, MalformedTextsChangeNothing) {
  // Each text is expected to be refused: a top level that is not an object, a value that is not a
  // string, or a number outside the signed range (2147483648, -2147483649). Also refused are an
  // empty is_orvel and an assign_topics that is not an array of objects with string members.
  const char *texts[] = {
      R"([{"brokers":"b"}])",
      R"("brokers")",
      R"(null)",
      R"({"brokers":7})",
      R"({"brokers":"x","log_path":null})",
      R"({"brokers":"x","log_path":"/new","message_max_bytes":1000})",
      R"({"brokers":"x","socket_timeout":"ms"})",
      R"({"brokers":"x","socket_max_fails":"2147483648"})",
      R"({"brokers":"x","message_max_bytes":"-2147483649"})",
      R"({"brokers":"x","send_buffer_bytes":"18446744073709551616"})",
      R"({"brokers":"x","is_orvel":true})",
      R"({"brokers":"x","is_orvel":""})",
      R"({"brokers":"x","assign_topics":{"channel_name":"a","kafka_topic":"b"}})",
      R"({"brokers":"x","assign_topics":[{"channel_name":"n","kafka_topic":"t"},"c"]})",
      R"({"brokers":"x","assign_topics":[{"channel_name":1,"kafka_topic":"t"}]})",
      R"({"brokers":"x","assign_topics":[{"channel_name":"n","kafka_topic":["t"]}]})",
      R"({"brokers":"x","assign_topics":[],"is_orvel":"yes"})",
  };
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    KafkaConf conf;
    // The object is configured first, so a refused text has brokers, log_path, socket_max_fails
    // and a topic pair it could overwrite. The last text shows that an empty assign_topics does
    // not clear that pair when a later key is refused.
    ASSERT_FALSE(conf.parse(R"({"brokers":"old","log_path":"/old","socket_max_fails":"9",
        "assign_topics":[{"channel_name":"k","kafka_topic":"v"}]})"));
    std::string before = Peer::dump(conf);
    EXPECT_TRUE(conf.parse(text));
    EXPECT_STRNE(conf.getErr(), "");
    EXPECT_EQ(Peer::dump(conf), before);
  }
}

TEST(KafkaConfTest, ElementWithoutTopicKeepsEarlierPairs) {
  KafkaConf conf;
  EXPECT_TRUE(conf.parse(R"({"brokers":"b","log_path":"/l","socket_max_fails":"5",
      "assign_topics":[{"channel_name":"a","kafka_topic":"ta"},
                       {"channel_name":"b","kafka_topic":"tb"},
                       {"channel_name":"c"},
                       {"channel_name":"d","kafka_topic":"td"}],
      "is_orvel":"0"})"));
  // A wrongly typed value leaves everything as it was. An element missing kafka_topic instead
  // stops the read midway: the keys and the two pairs stored before it stay, and parse still
  // returns true.
  EXPECT_STREQ(conf.getErr(), "assign topics miss channel_name or kafka_topic");
  EXPECT_EQ(conf.get_brokers(), "b");
  EXPECT_EQ(conf.log_path_, "/l");
  EXPECT_EQ(Peer::socket_max_fails(conf), 5);
  EXPECT_TRUE(conf.is_assign_topic());
  EXPECT_EQ(Peer::topic_count(conf), 2u);
  EXPECT_EQ(Topic(conf, "x-a"), "ta");
  EXPECT_EQ(Topic(conf, "x-b"), "tb");
  EXPECT_TRUE(Peer::is_orvel(conf));  // read after assign_topics, so never reached
}

TEST(KafkaConfTest, TopicChoice) {
  KafkaConf conf;
  ASSERT_FALSE(conf.parse(R"({"brokers":"b","assign_topics":[
      {"channel_name":"ch","kafka_topic":"first"},
      {"channel_name":"c3","kafka_topic":"t3"},
      {"channel_name":"ch","kafka_topic":"second"},
      {"channel_name":"","kafka_topic":"empty-key"},
      {"channel_name":"Up","kafka_topic":"upper"},
      {"channel_name":"nul\u0000cut","kafka_topic":"t\u0000x"}]})"))
      << conf.getErr();
  struct Case {
    const char *channel;
    const char *topic;
  };
  // A channel name is cut at its last '-' and the rest is the key; a name without '-' is used
  // whole. So "a-b-c3" looks up "c3", while "ch-" and "-" look up the empty key. "x-up" misses
  // "Up" because keys are compared exactly.
  const Case cases[] = {
      {"ch", "second"},  // the later element wins
      {"a-b-c3", "t3"},
      {"ch-", "empty-key"},
      {"-", "empty-key"},
      {"x-up", "error: get key: up is not in assign_topics"},
      {"a-b-c", "error: get key: c is not in assign_topics"},
      {"nul", "t"},  // strings end at their first zero character
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Topic(conf, c.channel), c.topic) << c.channel;
  }
}

TEST(KafkaConfTest, EmptyAssignTopicsFailsEveryLookup) {
  KafkaConf conf;
  ASSERT_FALSE(conf.parse(R"({"brokers":"b","assign_topics":[]})"));
  EXPECT_TRUE(conf.is_assign_topic());
  EXPECT_EQ(Topic(conf, "chan"), "error: get key: chan is not in assign_topics");
  // An empty array still counts as assigned topics, so lookups are tried and each one fails.
  // "chan-" shows the empty key in the message.
  EXPECT_EQ(Topic(conf, "chan-"), "error: get key:  is not in assign_topics");
}

TEST(KafkaConfTest, RepeatedParseAccumulates) {
  KafkaConf conf;
  ASSERT_FALSE(conf.parse(R"({"brokers":"one","log_path":"/first","is_orvel":"0",
      "assign_topics":[{"channel_name":"a","kafka_topic":"ta"},{"channel_name":"b","kafka_topic":"tb"}]})"));
  ASSERT_FALSE(conf.parse(
      R"({"brokers":"two","assign_topics":[{"channel_name":"b","kafka_topic":"tb2"}]})"));
  ASSERT_FALSE(conf.parse(R"({"brokers":"three"})"));
  EXPECT_EQ(conf.get_brokers(), "three");
  EXPECT_EQ(conf.log_path_, "/first");
  EXPECT_FALSE(Peer::is_orvel(conf));
  EXPECT_TRUE(conf.is_assign_topic());
  EXPECT_EQ(Topic(conf, "a"), "ta");
  // A later parse overwrites only the keys it contains. log_path and is_orvel keep their first
  // values, and assign_topics merges by channel, replacing "b" and keeping "a".
  EXPECT_EQ(Topic(conf, "b"), "tb2");
}

TEST(KafkaConfTest, FirstOfDuplicateMembersCounts) {
  KafkaConf conf;
  // The first of repeated top-level keys counts, unlike repeated channels in assign_topics, where
  // the later element wins.
  ASSERT_FALSE(conf.parse(R"({"brokers":"first","brokers":"second"})"));
  EXPECT_EQ(conf.get_brokers(), "first");
}

// A deeply nested text is refused like any other malformed one, without
// exhausting the stack.
TEST(KafkaConfTest, DeepNestingIsRefused) {
  KafkaConf conf;
  std::string nested = std::string(99, '[') + std::string(99, ']');
  EXPECT_FALSE(conf.parse("{\"brokers\":\"b\",\"x\":" + nested + "}")) << conf.getErr();
  // 99 nested levels are accepted, but a million unclosed brackets are refused, and brokers keeps
  // the "b" from the accepted text.
  EXPECT_TRUE(conf.parse("{\"brokers\":\"c\",\"x\":" + std::string(1000000, '[')));
  EXPECT_EQ(conf.get_brokers(), "b");
}

}  // namespace
}  // namespace orvel
