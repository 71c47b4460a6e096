/*
 * Checks the client's replication calls against a real MySQL server reached through a recording
 * relay, which records each command payload the client sends and can answer or hang up on chosen
 * commands in the server's place. Request tests compare the exact dump and acknowledgement bodies
 * on the wire, and check that refused requests put nothing on it. Stream tests feed event packets,
 * end markers and error packets through the relay, then check what mysql_binlog_fetch and
 * c_read_dump hand back. They also check that a dump holds the connection until it ends and that
 * closing mid-stream leaves no events behind. The last test uses direct connections to check a
 * connection the server has killed.
 */
#include "sql_parser/sql-common/client.h"

#include <errmsg.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "c_dump_reader.h"
#include "support/mysql_recording_relay.h"
#include "support/test_env.h"

namespace orvel {
namespace {

using orvel_test::MysqlRecordingRelay;
using orvel_test::TestEnv;
using ::testing::AnyOf;

// Bytes from hexadecimal pairs; spaces only separate fields for the reader.
std::string Hex(const std::string &text) {
  std::string bytes;
  std::string pair;
  for (char c : text) {
    // Whitespace is skipped before pairing, so "0100 04030201" gives the same bytes as
    // "010004030201"; an odd character left at the end is dropped.
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    pair.push_back(c);
    if (pair.size() == 2) {
      // std::stoi with base 16 turns a pair such as "FE" into 254; a pair that is not hexadecimal
      // makes it throw std::invalid_argument.
      bytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
      pair.clear();
    }
  }
  return bytes;
}

// Users of the record are built against its layout: channel_name sits
// directly behind flags, and everything after it one pointer further on.
static_assert(offsetof(MYSQL_RPL, channel_name) == offsetof(MYSQL_RPL, flags) + sizeof(uint32_t));
// gtid_set_encoded_size must follow channel_name with no padding between them.
static_assert(offsetof(MYSQL_RPL, gtid_set_encoded_size) ==
              offsetof(MYSQL_RPL, channel_name) + sizeof(const char *));

// Every case starts from this zeroed record. Server id 0x01020304 goes out little-endian as
// 04030201, so the byte order shows in each expected body.
MYSQL_RPL Record() {
  MYSQL_RPL rpl{};
  rpl.server_id = 0x01020304;
  return rpl;
}

// A client connected to the real test server through a recording relay. One
// per request: the server answers a dump with its event stream or an error,
// which leaves that connection to the dump.
class RelayedClient {
 public:
  RelayedClient()
      : relay_(TestEnv("MYSQL_HOST"), std::stoi(TestEnv("MYSQL_PORT"))),
        mysql_(mysql_init(nullptr)) {
    const std::string user = TestEnv("MYSQL_USER");
    const std::string password = TestEnv("MYSQL_PASSWORD");
    if (mysql_ == nullptr || mysql_real_connect(mysql_, "127.0.0.1", user.c_str(), password.c_str(),
                                                nullptr, relay_.port(), nullptr, 0) == nullptr) {
      throw std::runtime_error(std::string("cannot connect through the relay: ") +
                               (mysql_ != nullptr ? mysql_error(mysql_) : "no handle"));
    }
    // Commands recorded while connecting are skipped, so NextCommand starts with the first command
    // sent after mysql_real_connect returns.
    commands_seen_ = relay_.Commands().size();
  }
  // The destructor body runs before the members are destroyed, so the client connection is closed
  // while the relay still serves it.
  ~RelayedClient() { mysql_close(mysql_); }
  RelayedClient(const RelayedClient &) = delete;
  RelayedClient &operator=(const RelayedClient &) = delete;

  MYSQL *mysql() { return mysql_; }
  MysqlRecordingRelay &relay() { return relay_; }

  // The next command the client sent after connecting.
  std::string NextCommand() {
    // Waits, by default up to ten seconds, for one more command than has been consumed. On timeout
    // the list is too short and the placeholder is returned, which fails any comparison with a
    // real payload.
    const auto commands = relay_.WaitForCommands(commands_seen_ + 1);
    if (commands.size() <= commands_seen_) return "<nothing sent>";
    return commands[commands_seen_++];
  }

