#ifndef ORVEL_SQL_PARSER_SQL_COMMON_CLIENT_H_
#define ORVEL_SQL_PARSER_SQL_COMMON_CLIENT_H_

// Binary-log replication requests that the MySQL C client library does not
// send by itself: a dump request that names a replication channel, and the
// acknowledgement of a binary-log position. Both are written here byte by
// byte and go out through the connector's own command path on an open
// connection, so the connection's state and error reporting stay the
// connector's. Everything lives in namespace orvel because the connector's
// header already declares an enum_server_command with other values.

#include <mysql.h>

#include <cstddef>
#include <cstdint>

namespace orvel {

// First byte of a client command packet. The published numbering, with the
// acknowledgement added behind COM_END under the number of the retired
// COM_DELAYED_INSERT.
enum enum_server_command {
  COM_SLEEP = 0,
  COM_QUIT = 1,
  COM_INIT_DB = 2,
  COM_QUERY = 3,
  COM_FIELD_LIST = 4,
  COM_CREATE_DB = 5,
  COM_DROP_DB = 6,
  COM_REFRESH = 7,
  COM_SHUTDOWN = 8,
  COM_STATISTICS = 9,
  COM_PROCESS_INFO = 10,
  COM_CONNECT = 11,
  COM_PROCESS_KILL = 12,
  COM_DEBUG = 13,
  COM_PING = 14,
  COM_TIME = 15,
  COM_DELAYED_INSERT = 16,
  COM_CHANGE_USER = 17,
  COM_BINLOG_DUMP = 18,
  COM_TABLE_DUMP = 19,
  COM_CONNECT_OUT = 20,
  COM_REGISTER_SLAVE = 21,
  COM_STMT_PREPARE = 22,
  COM_STMT_EXECUTE = 23,
  COM_STMT_SEND_LONG_DATA = 24,
  COM_STMT_CLOSE = 25,
  COM_STMT_RESET = 26,
  COM_SET_OPTION = 27,
  COM_STMT_FETCH = 28,
  COM_DAEMON = 29,
  COM_BINLOG_DUMP_GTID = 30,
  COM_RESET_CONNECTION = 31,
  COM_CLONE = 32,
  COM_END = 33,
  COM_BINLOG_ACK = 16,
};

// Dump flags carried in the request's 16-bit flags field.
constexpr uint32_t BINLOG_DUMP_NON_BLOCK = 1;
constexpr uint32_t BINLOG_DUMP_CHANNEL_NAME = 128;

// Client-side mode bit of MYSQL_RPL::flags: ask for COM_BINLOG_DUMP_GTID.
// It lies above the 16 bits that are sent, so the server never sees it.
constexpr uint32_t MYSQL_RPL_GTID = 1U << 16;

// Widths in bytes of the request fields.
constexpr size_t BINLOG_FLAGS_INFO_SIZE = 2;
constexpr size_t BINLOG_SERVER_ID_INFO_SIZE = 4;
constexpr size_t BINLOG_POS_OLD_INFO_SIZE = 4;
constexpr size_t BINLOG_POS_INFO_SIZE = 8;
constexpr size_t BINLOG_NAME_SIZE_INFO_SIZE = 4;
constexpr size_t BINLOG_DATA_SIZE_INFO_SIZE = 4;
constexpr size_t BINLOG_CHANNEL_NAME_SIZE_INFO_SIZE = 2;

// Longest channel name: its length must fit the 2-byte length field below
// its largest value.
constexpr size_t BINLOG_CHANNEL_NAME_MAX_LENGTH = 65534;

// One binary-log dump. The layout is part of the interface: channel_name
// stands right after flags, so every user must be built against this header.
struct MYSQL_RPL {
  size_t file_name_length;  // 0: measured from file_name
  const char *file_name;    // may be null: the empty name
  uint64_t start_position;
  uint32_t server_id;
  uint32_t flags;                // low 16 bits are sent; MYSQL_RPL_GTID selects the request
  const char *channel_name;      // read only with BINLOG_DUMP_CHANNEL_NAME; may be null
  size_t gtid_set_encoded_size;  // 0: eight zero bytes are sent instead
  // Writes gtid_set_encoded_size bytes at packet_gtid_set; when null,
  // gtid_set_arg itself is copied.
  void (*fix_gtid_set)(MYSQL_RPL *rpl, unsigned char *packet_gtid_set);
  void *gtid_set_arg;
  uint64_t size;
  const unsigned char *buffer;
};

// Sends the dump request on the open connection without reading a reply; the
// events follow on the connection. May fill in file_name and
// file_name_length. Returns 0, or -1 with the error set on the connection
// (mysql_errno, mysql_error, mysql_sqlstate).
int32_t mysql_binlog_open(MYSQL *mysql, MYSQL_RPL *rpl);

// Acknowledges a binary-log position and reads the server's one reply.
// Returns 0 on an OK reply, 1 with the error set on the connection otherwise.
int32_t mysql_send_binlog_ack(MYSQL *mysql, uint32_t server_id, uint64_t fno, uint64_t offset);

}  // namespace orvel

#endif  // ORVEL_SQL_PARSER_SQL_COMMON_CLIENT_H_
