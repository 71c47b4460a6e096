/*
 * Implements the recording relay. A background thread accepts one client at a time on a loopback
 * port, opens a matching connection to the real server and moves bytes between them. Server bytes
 * reach the client untouched. Client bytes are gathered into whole packets, and each command's
 * payload is recorded; a command with a configured action is answered or hung up on instead of
 * being forwarded. Test threads set actions and read the record concurrently, so actions_ and
 * commands_ are guarded by mutex_, and recorded_ wakes WaitForCommands. Writing to the wake pipe
 * stops both the accept loop and the serving loop.
 */
#include "support/mysql_recording_relay.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace orvel_test {
namespace {

constexpr size_t kHeaderSize = 4;
constexpr size_t kLongestPayload = 0xFFFFFF;  // a longer one continues in the next packet

std::runtime_error SystemError(const std::string &what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

bool WriteAll(int fd, const char *data, size_t length) {
  while (length > 0) {
    // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE,
    // which would end the process.
    ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte send counts as failure, so the loop cannot spin forever.
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

int ConnectTo(const std::string &host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  // Tries each resolved address until one connects; returns -1 when none does or when resolution
  // fails.
  for (addrinfo *a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  return fd;
}

// Prepends the 4-byte header: a 3-byte little-endian length and the sequence byte. A 300-byte
// payload with sequence 1 gets 2C 01 00 01.
std::string Frame(const std::string &payload, uint8_t sequence) {
  std::string packet;
  packet.push_back(static_cast<char>(payload.size() & 0xFF));
  packet.push_back(static_cast<char>((payload.size() >> 8) & 0xFF));
  packet.push_back(static_cast<char>((payload.size() >> 16) & 0xFF));
  packet.push_back(static_cast<char>(sequence));
  return packet + payload;
}

}  // namespace

struct MysqlRecordingRelay::Session {
  int client = -1;
  int server = -1;
  std::string inbox;  // client bytes not yet relayed
  // A command longer than one packet: where its later packets go.
  bool continuing = false;
  // Whether the first packet of the continued command went to the server; its later packets take
  // the same way.
  bool continuing_forwarded = false;
  // Index in commands_ of the command being continued, so its later packets extend that record.
  size_t continuing_index = 0;
};

MysqlRecordingRelay::MysqlRecordingRelay(std::string server_host, int server_port)
    : server_host_(std::move(server_host)), server_port_(server_port) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  if (listen_fd_ < 0) throw SystemError("relay socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname then reads the chosen one back into
  // address.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      listen(listen_fd_, 8) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
      pipe(wake_fds_) != 0) {
    // The error is built before close, so errno still belongs to the call that failed.
    std::runtime_error error = SystemError("relay listen");
    close(listen_fd_);
    throw error;
  }
  port_ = ntohs(address.sin_port);
  // The thread starts last, once every descriptor that Run and Serve poll is open.
  thread_ = std::thread(&MysqlRecordingRelay::Run, this);
}

MysqlRecordingRelay::~MysqlRecordingRelay() {
  // The byte is never read, so the wake end stays readable for every loop.
  char byte = 0;
  while (write(wake_fds_[1], &byte, 1) < 0 && errno == EINTR) {
  }
  // Joined before the descriptors are closed, because the thread polls them until it sees the wake
  // byte.
  thread_.join();
  close(listen_fd_);
  close(wake_fds_[0]);
  close(wake_fds_[1]);
}

void MysqlRecordingRelay::Answer(uint8_t command, std::string reply_payload) {
  Answer(command, std::vector<std::string>{std::move(reply_payload)});
}

void MysqlRecordingRelay::Answer(uint8_t command, std::vector<std::string> reply_payloads) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces any earlier action for the same command byte. It applies to commands read after this
  // call returns.
  actions_[command] = Action{false, std::move(reply_payloads)};
}

void MysqlRecordingRelay::HangUpOn(uint8_t command) {
  std::lock_guard<std::mutex> lock(mutex_);
  actions_[command] = Action{true, {}};
}

std::vector<std::string> MysqlRecordingRelay::Commands() {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

std::vector<std::string> MysqlRecordingRelay::WaitForCommands(size_t count,
                                                              std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns what is recorded even when the timeout passes first, so callers must check the size.
  recorded_.wait_for(lock, timeout, [&] { return commands_.size() >= count; });
  return commands_;
}

std::string MysqlRecordingRelay::OkPacket() {
  // No rows affected, no insert id, autocommit status, no warnings.
  return std::string("\x00\x00\x00\x02\x00\x00\x00", 7);
}

std::string MysqlRecordingRelay::ErrorPacket(uint16_t code, const std::string &sqlstate,
                                             const std::string &message) {
  // Error payload: FF, a 2-byte little-endian code, '#', the SQLSTATE and the message. Code 1236
  // starts FF D4 04.
  std::string payload("\xFF", 1);
  payload.push_back(static_cast<char>(code & 0xFF));
  payload.push_back(static_cast<char>(code >> 8));
  return payload + "#" + sqlstate + message;
}

void MysqlRecordingRelay::Run() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the wake pipe, including hang-up or error, stops the thread.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) != 0) {
      int client = accept(listen_fd_, nullptr, nullptr);
      // Serve runs to the end of its session before the next accept, so a second client waits in
      // the listen backlog.
      if (client >= 0) Serve(client);
    }
  }
}