  // Runs a statement and checks that it is the very next thing on the wire:
  // whatever failed before it sent nothing, and the connection still works.
  void ExpectNothingSentBeforeQuery() {
    ASSERT_EQ(mysql_query(mysql_, "SELECT 1"), 0) << mysql_error(mysql_);
    // Reading the result off the wire keeps the connection in step for later checks.
    mysql_free_result(mysql_store_result(mysql_));
    // Byte 03 followed by the statement text. If a refused call had written anything, its payload
    // would be recorded first and this comparison would fail.
    EXPECT_EQ(NextCommand(), Hex("03") + "SELECT 1");
  }

 private:
  MysqlRecordingRelay relay_;
  MYSQL *mysql_;
  size_t commands_seen_ = 0;
};

// Checks all three parts of the handle's error state: numeric code, SQLSTATE and message text.
void ExpectError(MYSQL *mysql, unsigned int code, const char *sqlstate, const char *message) {
  EXPECT_EQ(mysql_errno(mysql), code);
  EXPECT_STREQ(mysql_sqlstate(mysql), sqlstate);
  EXPECT_STREQ(mysql_error(mysql), message);
}

void WriteMarkedGtidSet(MYSQL_RPL *rpl, unsigned char *packet_gtid_set) {
  // Proves the callback got the record itself: the marks count from its size.
  for (size_t i = 0; i < rpl->gtid_set_encoded_size; ++i) {
    // Writes A0, A1, ... so the expected body shows both that the callback filled the set and how
    // many bytes it wrote; with size 4 the set is A0A1A2A3.
    packet_gtid_set[i] = static_cast<unsigned char>(0xA0 + i);
  }
}

// One dump request. setup fills the record, expected is the exact payload the relay must record,
// and file_name_length_after is the length mysql_binlog_open leaves in the record.
struct DumpCase {
  const char *name;
  std::function<void(MYSQL_RPL &)> setup;
  std::string expected;  // command byte and body
  size_t file_name_length_after;
};

TEST(ReplicationRequest, DumpRequestBodies) {
  const std::string file = "mysql-bin.000002";
  const std::string dump = Hex("12");
  const std::string gtid_dump = Hex("1E");
  // Plain bodies: byte 12, then a 4-byte position, 2-byte flags, 4-byte server id, the channel
  // length and name when the channel flag is set, and the file name with no terminator. GTID
  // bodies: byte 1E, then flags, server id, a 4-byte file name length, the name, an 8-byte
  // position, a 4-byte set size, the set, and the channel last. Every integer is little-endian.
  const DumpCase cases[] = {
      {"without the channel flag the name is not read",
       [&](MYSQL_RPL &r) {
         r.file_name = file.c_str();
         r.start_position = 4;
         r.flags = BINLOG_DUMP_NON_BLOCK;
         r.channel_name = "ignored";
       },
       dump + Hex("04000000 0100 04030201") + file, file.size()},
      {"channel name between server id and file name",
       [&](MYSQL_RPL &r) {
         r.file_name = file.c_str();
         r.start_position = 4;
         r.flags = BINLOG_DUMP_CHANNEL_NAME | BINLOG_DUMP_NON_BLOCK;
         r.channel_name = "ch1";
       },
       dump + Hex("04000000 8100 04030201 0300") + "ch1" + file, file.size()},
      {"channel flag without a name sends length 0",
       [&](MYSQL_RPL &r) {
         r.file_name = file.c_str();
         r.start_position = 4;
         r.flags = BINLOG_DUMP_CHANNEL_NAME;
       },
       dump + Hex("04000000 8000 04030201 0000") + file, file.size()},
      {"only the low 32 bits of the position and the low 16 of the flags",
       [&](MYSQL_RPL &r) {
         r.file_name = file.c_str();
         // Of 0x123456789 only 0x23456789 is sent, as 89674523. The flag bits above the 16-bit
         // field are dropped too, which leaves 8000.
         r.start_position = 0x123456789ULL;
         r.flags = 0x40000 | 0x20000 | BINLOG_DUMP_CHANNEL_NAME;
         r.channel_name = "c";
       },
       dump + Hex("89674523 8000 04030201 0100 63") + file, file.size()},
      {"absent file name becomes the empty one",
       [&](MYSQL_RPL &r) {
         // Without a name the length 99 is not used: the body ends after the server id, and the
         // length is set back to 0.
         r.file_name_length = 99;
         r.start_position = 4;
       },
       dump + Hex("04000000 0000 04030201"), 0},
      {"given file name length cuts the name",
       [&](MYSQL_RPL &r) {
         r.file_name = "binlog.000007-not-sent";
         // 13 covers exactly "binlog.000007"; the rest of the string is not sent.
         r.file_name_length = 13;
         r.start_position = 4;
       },
       dump + Hex("04000000 0000 04030201") + "binlog.000007", 13},
      {"GTID mode with an empty set sends eight zero bytes",
       [&](MYSQL_RPL &r) {
         r.file_name = "f";
         // In GTID mode the position fills all eight bytes: 0807060504030201.
         r.start_position = 0x0102030405060708ULL;
         // MYSQL_RPL_GTID selects the GTID body, but the flag field on the wire still shows only
         // 0100.
         r.flags = MYSQL_RPL_GTID | BINLOG_DUMP_NON_BLOCK;
         r.channel_name = "ignored";
       },
       gtid_dump + Hex("0100 04030201 01000000 66 0807060504030201 08000000 0000000000000000"), 1},
      {"GTID mode puts the channel name last",
       [&](MYSQL_RPL &r) {
         r.file_name = "f";
         r.start_position = 4;
         r.flags = MYSQL_RPL_GTID | 0x20000 | BINLOG_DUMP_CHANNEL_NAME;
         r.channel_name = "chan1";
       },
       gtid_dump +
           Hex("8000 04030201 01000000 66 0400000000000000 08000000 0000000000000000 0500") +
           "chan1",
       1},
      {"GTID set copied from gtid_set_arg",
       [&](MYSQL_RPL &r) {
         r.start_position = 4;
         r.flags = MYSQL_RPL_GTID;
         r.gtid_set_encoded_size = 3;
         // With no fix_gtid_set, the 3 bytes at gtid_set_arg are copied in as the set, 616263.
         r.gtid_set_arg = const_cast<char *>("abc");
       },
       gtid_dump + Hex("0000 04030201 00000000 0400000000000000 03000000 616263"), 0},
      {"GTID set written by fix_gtid_set, channel behind it",
       [&](MYSQL_RPL &r) {
         r.start_position = 4;
         r.flags = MYSQL_RPL_GTID | BINLOG_DUMP_CHANNEL_NAME;
         r.gtid_set_encoded_size = 4;
         r.fix_gtid_set = WriteMarkedGtidSet;
         r.channel_name = "x";
       },
       gtid_dump + Hex("8000 04030201 00000000 0400000000000000 04000000 A0A1A2A3 0100 78"), 0},
  };
  for (const DumpCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh client for each case, because every dump leaves its connection to the server's
    // answer.
    RelayedClient client;
    MYSQL_RPL rpl = Record();
    c.setup(rpl);
    ASSERT_EQ(mysql_binlog_open(client.mysql(), &rpl), 0) << mysql_error(client.mysql());
    EXPECT_EQ(client.NextCommand(), c.expected);
    // mysql_binlog_open writes the length it actually used back into the record.
    EXPECT_EQ(rpl.file_name_length, c.file_name_length_after);
    // Even when no name was given, the record holds a name afterwards.
    EXPECT_NE(rpl.file_name, nullptr);
  }
}

TEST(ReplicationRequest, LongestChannelNameIsSent) {
  // A name of exactly BINLOG_CHANNEL_NAME_MAX_LENGTH bytes is accepted; the next test shows that
  // one byte more is refused.
  const std::string name(BINLOG_CHANNEL_NAME_MAX_LENGTH, 'n');
  MYSQL_RPL rpl = Record();
  rpl.file_name = "f";
  rpl.start_position = 4;
  rpl.flags = BINLOG_DUMP_CHANNEL_NAME;
  rpl.channel_name = name.c_str();
  RelayedClient client;
  ASSERT_EQ(mysql_binlog_open(client.mysql(), &rpl), 0) << mysql_error(client.mysql());
  // FEFF is the two-byte length field in little-endian order, 0xFFFE = 65534.
  EXPECT_EQ(client.NextCommand(), Hex("12 04000000 8000 04030201 FEFF") + name + "f");
}

// A request mysql_binlog_open must refuse, with the error code and message it must leave on the
// handle.
struct RefusalCase {
  const char *name;
  std::function<void(MYSQL_RPL &)> setup;
  unsigned int code;
  const char *message;
};

TEST(ReplicationRequest, RefusedDumpRequestsSendNothing) {
  // Static, so the lambdas below can use it without capturing anything.
  static const std::string too_long_name(BINLOG_CHANNEL_NAME_MAX_LENGTH + 1, 'n');
  const RefusalCase cases[] = {
      {"channel name of 65535 bytes",
       [](MYSQL_RPL &r) {
         r.flags = BINLOG_DUMP_CHANNEL_NAME;
         r.channel_name = too_long_name.c_str();
       },
       CR_INVALID_PARAMETER, "Invalid or missing parameter 'channel_name'."},
      {"same in GTID mode",
       [](MYSQL_RPL &r) {
         r.flags = MYSQL_RPL_GTID | BINLOG_DUMP_CHANNEL_NAME;
         r.channel_name = too_long_name.c_str();
       },
       CR_INVALID_PARAMETER, "Invalid or missing parameter 'channel_name'."},
      {"file name length beyond its 4-byte field",
       [](MYSQL_RPL &r) {
         r.file_name = "f";
         // 2^32, one more than a 4-byte length field can hold.
         r.file_name_length = 0x100000000ULL;
       },
       2063, "File name is too long"},
      {"request larger than memory can hold",
       [](MYSQL_RPL &r) {
         r.flags = MYSQL_RPL_GTID;
         // A set size this close to the largest size_t leaves no room for the rest of the body;
         // the expected error is CR_OUT_OF_MEMORY.
         r.gtid_set_encoded_size = std::numeric_limits<size_t>::max() - 4;
       },
       CR_OUT_OF_MEMORY, "MySQL client ran out of memory"},
  };
  // One client serves every case. A refused request sends nothing, so the connection stays usable,
  // and ExpectNothingSentBeforeQuery confirms this after each case.
  RelayedClient client;
  for (const RefusalCase &c : cases) {
    SCOPED_TRACE(c.name);
    MYSQL_RPL rpl = Record();
    c.setup(rpl);
    EXPECT_EQ(mysql_binlog_open(client.mysql(), &rpl), -1);
    ExpectError(client.mysql(), c.code, "HY000", c.message);
    client.ExpectNothingSentBeforeQuery();
  }
}

// How the relay answers one acknowledgement, and the return value and error state the client must
// show afterwards.
struct AckCase {
  const char *name;
  std::function<void(MysqlRecordingRelay &)> reply;
  int32_t result;
  unsigned int code;  // with result 1, 0 stands for either lost-connection error
  const char *sqlstate;
  const char *message;  // null: whatever text the server has for it
};

TEST(ReplicationRequest, AcknowledgementAndItsReply) {
  const AckCase cases[] = {
      {"OK reply",
       [](MysqlRecordingRelay &r) { r.Answer(COM_BINLOG_ACK, MysqlRecordingRelay::OkPacket()); }, 0,
       0, "00000", ""},
      {"error reply",
       [](MysqlRecordingRelay &r) {
         r.Answer(COM_BINLOG_ACK,
                  MysqlRecordingRelay::ErrorPacket(1593, "42S02", "position not acknowledged"));
       },
       1, 1593, "42S02", "position not acknowledged"},
      {"the real server does not know the command", [](MysqlRecordingRelay &) {}, 1, 1047, "08S01",
       nullptr},
      {"a reply that is no OK packet",
       [](MysqlRecordingRelay &r) { r.Answer(COM_BINLOG_ACK, std::string("\x01", 1)); }, 1,
       CR_MALFORMED_PACKET, "HY000", "Received malformed packet"},
      {"connection dropped", [](MysqlRecordingRelay &r) { r.HangUpOn(COM_BINLOG_ACK); }, 1, 0,
       nullptr, nullptr},
  };
  // The command byte, then the arguments of mysql_send_binlog_ack(..., 7, 3, 4): 7 in four bytes,
  // 3 and 4 in eight bytes each, all little-endian.
  const std::string expected = Hex("10 07000000 0300000000000000 0400000000000000");
  for (const AckCase &c : cases) {
    SCOPED_TRACE(c.name);
    RelayedClient client;
    // The action must be set before the ack is sent, because the relay picks an action only as
    // each command arrives.
    c.reply(client.relay());
    EXPECT_EQ(mysql_send_binlog_ack(client.mysql(), 7, 3, 4), c.result);
    EXPECT_EQ(client.NextCommand(), expected);
    // After a dropped connection the exact code depends on where the client notices the loss, and
    // no follow-up query can run.
    if (c.code == 0 && c.result != 0) {
      EXPECT_THAT(mysql_errno(client.mysql()), AnyOf(CR_SERVER_LOST, CR_SERVER_GONE_ERROR));
      continue;
    }
    EXPECT_EQ(mysql_errno(client.mysql()), c.code);
    EXPECT_STREQ(mysql_sqlstate(client.mysql()), c.sqlstate);
    // The message is null only for the unanswered case, whose text comes from the real server.
    if (c.message != nullptr) {
      EXPECT_STREQ(mysql_error(client.mysql()), c.message);
    }
    // The reply was read whole: the connection stays in step.
    client.ExpectNothingSentBeforeQuery();
  }
}

TEST(ReplicationRequest, UnconnectedHandleFailsWithCommandsOutOfSync) {
  const char *out_of_sync = "Commands out of sync; you can't run this command now";
  // Two separate never-connected handles, so each check sees only the error left by its own call.
  std::unique_ptr<MYSQL, decltype(&mysql_close)> dump_handle(mysql_init(nullptr), mysql_close);
  std::unique_ptr<MYSQL, decltype(&mysql_close)> ack_handle(mysql_init(nullptr), mysql_close);
  ASSERT_TRUE(dump_handle && ack_handle);

  MYSQL_RPL rpl = Record();
  rpl.flags = BINLOG_DUMP_CHANNEL_NAME;
  rpl.channel_name = "ch1";
  EXPECT_EQ(mysql_binlog_open(dump_handle.get(), &rpl), -1);
  ExpectError(dump_handle.get(), CR_COMMANDS_OUT_OF_SYNC, "HY000", out_of_sync);

  EXPECT_EQ(mysql_send_binlog_ack(ack_handle.get(), 7, 3, 4), 1);
  ExpectError(ack_handle.get(), CR_COMMANDS_OUT_OF_SYNC, "HY000", out_of_sync);
}

// Event packets as the server frames them: a status byte 00, then the event.
const std::string kFirstEvent = Hex("00") + "first event";
const std::string kSecondEvent = Hex("00") + std::string(300, 'e');
// A packet starting FE ends the stream. The stream cases expect it to be neither collected nor
// reported as an error.
const std::string kEndOfFile = Hex("FE 0000 0200");

// Callback for c_read_dump: arg is the caller's vector of strings, and each packet is copied in
// with its leading status byte.
void CollectEvent(void *arg, const unsigned char *packet, uint64_t size) {
  static_cast<std::vector<std::string> *>(arg)->emplace_back(reinterpret_cast<const char *>(packet),
                                                             size);
}

// A reply stream for the dump, with the result, the collected events and the error code
// c_read_dump must produce.
struct StreamCase {
  const char *name;
  std::function<void(MysqlRecordingRelay &)> stream;
  int result;
  std::vector<std::string> events;
  unsigned int code;  // 0 with result 0
  const char *message;
};

TEST(ReplicationStream, FetchReadsEventsUntilTheEndOrAnError) {
  const StreamCase cases[] = {
      {"events, then the end of the stream",
       [](MysqlRecordingRelay &r) {
         // The relay frames these three packets with sequence numbers 1, 2 and 3, following the
         // dump command.
         r.Answer(COM_BINLOG_DUMP, std::vector<std::string>{kFirstEvent, kSecondEvent, kEndOfFile});
       },
       0,
       {kFirstEvent, kSecondEvent},
       0,
       ""},
      {"an error packet after an event",
       [](MysqlRecordingRelay &r) {
         // The event after the error packet must not be collected, because reading stops at the
         // error.
         r.Answer(COM_BINLOG_DUMP,
                  std::vector<std::string>{
                      kFirstEvent, MysqlRecordingRelay::ErrorPacket(1236, "HY000", "log gone"),
                      kSecondEvent});
       },
       -1,
       {kFirstEvent},
       1236,
       "log gone"},
      {"the connection ends before any event",
       [](MysqlRecordingRelay &r) { r.HangUpOn(COM_BINLOG_DUMP); },
       -1,
       {},
       CR_SERVER_LOST,
       nullptr},
  };
  for (const StreamCase &c : cases) {
    SCOPED_TRACE(c.name);
    RelayedClient client;
    c.stream(client.relay());
    MYSQL_RPL rpl = Record();
    rpl.flags = BINLOG_DUMP_NON_BLOCK;
    std::vector<std::string> events;
    // Returns 0 at the end marker and -1 on an error packet or a lost connection, with the events
    // read up to that point collected.
    EXPECT_EQ(c_read_dump(client.mysql(), &rpl, CollectEvent, &events), c.result);
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(mysql_errno(client.mysql()), c.code);
    if (c.message != nullptr) {
      EXPECT_STREQ(mysql_error(client.mysql()), c.message);
    }
  }
}

// From a successful open until the stream ends, every other command on the
// connection is refused without touching the stream: no event is taken for
// its reply, nothing reaches the server, and the commands run again once the
// stream has ended.
TEST(ReplicationStream, DumpOwnsItsConnectionUntilItEnds) {
  const char *out_of_sync = "Commands out of sync; you can't run this command now";
  struct StreamEnd {
    const char *name;
    std::string last_packet;
    int result;
    unsigned int code;  // of a failed end
  };
  const StreamEnd ends[] = {
      {"end of the stream", kEndOfFile, 0, 0},
      {"error", MysqlRecordingRelay::ErrorPacket(1236, "HY000", "log gone"), -1, 1236},
  };
  // refused returns true when the call reports failure. The statement argument is used only by the
  // prepared-statement case.
  struct Command {
    const char *name;
    std::function<bool(MYSQL *, MYSQL_STMT *)> refused;
  };
  const Command commands[] = {
      {"acknowledgement",
       [](MYSQL *m, MYSQL_STMT *) { return mysql_send_binlog_ack(m, 7, 3, 4) == 1; }},
      {"second dump",
       [](MYSQL *m, MYSQL_STMT *) {
         MYSQL_RPL rpl = Record();
         return mysql_binlog_open(m, &rpl) == -1;
       }},
      {"query", [](MYSQL *m, MYSQL_STMT *) { return mysql_query(m, "SELECT 1") != 0; }},
      {"ping", [](MYSQL *m, MYSQL_STMT *) { return mysql_ping(m) != 0; }},
      {"database change", [](MYSQL *m, MYSQL_STMT *) { return mysql_select_db(m, "mysql") != 0; }},
      {"statement",
       [](MYSQL *, MYSQL_STMT *stmt) { return mysql_stmt_prepare(stmt, "SELECT 1", 8) != 0; }},
  };
  for (const StreamEnd &end : ends) {
    SCOPED_TRACE(end.name);
    RelayedClient client;
    MYSQL *mysql = client.mysql();
    client.relay().Answer(COM_BINLOG_DUMP,
                          std::vector<std::string>{kFirstEvent, kSecondEvent, end.last_packet});
    // The acknowledgement sent after the stream gets this OK from the relay; unanswered, the real
    // server replies to it with an error.
    client.relay().Answer(COM_BINLOG_ACK, MysqlRecordingRelay::OkPacket());
    // Closing a statement reads on the connection, so it waits for the end.
    std::unique_ptr<MYSQL_STMT, decltype(&mysql_stmt_close)> stmt(mysql_stmt_init(mysql),
                                                                  mysql_stmt_close);
    MYSQL_RPL rpl = Record();
    rpl.flags = BINLOG_DUMP_NON_BLOCK;
    ASSERT_EQ(mysql_binlog_open(mysql, &rpl), 0) << mysql_error(mysql);
    // Consumes the dump command, so the next NextCommand returns whatever follows the stream.
    ASSERT_EQ(client.NextCommand().substr(0, 1), Hex("12"));
    // One event is read before the refusals, so the stream is part-way through when they are
    // tried.
    ASSERT_EQ(mysql_binlog_fetch(mysql, &rpl), 0) << mysql_error(mysql);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(rpl.buffer), rpl.size), kFirstEvent);

