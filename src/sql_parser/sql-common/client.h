#ifndef ORVEL_SQL_PARSER_SQL_COMMON_CLIENT_H_
#define ORVEL_SQL_PARSER_SQL_COMMON_CLIENT_H_

/* The binary-log interface of the MySQL 8.0 client library for replication
 * clients, which MariaDB Connector/C lacks, with two additions: a dump
 * request that names a replication channel, and the acknowledgement of a
 * binary-log position. Requests are written here byte by byte and go out
 * through the connector's own command path on an open connection; events are
 * read with the connector's packet reader, so the connection's state and
 * error reporting stay the connector's. Usable from C and C++. */

#include <mysql.h>
#include <stddef.h>
#include <stdint.h>

/* Dump flags carried in the request's 16-bit flags field. */
#define BINLOG_DUMP_NON_BLOCK 1
#define BINLOG_DUMP_CHANNEL_NAME 128

/* Client-side mode bit of MYSQL_RPL::flags: ask for COM_BINLOG_DUMP_GTID.
 * It lies above the 16 bits that are sent, so the server never sees it. */
#define MYSQL_RPL_GTID (1U << 16)
/* Client-side mode bit of MYSQL_RPL::flags: mysql_binlog_fetch reads past
 * heartbeat events instead of returning them. Never sent either. */
#define MYSQL_RPL_SKIP_HEARTBEAT (1U << 17)

/* Widths in bytes of the request fields. */
#define BINLOG_FLAGS_INFO_SIZE 2
#define BINLOG_SERVER_ID_INFO_SIZE 4
#define BINLOG_POS_OLD_INFO_SIZE 4
#define BINLOG_POS_INFO_SIZE 8
#define BINLOG_NAME_SIZE_INFO_SIZE 4
#define BINLOG_DATA_SIZE_INFO_SIZE 4
#define BINLOG_CHANNEL_NAME_SIZE_INFO_SIZE 2

/* Longest channel name: its length must fit the 2-byte length field below
 * its largest value. */
#define BINLOG_CHANNEL_NAME_MAX_LENGTH 65534U

#ifdef __cplusplus
extern "C" {
#endif

/* One binary-log dump. The layout is part of the interface: channel_name
 * stands right after flags, so every user must be built against this header. */
typedef struct MYSQL_RPL {
  size_t file_name_length; /* 0: measured from file_name */
  const char *file_name;   /* may be null: the empty name */
  uint64_t start_position;
  uint32_t server_id;
  uint32_t flags;               /* low 16 bits are sent; MYSQL_RPL_GTID selects the request */
  const char *channel_name;     /* read only with BINLOG_DUMP_CHANNEL_NAME; may be null */
  size_t gtid_set_encoded_size; /* 0: eight zero bytes are sent instead */
  /* Writes gtid_set_encoded_size bytes at packet_gtid_set; when null,
   * gtid_set_arg itself is copied. */
  void (*fix_gtid_set)(struct MYSQL_RPL *rpl, unsigned char *packet_gtid_set);
  void *gtid_set_arg;
  uint64_t size;               /* set by mysql_binlog_fetch */
  const unsigned char *buffer; /* set by mysql_binlog_fetch */
} MYSQL_RPL;

/* Sends the dump request on the open connection without reading a reply; the
 * events follow on the connection. May fill in file_name and
 * file_name_length. Returns 0, or -1 with the error set on the connection
 * (mysql_errno, mysql_error, mysql_sqlstate).
 * After 0 the connection belongs to the dump until the end of the stream, an
 * error or mysql_binlog_close. Meanwhile this interface's requests and every
 * command of the connector's command path (mysql_query, mysql_ping,
 * mysql_stmt_prepare and the like) fail with 2014 "Commands out of sync; you
 * can't run this command now" and neither read nor write. A few of the
 * connector's calls read from the connection without that check
 * (mysql_read_query_result, mysql_reset_connection, mysql_stmt_close,
 * mysql_stmt_reset, mysql_stmt_free_result) and would take events. */
int mysql_binlog_open(MYSQL *mysql, MYSQL_RPL *rpl);

/* Reads the next packet of the dump. Returns 0 with `buffer` and `size`
 * giving the event packet as the server sent it, its leading status byte
 * included, or with `size` 0 at the end of the stream (a non-blocking dump
 * that has sent everything). With MYSQL_RPL_SKIP_HEARTBEAT in `flags`,
 * heartbeat events are read past. Returns -1 with the error set on the
 * connection when the server sent an error or the connection failed, and
 * with 2014 when no dump is streaming on the connection, reading nothing.
 * `buffer` stays valid until the next call on the connection. */
int mysql_binlog_fetch(MYSQL *mysql, MYSQL_RPL *rpl);

/* Ends the dump. The protocol cannot stop a dump, so the connection itself is
 * ended: later commands fail with the connector's error for a connection that
 * has gone (or reconnect, when the handle asks for that). The handle stays
 * allocated for mysql_close; the record is cleared of the last event. */
void mysql_binlog_close(MYSQL *mysql, MYSQL_RPL *rpl);

/* Acknowledges a binary-log position and reads the server's one reply.
 * Returns 0 on an OK reply, 1 with the error set on the connection otherwise. */
int mysql_send_binlog_ack(MYSQL *mysql, uint32_t server_id, uint64_t fno, uint64_t offset);

#ifdef __cplusplus
} /* extern "C" */

namespace orvel {

// First byte of a client command packet. The published numbering, with the
// acknowledgement added behind COM_END under the number of the retired
// COM_DELAYED_INSERT. Namespaced because the connector's header already
// declares an enum_server_command with other values.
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

}  // namespace orvel
#endif

#endif /* ORVEL_SQL_PARSER_SQL_COMMON_CLIENT_H_ */
