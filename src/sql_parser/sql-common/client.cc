#include "sql_parser/sql-common/client.h"

#include <errmsg.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

// The connector's message table has no entry for this one.
constexpr unsigned int kFileNameTooLong = 2063;

constexpr size_t kMaxFileNameLength = std::numeric_limits<uint32_t>::max();
constexpr size_t kEmptyGtidSetSize = 8;
// The server ends a non-blocking dump with an end-of-file packet.
constexpr unsigned char kEndOfFileMarker = 0xFE;
constexpr unsigned long kEndOfFileMaxLength = 8;
constexpr size_t kAckBodySize =
    BINLOG_SERVER_ID_INFO_SIZE + BINLOG_POS_INFO_SIZE + BINLOG_POS_INFO_SIZE;
// An event packet is a status byte and the event, whose type code follows
// its 4-byte timestamp.
constexpr unsigned long kEventTypeOffset = 1 + 4;
constexpr unsigned char kHeartbeatEvent = 27;

// While a dump streams, the connection carries the connector's mark of one
// that is still handing out an unbuffered result: the connector's command
// path then refuses every command as out of sync before it writes anything,
// so no command takes an event for its reply. Ours check the mark first.
constexpr mysql_status kDumpStreaming = MYSQL_STATUS_USE_RESULT;

// The connector does not export its own error setter; its accessors read
// these three fields.
void SetClientError(MYSQL *mysql, unsigned int code, const char *message) {
  NET &net = mysql->net;
  net.last_errno = code;
  std::snprintf(net.sqlstate, sizeof net.sqlstate, "%s", "HY000");
  std::snprintf(net.last_error, sizeof net.last_error, "%s", message);
}

void SetOutOfSync(MYSQL *mysql) {
  SetClientError(mysql, CR_COMMANDS_OUT_OF_SYNC,
                 "Commands out of sync; you can't run this command now");
}

// A handle that never began to connect has no command path to run the
// request through, and one that streams a dump (or is amid another exchange)
// has its replies taken: both get the connector's out-of-sync error and
// nothing is sent. A connection that has ended keeps its host and is left to
// the command path, which reconnects or reports the loss the way every
// command does.
bool ReadyForCommands(MYSQL *mysql) {
  const bool began_to_connect = mysql->net.pvio != nullptr || mysql->host_info != nullptr;
  if (mysql->methods != nullptr && began_to_connect && mysql->status == MYSQL_STATUS_READY) {
    return true;
  }
  SetOutOfSync(mysql);
  return false;
}

// The connection takes commands again.
void EndDump(MYSQL *mysql) {
  if (mysql->status == kDumpStreaming) mysql->status = MYSQL_STATUS_READY;
}

bool IsHeartbeat(const unsigned char *packet, unsigned long length) {
  return length > kEventTypeOffset && packet[kEventTypeOffset] == kHeartbeatEvent;
}

// The connector's own close of the transport, after which the handle reports
// the connection as gone (or reconnects) on its next command. On its way it
// says goodbye to the server, which clears the connection's error, and turns
// reconnecting off; both stay as they were, as the caller may still read the
// error of the last fetch and has chosen whether to reconnect.
void EndTransport(MYSQL *mysql) {
  NET &net = mysql->net;
  const unsigned int last_errno = net.last_errno;
  char sqlstate[sizeof net.sqlstate];
  char last_error[sizeof net.last_error];
  std::memcpy(sqlstate, net.sqlstate, sizeof sqlstate);
  std::memcpy(last_error, net.last_error, sizeof last_error);
  const my_bool reconnect = mysql->options.reconnect;

  mysql->methods->db_close(mysql);

  net.last_errno = last_errno;
  std::memcpy(net.sqlstate, sqlstate, sizeof sqlstate);
  std::memcpy(net.last_error, last_error, sizeof last_error);
  mysql->options.reconnect = reconnect;
}

// Sends one command through the connector, which frames it, keeps the
// sequence numbers and, when a reply is awaited, reads it and turns an error
// packet into the connection's error.
bool SendCommand(MYSQL *mysql, orvel::enum_server_command command, const unsigned char *body,
                 size_t length, bool read_reply) {
  return mysql->methods->db_command(mysql, static_cast<::enum_server_command>(command),
                                    reinterpret_cast<const char *>(body), length,
                                    read_reply ? 0 : 1, nullptr) == 0;
}