    for (const Command &command : commands) {
      SCOPED_TRACE(command.name);
      EXPECT_TRUE(command.refused(mysql, stmt.get()));
      ExpectError(mysql, CR_COMMANDS_OUT_OF_SYNC, "HY000", out_of_sync);
    }

    // The second event is still the next packet, so none of the refused commands took it as a
    // reply.
    ASSERT_EQ(mysql_binlog_fetch(mysql, &rpl), 0) << mysql_error(mysql);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(rpl.buffer), rpl.size), kSecondEvent);
    EXPECT_EQ(mysql_binlog_fetch(mysql, &rpl), end.result);
    // Whether it is the end marker or an error, the last packet yields no event.
    EXPECT_EQ(rpl.size, 0u);
    if (end.result != 0) {
      EXPECT_EQ(mysql_errno(mysql), end.code);
    }

    // No dump is left to read from.
    EXPECT_EQ(mysql_binlog_fetch(mysql, &rpl), -1);
    ExpectError(mysql, CR_COMMANDS_OUT_OF_SYNC, "HY000", out_of_sync);
    // The acknowledgement is the first command on the wire after the dump.
    EXPECT_EQ(mysql_send_binlog_ack(mysql, 7, 3, 4), 0) << mysql_error(mysql);
    EXPECT_EQ(client.NextCommand(), Hex("10 07000000 0300000000000000 0400000000000000"));
    // The connection is back in step for ordinary queries.
    client.ExpectNothingSentBeforeQuery();
    mysql_binlog_close(mysql, &rpl);
  }
}

