#ifndef ORVEL_TESTS_SUPPORT_MYSQL_RECORDING_RELAY_H_
#define ORVEL_TESTS_SUPPORT_MYSQL_RECORDING_RELAY_H_

// A relay between MySQL-protocol clients and a real server: it listens on a
// free 127.0.0.1 port, forwards both directions byte for byte, records the
// payload of every command packet the client sends, and can answer chosen
// commands itself instead of passing them on. Tests connect through it to see
// exactly what a client put on the wire and to give it replies the real
// server would not give. Connections are served one after the other; the
// handshake is never altered, so the client must not ask for TLS or
// compression.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvel_test {

class MysqlRecordingRelay {
 public:
  // Starts listening; throws std::runtime_error when it cannot.
  MysqlRecordingRelay(std::string server_host, int server_port);
  ~MysqlRecordingRelay();
  MysqlRecordingRelay(const MysqlRecordingRelay &) = delete;
  MysqlRecordingRelay &operator=(const MysqlRecordingRelay &) = delete;

  int port() const { return port_; }

  // From now on, commands whose first byte is `command` are recorded but not
  // forwarded; the relay sends back `reply_payload` as the reply packet.
  void Answer(uint8_t command, std::string reply_payload);
  // Same with a reply of several packets, sent one after the other.
  void Answer(uint8_t command, std::vector<std::string> reply_payloads);
  // From now on, `command` is recorded and the connection is then dropped.
  void HangUpOn(uint8_t command);

  // The command payloads recorded so far (command byte first), oldest first.
  std::vector<std::string> Commands();
  // Waits until at least `count` commands have been recorded or `timeout`
  // has passed, and returns what was recorded.
  std::vector<std::string> WaitForCommands(
      size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Reply payloads.
  static std::string OkPacket();
  static std::string ErrorPacket(uint16_t code, const std::string &sqlstate,
                                 const std::string &message);

 private:
  struct Action {
    bool hang_up = false;
    std::vector<std::string> replies;
  };
  struct Session;

  void Run();
  void Serve(int client_fd);
  bool RelayClientPackets(Session &session);

  std::string server_host_;
  int server_port_;
  int listen_fd_ = -1;
  int wake_fds_[2] = {-1, -1};
  int port_ = 0;

  std::mutex mutex_;
  std::condition_variable recorded_;
  std::map<uint8_t, Action> actions_;
  std::vector<std::string> commands_;

  std::thread thread_;
};

}  // namespace orvel_test

#endif  // ORVEL_TESTS_SUPPORT_MYSQL_RECORDING_RELAY_H_