// Fills a buffer that was sized in advance, integers little-endian.
class BodyWriter {
 public:
  explicit BodyWriter(unsigned char *pos) : pos_(pos) {}

  void Int(uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) *pos_++ = static_cast<unsigned char>(value >> (8 * i));
  }
  void Bytes(const void *data, size_t length) {
    if (length > 0) std::memcpy(pos_, data, length);
    pos_ += length;
  }
  // Hands out the next `length` bytes to be written by someone else.
  unsigned char *Skip(size_t length) {
    unsigned char *start = pos_;
    pos_ += length;
    return start;
  }

 private:
  unsigned char *pos_;
};

// What a dump request carries besides the record's fixed fields.
struct DumpShape {
  bool gtid_mode;
  bool with_channel;
  size_t channel_length;
  size_t gtid_set_size;  // as sent: 8 for an empty set
};

// False when the body would not fit in a size_t.
bool DumpBodySize(const MYSQL_RPL &rpl, const DumpShape &shape, size_t *size) {
  size_t total = BINLOG_FLAGS_INFO_SIZE + BINLOG_SERVER_ID_INFO_SIZE + rpl.file_name_length;
  if (shape.with_channel) total += BINLOG_CHANNEL_NAME_SIZE_INFO_SIZE + shape.channel_length;
  if (!shape.gtid_mode) {
    *size = total + BINLOG_POS_OLD_INFO_SIZE;
    return true;
  }
  total += BINLOG_NAME_SIZE_INFO_SIZE + BINLOG_POS_INFO_SIZE + BINLOG_DATA_SIZE_INFO_SIZE;
  if (shape.gtid_set_size > std::numeric_limits<size_t>::max() - total) return false;
  *size = total + shape.gtid_set_size;
  return true;
}

void WriteChannel(const MYSQL_RPL &rpl, const DumpShape &shape, BodyWriter &out) {
  if (!shape.with_channel) return;
  out.Int(shape.channel_length, BINLOG_CHANNEL_NAME_SIZE_INFO_SIZE);
  out.Bytes(rpl.channel_name, shape.channel_length);
}

void WriteDumpBody(const MYSQL_RPL &rpl, const DumpShape &shape, BodyWriter &out) {
  out.Int(rpl.start_position, BINLOG_POS_OLD_INFO_SIZE);
  out.Int(rpl.flags, BINLOG_FLAGS_INFO_SIZE);
  out.Int(rpl.server_id, BINLOG_SERVER_ID_INFO_SIZE);
  WriteChannel(rpl, shape, out);
  out.Bytes(rpl.file_name, rpl.file_name_length);
}

void WriteDumpGtidBody(MYSQL_RPL *rpl, const DumpShape &shape, BodyWriter &out) {
  out.Int(rpl->flags, BINLOG_FLAGS_INFO_SIZE);
  out.Int(rpl->server_id, BINLOG_SERVER_ID_INFO_SIZE);
  out.Int(rpl->file_name_length, BINLOG_NAME_SIZE_INFO_SIZE);
  out.Bytes(rpl->file_name, rpl->file_name_length);
  out.Int(rpl->start_position, BINLOG_POS_INFO_SIZE);
  out.Int(shape.gtid_set_size, BINLOG_DATA_SIZE_INFO_SIZE);
  if (rpl->gtid_set_encoded_size == 0) {
    std::memset(out.Skip(kEmptyGtidSetSize), 0, kEmptyGtidSetSize);
  } else if (rpl->fix_gtid_set != nullptr) {
    rpl->fix_gtid_set(rpl, out.Skip(rpl->gtid_set_encoded_size));
  } else {
    out.Bytes(rpl->gtid_set_arg, rpl->gtid_set_encoded_size);
  }
  WriteChannel(*rpl, shape, out);
}

}  // namespace