void MysqlRecordingRelay::Serve(int client_fd) {
  Session session;
  session.client = client_fd;
  // If the server cannot be reached, open starts false and the client is closed at once.
  session.server = ConnectTo(server_host_, server_port_);
  char buffer[65536];
  bool open = session.server >= 0;
  while (open) {
    pollfd fds[3] = {
        {session.client, POLLIN, 0}, {session.server, POLLIN, 0}, {wake_fds_[0], POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) {
      // An interrupted poll is retried; any other failure ends the session.
      open = errno == EINTR;
      continue;
    }
    // Checked first, so the destructor's wake byte ends a session even while data is still
    // pending.
    if (fds[2].revents != 0) break;
    if (fds[1].revents != 0) {
      ssize_t n = read(session.server, buffer, sizeof buffer);
      // Server bytes need no parsing and are passed on exactly as read.
      open = n > 0 && WriteAll(session.client, buffer, static_cast<size_t>(n));
    }
    if (open && fds[0].revents != 0) {
      ssize_t n = read(session.client, buffer, sizeof buffer);
      open = n > 0;
      if (open) {
        session.inbox.append(buffer, static_cast<size_t>(n));
        open = RelayClientPackets(session);
      }
    }
  }
  if (session.server >= 0) close(session.server);
  close(session.client);
}

// Relays every complete packet in the session's inbox. A packet with
// sequence number 0 starts a command; the handshake and authentication
// packets of the client never carry 0. Returns false to drop the connection.
bool MysqlRecordingRelay::RelayClientPackets(Session &session) {
  while (session.inbox.size() >= kHeaderSize) {
    const auto *header = reinterpret_cast<const unsigned char *>(session.inbox.data());
    // The header holds a 3-byte little-endian length, then the sequence; 05 00 00 00 is a 5-byte
    // payload that starts a command.
    const size_t length = header[0] | (header[1] << 8) | (header[2] << 16);
    const uint8_t sequence = header[3];
    // An incomplete packet stays in the inbox until more bytes arrive.
    if (session.inbox.size() < kHeaderSize + length) break;
    const std::string packet = session.inbox.substr(0, kHeaderSize + length);
    session.inbox.erase(0, kHeaderSize + length);
    const std::string payload = packet.substr(kHeaderSize);

    bool forward = true;
    // A continuation packet is appended to its command's record and is forwarded only if the
    // command's first packet was.
    if (session.continuing) {
      std::lock_guard<std::mutex> lock(mutex_);
      commands_[session.continuing_index] += payload;
      forward = session.continuing_forwarded;
    } else if (sequence == 0 && !payload.empty()) {
      // A non-empty packet with sequence 0 is a new command: it is recorded, and its first byte
      // selects an action. An empty one is only forwarded.
      Action action;
      bool answered = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        commands_.push_back(payload);
        session.continuing_index = commands_.size() - 1;
        auto it = actions_.find(static_cast<uint8_t>(payload[0]));
        if (it != actions_.end()) {
          action = it->second;
          answered = true;
        }
      }
      // Called after the lock is released, so a woken WaitForCommands does not block on it at
      // once.
      recorded_.notify_all();
      if (answered) {
        // Hanging up drops the connection without forwarding; Serve then closes both sockets.
        if (action.hang_up) return false;
        std::string reply;
        // Replies continue the command's sequence, so a command sent with 0 gets replies 1, 2, 3.
        uint8_t reply_sequence = sequence;
        for (const std::string &reply_payload : action.replies) {
          reply += Frame(reply_payload, ++reply_sequence);
        }
        if (!WriteAll(session.client, reply.data(), reply.size())) return false;
        forward = false;
      }
      session.continuing_forwarded = forward;
    }
    // A packet of exactly 0xFFFFFF bytes means more of the same command follows. Only command
    // packets start such a run, so a full-length handshake packet is not taken for a command. The
    // first shorter packet, still appended above, ends the run.
    session.continuing = length == kLongestPayload && (session.continuing || sequence == 0);
    if (forward && !WriteAll(session.server, packet.data(), packet.size())) return false;
  }
  return true;
}

}  // namespace orvel_test