// An event packet: the status byte, then the event header (timestamp, type
// code, server id, size, position, flags) and the body.
std::string Event(unsigned char type, const std::string &body) {
  // Example: type 2 with body "INSERT" gives 00, four zero timestamp bytes, 02, then 14 fixed
  // header bytes, then INSERT. The type always sits at byte 5 of the packet.
  return Hex("00 00000000") + std::string(1, static_cast<char>(type)) +
         Hex("01000000 00000000 00000000 0000") + body;
}

TEST(ReplicationStream, SkipsHeartbeatsOnRequest) {
  // Type 27 is the type this test treats as a heartbeat; its body is a file name.
  const std::string heartbeat = Event(27, "binlog.000001");
  const std::string query = Event(2, "INSERT");
  // Too short to carry a type code: returned as it is.
  const std::string stub = Hex("00 00000000");
  struct Case {
    const char *name;
    uint32_t flags;
    std::vector<std::string> stream;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"heartbeats are events by default", 0, {heartbeat, query}, {heartbeat, query}},
      {"heartbeats read past on request",
       MYSQL_RPL_SKIP_HEARTBEAT,
       {heartbeat, heartbeat, query, heartbeat},
       {query}},
      {"a packet too short for a type", MYSQL_RPL_SKIP_HEARTBEAT, {stub, query}, {stub, query}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RelayedClient client;
    // Every stream ends with the end marker, so c_read_dump returns 0.
    std::vector<std::string> stream = c.stream;
    stream.push_back(kEndOfFile);
    client.relay().Answer(COM_BINLOG_DUMP, stream);
    MYSQL_RPL rpl = Record();
    rpl.flags = BINLOG_DUMP_NON_BLOCK | c.flags;
    std::vector<std::string> events;
    EXPECT_EQ(c_read_dump(client.mysql(), &rpl, CollectEvent, &events), 0)
        << mysql_error(client.mysql());
    EXPECT_EQ(events, c.events);
    // The flag stays on the client.
    EXPECT_EQ(client.NextCommand().substr(5, 2), Hex("0100"));
  }
}

