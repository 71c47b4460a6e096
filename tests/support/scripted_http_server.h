#ifndef ORVEL_TESTS_SUPPORT_SCRIPTED_HTTP_SERVER_H_
#define ORVEL_TESTS_SUPPORT_SCRIPTED_HTTP_SERVER_H_

// A listening socket on the loopback address that serves a script: one reply
// per accepted connection, in order. It records each request's exact bytes
// (the head and a Content-Length body) and then answers as the test needs:
// in pieces, with a close or a held-open connection, or not at all.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace orvel_test {

struct ScriptedReply {
  // Written one after another, with a pause between them so that the client
  // reads them apart.
  std::vector<std::string> pieces;
  int pause_ms = 50;
  // After the pieces: close the connection, or keep it open until the client
  // closes it.
  bool hold_open = false;
  // After the pieces, and before the above: send filler bytes without end,
  // until the client closes.
  bool endless = false;
};

class ScriptedHttpServer {
 public:
  explicit ScriptedHttpServer(std::vector<ScriptedReply> script, int family = AF_INET)
      : script_(std::move(script)), family_(family) {
    listen_fd_ = socket(family_, SOCK_STREAM, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket");
    sockaddr_storage address{};
    socklen_t len = Loopback(&address, 0);
    if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&address), len) != 0 ||
        listen(listen_fd_, 8) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&address), &len) != 0) {
      close(listen_fd_);
      throw std::runtime_error("cannot listen on the loopback address");
    }
    port_ = ntohs(family_ == AF_INET ? reinterpret_cast<sockaddr_in *>(&address)->sin_port
                                     : reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~ScriptedHttpServer() {
    stop_ = true;
    thread_.join();
    close(listen_fd_);
  }

  int port() const { return port_; }
  // "127.0.0.1:port" or "[::1]:port".
  std::string address() const {
    return (family_ == AF_INET ? "127.0.0.1:" : "[::1]:") + std::to_string(port_);
  }

  // The requests received so far; a request is recorded before its reply is
  // written.
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  socklen_t Loopback(sockaddr_storage *address, int port) const {
    if (family_ == AF_INET) {
      auto *in = reinterpret_cast<sockaddr_in *>(address);
      in->sin_family = AF_INET;
      in->sin_port = htons(port);
      in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      return sizeof(sockaddr_in);
    }
    auto *in6 = reinterpret_cast<sockaddr_in6 *>(address);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    in6->sin6_addr = in6addr_loopback;
    return sizeof(sockaddr_in6);
  }

  // Waits for `fd` to become readable, in short steps so that the destructor
  // is never kept waiting for long.
  bool WaitReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    while (!stop_) {
      int n = poll(&p, 1, 20);
      if (n > 0) return true;
      if (n < 0) return false;
    }
    return false;
  }

  void Serve() {
    for (const ScriptedReply &reply : script_) {
      if (!WaitReadable(listen_fd_)) return;
      int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      Record(ReadRequest(fd));
      for (size_t i = 0; i < reply.pieces.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.pause_ms));
        send(fd, reply.pieces[i].data(), reply.pieces[i].size(), MSG_NOSIGNAL);
      }
      if (reply.endless) SendUntilClosed(fd);
      if (reply.hold_open) {
        char sink[256];
        while (WaitReadable(fd) && read(fd, sink, sizeof(sink)) > 0) {
        }
      }
      close(fd);
    }
  }

  void SendUntilClosed(int fd) {
    const std::string filler(65536, 'x');
    pollfd p{fd, POLLOUT, 0};
    while (!stop_) {
      int n = poll(&p, 1, 20);
      if (n < 0) return;
      if (n > 0 && send(fd, filler.data(), filler.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
          errno != EAGAIN) {
        return;
      }
    }
  }

  // The head up to its empty line, then as many body bytes as its
  // Content-Length says.
  std::string ReadRequest(int fd) {
    std::string bytes;
    char buffer[4096];
    size_t wanted = std::string::npos;
    while (bytes.size() < wanted && WaitReadable(fd)) {
      ssize_t n = read(fd, buffer, sizeof(buffer));
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
      size_t head_end = bytes.find("\r\n\r\n");
      if (wanted == std::string::npos && head_end != std::string::npos) {
        wanted = head_end + 4;
        size_t length_at = bytes.find("Content-Length: ");
        if (length_at != std::string::npos && length_at < head_end) {
          wanted += std::strtoul(bytes.c_str() + length_at + 16, nullptr, 10);
        }
      }
    }
    return bytes;
  }

  void Record(std::string request) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(std::move(request));
  }

  const std::vector<ScriptedReply> script_;
  const int family_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A loopback port that refuses connections: bound, never listening.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(address);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&address), len) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &len) != 0) {
      throw std::runtime_error("cannot bind a loopback port");
    }
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { close(fd_); }
  RefusingPort(const RefusingPort &) = delete;
  RefusingPort &operator=(const RefusingPort &) = delete;

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace orvel_test

#endif  // ORVEL_TESTS_SUPPORT_SCRIPTED_HTTP_SERVER_H_