int mysql_binlog_open(MYSQL *mysql, MYSQL_RPL *rpl) {
  if (rpl->file_name == nullptr) {
    rpl->file_name = "";
    rpl->file_name_length = 0;
  } else if (rpl->file_name_length == 0) {
    rpl->file_name_length = std::strlen(rpl->file_name);
  }
  if (rpl->file_name_length > kMaxFileNameLength) {
    SetClientError(mysql, kFileNameTooLong, "File name is too long");
    return -1;
  }

  DumpShape shape{};
  shape.gtid_mode = (rpl->flags & MYSQL_RPL_GTID) != 0;
  shape.with_channel = (rpl->flags & BINLOG_DUMP_CHANNEL_NAME) != 0;
  if (shape.with_channel && rpl->channel_name != nullptr) {
    // A longer name would not fit its length field; never send it cut.
    shape.channel_length = strnlen(rpl->channel_name, BINLOG_CHANNEL_NAME_MAX_LENGTH + 1);
    if (shape.channel_length > BINLOG_CHANNEL_NAME_MAX_LENGTH) {
      SetClientError(mysql, CR_INVALID_PARAMETER, "Invalid or missing parameter 'channel_name'.");
      return -1;
    }
  }
  shape.gtid_set_size =
      rpl->gtid_set_encoded_size == 0 ? kEmptyGtidSetSize : rpl->gtid_set_encoded_size;

  size_t size = 0;
  std::unique_ptr<unsigned char[]> body;
  if (DumpBodySize(*rpl, shape, &size)) body.reset(new (std::nothrow) unsigned char[size]);
  if (body == nullptr) {
    SetClientError(mysql, CR_OUT_OF_MEMORY, "MySQL client ran out of memory");
    return -1;
  }
  BodyWriter out(body.get());
  if (shape.gtid_mode) {
    WriteDumpGtidBody(rpl, shape, out);
  } else {
    WriteDumpBody(*rpl, shape, out);
  }

  if (!ReadyForCommands(mysql)) return -1;
  // The server answers with the event stream, read by the caller.
  const orvel::enum_server_command command =
      shape.gtid_mode ? orvel::COM_BINLOG_DUMP_GTID : orvel::COM_BINLOG_DUMP;
  if (!SendCommand(mysql, command, body.get(), size, /*read_reply=*/false)) return -1;
  mysql->status = kDumpStreaming;
  return 0;
}

int mysql_send_binlog_ack(MYSQL *mysql, uint32_t server_id, uint64_t fno, uint64_t offset) {
  unsigned char body[kAckBodySize];
  BodyWriter out(body);
  out.Int(server_id, BINLOG_SERVER_ID_INFO_SIZE);
  out.Int(fno, BINLOG_POS_INFO_SIZE);
  out.Int(offset, BINLOG_POS_INFO_SIZE);

  if (!ReadyForCommands(mysql)) return 1;
  if (!SendCommand(mysql, orvel::COM_BINLOG_ACK, body, sizeof body, /*read_reply=*/true)) return 1;
  // An error reply was already taken apart by the connector; anything but an
  // OK packet is no acknowledgement either.
  if (mysql->packet_length == 0 || mysql->net.read_pos[0] != 0) {
    SetClientError(mysql, CR_MALFORMED_PACKET, "Received malformed packet");
    return 1;
  }
  return 0;
}

int mysql_binlog_fetch(MYSQL *mysql, MYSQL_RPL *rpl) {
  rpl->size = 0;
  if (mysql->status != kDumpStreaming) {
    SetOutOfSync(mysql);
    return -1;
  }
  for (;;) {
    const unsigned long length = mysql_net_read_packet(mysql);
    if (length == packet_error) {
      EndDump(mysql);
      return -1;
    }
    // The end-of-file packet is short; an event starting with the same byte
    // is not.
    if (length < kEndOfFileMaxLength && mysql->net.read_pos[0] == kEndOfFileMarker) {
      EndDump(mysql);
      return 0;
    }
    if ((rpl->flags & MYSQL_RPL_SKIP_HEARTBEAT) == 0 || !IsHeartbeat(mysql->net.read_pos, length)) {
      rpl->buffer = mysql->net.read_pos;
      rpl->size = length;
      return 0;
    }
  }
}

void mysql_binlog_close(MYSQL *mysql, MYSQL_RPL *rpl) {
  // First, as the connector says goodbye through its command path.
  EndDump(mysql);
  // Events may still be on their way, and no command stops them: any later
  // reply read on this connection could be one of them.
  if (mysql->methods != nullptr && mysql->net.pvio != nullptr) EndTransport(mysql);
  rpl->buffer = nullptr;
  rpl->size = 0;
}