// No action is set, so the dump reaches the real server. The test relies on that server answering
// the fetch with error 1236.
TEST(ReplicationStream, RealServerWithoutBinaryLogAnswersWithItsError) {
  RelayedClient client;
  MYSQL_RPL rpl = Record();
  ASSERT_EQ(mysql_binlog_open(client.mysql(), &rpl), 0) << mysql_error(client.mysql());
  EXPECT_NE(mysql_binlog_fetch(client.mysql(), &rpl), 0);
  EXPECT_EQ(mysql_errno(client.mysql()), 1236u) << mysql_error(client.mysql());
  mysql_binlog_close(client.mysql(), &rpl);
}

// Closing in the middle of a stream must not leave its remaining events to be
// read as the replies of later commands.
TEST(ReplicationStream, CloseEndsTheConnection) {
  for (const bool reconnect : {false, true}) {
    SCOPED_TRACE(reconnect ? "reconnecting handle" : "plain handle");
    RelayedClient client;
    client.relay().Answer(COM_BINLOG_DUMP,
                          std::vector<std::string>{kFirstEvent, kSecondEvent, kEndOfFile});
    // Set on the connected handle. With it, the query after close can open a new connection
    // through the relay.
    const my_bool reconnect_option = reconnect;
    ASSERT_EQ(mysql_options(client.mysql(), MYSQL_OPT_RECONNECT, &reconnect_option), 0);
    MYSQL_RPL rpl = Record();
    ASSERT_EQ(mysql_binlog_open(client.mysql(), &rpl), 0);
    ASSERT_EQ(mysql_binlog_fetch(client.mysql(), &rpl), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(rpl.buffer), rpl.size), kFirstEvent);

    mysql_binlog_close(client.mysql(), &rpl);
    // Close clears the event buffer and its size in the record.
    EXPECT_EQ(rpl.buffer, nullptr);
    EXPECT_EQ(rpl.size, 0u);
    if (reconnect) {
      // A fresh connection, in step from its first reply on.
      ASSERT_EQ(mysql_query(client.mysql(), "SELECT 42"), 0) << mysql_error(client.mysql());
      std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> result(
          mysql_store_result(client.mysql()), mysql_free_result);
      ASSERT_NE(result, nullptr);
      EXPECT_STREQ(mysql_fetch_row(result.get())[0], "42");
    } else {
      // Without reconnect the handle stays disconnected, and both the query and the
      // acknowledgement fail as server gone.
      EXPECT_NE(mysql_query(client.mysql(), "SELECT 42"), 0);
      EXPECT_EQ(mysql_errno(client.mysql()), CR_SERVER_GONE_ERROR);
      EXPECT_EQ(mysql_send_binlog_ack(client.mysql(), 7, 3, 4), 1);
      EXPECT_EQ(mysql_errno(client.mysql()), CR_SERVER_GONE_ERROR);
      // The query never went out: no recorded command begins with the query byte 03.
      for (const std::string &command : client.relay().Commands()) {
        EXPECT_NE(command.substr(0, 1), Hex("03")) << "a query reached the server";
      }
    }
  }
}

