// The HTTP client against real HTTP servers from Debian, each started by the
// test on a free loopback port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "http/http_client.h"
#include "support/temp_dir.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(address);
  bind(fd, reinterpret_cast<sockaddr *>(&address), len);
  getsockname(fd, reinterpret_cast<sockaddr *>(&address), &len);
  close(fd);
  return ntohs(address.sin_port);
}

bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
  close(fd);
  return ok;
}

// A server process with its own temporary directory, stopped and removed at
// the end of the test.
class ServerProcess {
 public:
  ServerProcess() : port_(FreeLoopbackPort()) {}
  ~ServerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  const fs::path &dir() const { return dir_; }
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Starts `argv` and waits until it listens on the port.
  void Start(const std::vector<std::string> &argv) {
    ASSERT_FALSE(argv[0].empty()) << "server program not found at configure time";
    std::vector<char *> args;
    for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    ASSERT_EQ(posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ), 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Accepts(port_)) {
      ASSERT_EQ(waitpid(pid_, nullptr, WNOHANG), 0) << argv[0] << " ended at start";
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << argv[0] << " did not listen";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  const orvel_test::TempDir temp_dir_;
  const fs::path dir_ = temp_dir_.path();
  int port_;
  pid_t pid_ = 0;
};

// Python's http.server serves files and, unlike nginx, answers an HTTP/1.1
// request that names no Host, as ours do.
TEST(HttpClientRealServerTest, PythonServerGivesStatusAndBody) {
  ServerProcess server;
  fs::path file = server.dir() / "HttpService" / "Emit";
  fs::create_directories(file.parent_path());
  ASSERT_NO_FATAL_FAILURE(
      server.Start({ORVEL_PYTHON3, "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                    server.dir().string(), std::to_string(server.port())}));
  orvel::HttpClient client(server.address(), 5000);
  orvel::HttpReq get("GET", "", "a=1&b=2");

  ASSERT_EQ(client.execute(&get), 0);
  EXPECT_EQ(client.get_errcode(), 404);
  EXPECT_EQ(client.get_resp(), "");

  std::ofstream(file) << "served file";
  ASSERT_EQ(client.execute(&get), 0);
  EXPECT_EQ(client.get_resp(), "served file");
  EXPECT_EQ(client.get_errcode(), 404);

  // It serves no POST.
  orvel::HttpReq post("POST", "", "a=1");
  ASSERT_EQ(client.execute(&post), 0);
  EXPECT_EQ(client.get_errcode(), 501);
  EXPECT_EQ(client.get_resp(), "served file");
}

// nginx, like every server that keeps to HTTP/1.1's rule, refuses a request
// without a Host header: the client reads that as status 400.
TEST(HttpClientRealServerTest, NginxRefusesRequestsWithoutHost) {
  ServerProcess server;
  std::string d = server.dir().string();
  {
    std::ofstream conf(server.dir() / "nginx.conf");
    conf << "daemon off;\nmaster_process off;\npid " << d << "/nginx.pid;\n"
         << "error_log stderr crit;\nevents { worker_connections 16; }\nhttp {\n"
         << "  access_log off;\n";
    for (const char *kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
      conf << "  " << kind << "_temp_path " << d << "/" << kind << ";\n";
    }
    conf << "  server {\n    listen 127.0.0.1:" << server.port() << ";\n"
         << "    location = /HttpService/Emit { return 200 \"emitted\"; }\n  }\n}\n";
  }
  ASSERT_NO_FATAL_FAILURE(
      server.Start({ORVEL_NGINX, "-p", d + "/", "-c", d + "/nginx.conf", "-e", "stderr"}));
  orvel::HttpClient client(server.address(), 5000);
  for (const char *method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    orvel::HttpReq request(method, "", "a=1");
    ASSERT_EQ(client.execute(&request), 0);
    EXPECT_EQ(client.get_errcode(), 400);
    EXPECT_EQ(client.get_resp(), "");
  }
}

}  // namespace