// A connection that the server has ended is no handle that never connected:
// both requests fail the way every command on it fails.
TEST(ReplicationRequest, KilledConnectionFailsLikeAnyCommand) {
  const std::string user = TestEnv("MYSQL_USER");
  const std::string password = TestEnv("MYSQL_PASSWORD");
  const int port = std::stoi(TestEnv("MYSQL_PORT"));
  // Connects straight to the server, not through a relay, so KILL ends a real server session.
  auto connect = [&] {
    std::unique_ptr<MYSQL, decltype(&mysql_close)> mysql(mysql_init(nullptr), mysql_close);
    if (mysql == nullptr ||
        mysql_real_connect(mysql.get(), TestEnv("MYSQL_HOST").c_str(), user.c_str(),
                           password.c_str(), nullptr, port, nullptr, 0) == nullptr) {
      throw std::runtime_error("cannot connect to the test server");
    }
    return mysql;
  };
  auto victim = connect();
  auto killer = connect();
  // The victim's thread id names the session to end; the killer runs KILL on its own connection.
  const std::string kill = "KILL " + std::to_string(mysql_thread_id(victim.get()));
  ASSERT_EQ(mysql_query(killer.get(), kill.c_str()), 0) << mysql_error(killer.get());
  // This failing query is how the victim's handle learns that the connection is gone, before the
  // replication calls are tried.
  EXPECT_NE(mysql_query(victim.get(), "SELECT 1"), 0);

  MYSQL_RPL rpl = Record();
  // The expected errors are the lost-connection ones, not the commands-out-of-sync error of a
  // handle that never connected.
  EXPECT_EQ(mysql_binlog_open(victim.get(), &rpl), -1);
  EXPECT_THAT(mysql_errno(victim.get()), AnyOf(CR_SERVER_GONE_ERROR, CR_SERVER_LOST));
  EXPECT_EQ(mysql_send_binlog_ack(victim.get(), 7, 3, 4), 1);
  EXPECT_THAT(mysql_errno(victim.get()), AnyOf(CR_SERVER_GONE_ERROR, CR_SERVER_LOST));
}

}  // namespace
}  // namespace orvel
