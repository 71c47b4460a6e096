// The HTTP client against a scripted server on the loopback address: the
// exact request bytes, the reading of replies and the outcome table.
#include "http/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/scripted_http_server.h"

namespace {

using orvel::HttpClient;
using orvel::HttpReq;
using orvel_test::RefusingPort;
using orvel_test::ScriptedHttpServer;
using orvel_test::ScriptedReply;

// Every POST starts with these bytes on a fixed path; each case appends the decimal body length,
// the blank line and the body.
const char kFormHead[] =
    "POST /HttpService/Emit HTTP/1.1\r\n"
    "Content-Type: application/x-www-form-urlencoded\r\n"
    "Content-Length: ";

// Sends the whole reply as a single piece.
ScriptedReply Reply(const std::string &bytes) { return ScriptedReply{{bytes}}; }

ScriptedReply Ok(const std::string &body) {
  // Content-Length comes from the body size: Ok("fine") declares 4.
  return Reply("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
               body);
}

// A non-200 status with a body of its own, used to check that errcode changes while the body text
// is not taken.
ScriptedReply NotFound() { return Reply("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!"); }

struct RequestCase {
  std::string method;
  std::string payload;
  std::string wire;
};

TEST(HttpClientTest, SendsExactRequestBytes) {
  const std::string zero_in_payload("ab\0cd", 5);
  // Only the exact text "POST" sends a form body. "post", "PUT" or an empty method all produce a
  // GET with the payload after '?'. The payload stops at its first zero byte, so "ab\0cd" sends
  // length 2 and "ab".
  const std::vector<RequestCase> cases = {
      {"POST", "a=1&b", kFormHead + std::string("5\r\n\r\na=1&b")},
      {"POST", "", kFormHead + std::string("0\r\n\r\n")},
      {"POST", zero_in_payload, kFormHead + std::string("2\r\n\r\nab")},
      {"GET", "a=1&b", "GET /HttpService/Emit?a=1&b HTTP/1.1\r\n\r\n"},
      {"post", "x", "GET /HttpService/Emit?x HTTP/1.1\r\n\r\n"},
      {"PUT", "x", "GET /HttpService/Emit?x HTTP/1.1\r\n\r\n"},
      {"", "", "GET /HttpService/Emit? HTTP/1.1\r\n\r\n"},
      {"GET", zero_in_payload, "GET /HttpService/Emit?ab HTTP/1.1\r\n\r\n"},
  };
  for (const RequestCase &c : cases) {
    SCOPED_TRACE("method \"" + c.method + "\" payload \"" + c.payload + "\"");
    ScriptedHttpServer server({Ok("fine")});
    HttpClient client(server.address(), 2000);
    // The header text never reaches the server.
    HttpReq request(c.method, "X-Never-Sent: 1\r\n", c.payload);
    ASSERT_EQ(client.execute(&request), 0);
    // After execute, request_ points at the request just executed.
    EXPECT_EQ(client.request_, &request);
    EXPECT_EQ(client.get_resp(), "fine");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], c.wire);
  }
}

struct ReplyCase {
  const char *name;
  ScriptedReply reply;
  std::string body;
};

TEST(HttpClientTest, ReadsBodyOfEveryReplyShapeWithStatus200) {
  const std::vector<ReplyCase> cases = {
      {"content length", Ok("hello"), "hello"},
      {"empty body", Ok(""), ""},
      {"zero byte in body", Ok(std::string("a\0b", 3)), std::string("a\0b", 3)},
      {"head and body in pieces",
       {{"HTTP/1.1 200 OK\r\nContent-Le", "ngth: 11\r\n\r\nhello", " world"}},
       "hello world"},
      {"chunked",
       {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n",
         "6\r\n world\r\n0\r\n\r\n"}},
       "hello world"},
      {"body ending at close", {{"HTTP/1.1 200 OK\r\n\r\nuntil ", "close"}}, "until close"},
  };
  for (const ReplyCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A first reply leaves a body behind, so that an empty one shows.
    ScriptedHttpServer server({Ok("previous"), c.reply});
    HttpClient client(server.address(), 2000);
    HttpReq request("GET", "", "q");
    ASSERT_EQ(client.execute(&request), 0);
    // The second execute meets the server's second scripted reply, c.reply. An empty body would
    // otherwise be indistinguishable from a body never read.
    ASSERT_EQ(client.execute(&request), 0);
    EXPECT_EQ(client.get_resp(), c.body);
    // Status 200 leaves errcode at 0.
    EXPECT_EQ(client.get_errcode(), 0);
  }
}

// 1xx, 204 and 304 replies end at their blank line whatever framing they
// declare: an interim one gives way to the real reply, the others end the
// exchange with their status at once (the peer holds the connection open, so
// waiting for a body would run into the time-out and keep no status).
TEST(HttpClientTest, RepliesWithoutBodyEndAtTheirHead) {
  const std::string real = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi";
  struct Case {
    const char *name;
    ScriptedReply reply;
    std::string body;
    int32_t errcode;
  };
  const std::vector<Case> cases = {
      {"interim reply", {{"HTTP/1.1 100 Continue\r\n\r\n", real}}, "hi", 0},
      {"interim reply declaring a length",
       {{"HTTP/1.1 100 Continue\r\nContent-Length: 3\r\n\r\n", real}},
       "hi",
       0},
      {"chunked interim reply",
       {{"HTTP/1.1 100 Continue\r\nTransfer-Encoding: chunked\r\n\r\n", real}},
       "hi",
       0},
      {"bytes behind an interim reply are no reply",
       {{"HTTP/1.1 100 Continue\r\nContent-Length: 3\r\n\r\nXYZ", real}},
       "kept",
       0},
      {"204 declaring a length",
       ScriptedReply{{"HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n"}, 0, true}, "kept",
       204},
      {"chunked 304",
       ScriptedReply{{"HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n"}, 0, true},
       "kept", 304},
      {"101 declaring a length",
       ScriptedReply{{"HTTP/1.1 101 Switching Protocols\r\nContent-Length: 5\r\n\r\n"}, 0, true},
       "kept", 101},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpServer server({Ok("kept"), c.reply});
    HttpClient client(server.address(), 60000);
    HttpReq request("POST", "", "p=1");
    ASSERT_EQ(client.execute(&request), 0);
    ASSERT_EQ(client.execute(&request), 0);
    // "kept" means the earlier 200 body survived. Stray bytes after an interim reply spoil the
    // exchange, so neither body nor errcode changes. A 204, 304 or 101 sets errcode to its status
    // but leaves the body.
    EXPECT_EQ(client.get_resp(), c.body);
    EXPECT_EQ(client.get_errcode(), c.errcode);
  }
}

// A reply body past the limit fails the call, long before the time-out,
// without keeping what came; a body as long as the limit is taken.
TEST(HttpClientTest, BoundsTheReplyBody) {
  // 1 << 20 is 1048576, the number quoted in the error message.
  constexpr size_t kLimit = 1 << 20;
  const std::string at_limit(kLimit, 'b');
  const std::string kMessage = "reply body longer than 1048576 bytes";
  struct Case {
    const char *name;
    ScriptedReply reply;
    int32_t result;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"endless body", ScriptedReply{{"HTTP/1.1 200 OK\r\n\r\n"}, 0, false, true}, 1, "kept"},
      {"endless body of another status",
       ScriptedReply{{"HTTP/1.1 500 Oops\r\n\r\n"}, 0, false, true}, 1, "kept"},
      {"one byte past the limit", Ok(at_limit + "!"), 1, "kept"},
      {"declared length past the limit, body never sent",
       ScriptedReply{{"HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n"}, 0, true}, 1,
       "kept"},
      {"exactly the limit", Ok(at_limit), 0, at_limit},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpServer server({Ok("kept"), c.reply});
    HttpClient client(server.address(), 60000);
    // The limit is set directly on the client. A body of exactly kLimit bytes is accepted; kLimit
    // + 1 fails.
    client.max_body_size_ = kLimit;
    HttpReq request("GET", "", "");
    ASSERT_EQ(client.execute(&request), 0);
    EXPECT_EQ(client.execute(&request), c.result);
    EXPECT_EQ(client.get_resp(), c.body);
    // Even the endless 500 reply leaves errcode at 0: a reply that breaks the limit records no
    // status.
    EXPECT_EQ(client.get_errcode(), 0);
    EXPECT_EQ(client.getErr(), c.result == 0 ? "" : kMessage);
  }
}

TEST(HttpClientTest, OtherStatusSetsErrcodeAndLeavesBody) {
  ScriptedHttpServer server({Ok("first"), NotFound(), Ok("second")});
  HttpClient client(server.address(), 2000);
  HttpReq request("POST", "", "p=1");

  ASSERT_EQ(client.execute(&request), 0);
  ASSERT_EQ(client.execute(&request), 0);
  // A non-200 status sets errcode but keeps the previous body "first".
  EXPECT_EQ(client.get_errcode(), 404);
  EXPECT_EQ(client.get_resp(), "first");

  ASSERT_EQ(client.execute(&request), 0);
  EXPECT_EQ(client.get_resp(), "second");
  // The later 200 replaces the body but does not reset errcode, so it still reads 404.
  EXPECT_EQ(client.get_errcode(), 404);
}

// Every exchange that ends without a reply runs to its end and changes
// nothing the caller reads.
TEST(HttpClientTest, NoReplyLeavesOutcomeUnchanged) {
  struct Case {
    const char *name;
    ScriptedReply reply;
  };
  const std::vector<Case> cases = {
      {"server closes without a reply", ScriptedReply{}},
      {"server closes inside the head", Reply("HTTP/1.1 200 OK\r\nContent-")},
      {"server closes inside the body", Reply("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nshort")},
      {"malformed reply", Reply("NOT HTTP AT ALL\r\n\r\n")},
      {"no answer within the time-out", ScriptedReply{{}, 0, true}},
      {"answer completed after the time-out",
       ScriptedReply{{"HTTP/1.1 200 OK\r\n", "Content-Length: 0\r\n\r\n"}, 1000, true}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The first two replies set errcode to 404 (NotFound) and then the body to "kept" (Ok). The
    // 200 leaves errcode at 404, so the third exchange must change neither.
    ScriptedHttpServer server({NotFound(), Ok("kept"), c.reply});
    HttpClient client(server.address(), 2000);
    HttpReq request("GET", "", "");
    ASSERT_EQ(client.execute(&request), 0);
    ASSERT_EQ(client.execute(&request), 0);
    // The time-out is lowered for the third exchange only, so the silent and late cases end after
    // about 100 ms.
    client.http_timeout_ = 100;
    ASSERT_EQ(client.execute(&request), 0);
    EXPECT_EQ(client.get_resp(), "kept");
    EXPECT_EQ(client.get_errcode(), 404);
    // All three requests reached the server, so each failure came after sending, not from a
    // refused connect.
    EXPECT_EQ(server.requests().size(), 3u);
  }
}

TEST(HttpClientTest, TimeoutZeroMeansFourSeconds) {
  ScriptedHttpServer server({ScriptedReply{{}, 0, true}});
  HttpClient client(server.address(), 0);
  HttpReq request("GET", "", "");
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(client.execute(&request), 0);
  // A time-out of 0 waits about four seconds; 3900 ms leaves room for timer granularity. execute
  // still returns 0 and changes no outcome.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3900));
  EXPECT_EQ(client.get_resp(), "");
  EXPECT_EQ(client.get_errcode(), 0);
}

TEST(HttpClientTest, RefusedConnectionRunsToItsEnd) {
  RefusingPort port;
  HttpClient client(port.address(), 2000);
  HttpReq request("POST", "", "x");
  // A refused connection is no failure of execute: it returns 0 and sets no error text.
  EXPECT_EQ(client.execute(&request), 0);
  EXPECT_EQ(client.get_resp(), "");
  EXPECT_EQ(client.get_errcode(), 0);
  EXPECT_STREQ(client.getErr(), "");
}

TEST(HttpClientTest, AddressWithoutUsablePortDoesNotStart) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"127.0.0.1", "connection failure: 127.0.0.1\n"},
      {"10.1.2.3:0", "connection failure: 10.1.2.3\n"},
      {"[::1]", "connection failure: [::1]:0\n"},
      {"127.0.0.1:http", "connection failure: 0.0.0.0\n"},
      {"127.0.0.1:65536", "connection failure: 0.0.0.0\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    HttpClient client(c.first, 2000);
    HttpReq request("GET", "", "");
    EXPECT_EQ(client.execute(&request), 1);
    EXPECT_STREQ(client.getErr(), c.second.c_str());
  }
}

TEST(HttpClientTest, ReachesIpv6Loopback) {
  std::unique_ptr<ScriptedHttpServer> server;
  try {
    // The server's constructor throws std::runtime_error when it cannot listen on ::1; the test is
    // then skipped.
    server = std::make_unique<ScriptedHttpServer>(std::vector<ScriptedReply>{Ok("six")}, AF_INET6);
  } catch (const std::runtime_error &) {
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  }
  HttpClient client(server->address(), 2000);
  HttpReq request("GET", "", "v=6");
  ASSERT_EQ(client.execute(&request), 0);
  EXPECT_EQ(client.get_resp(), "six");
  EXPECT_EQ(server->requests().at(0), "GET /HttpService/Emit?v=6 HTTP/1.1\r\n\r\n");
}

// A failed execute releases the shared I/O object, so the next one, on any
// client, starts afresh.
TEST(HttpClientTest, FailedExecuteLeavesNothingBehind) {
  ScriptedHttpServer server({Ok("after port failure"), Ok("after busy failure")});
  HttpReq request("GET", "", "");

  HttpClient no_port("127.0.0.1", 2000);
  // This call fails before connecting, so the server's first reply is still there for the next
  // execute.
  ASSERT_EQ(no_port.execute(&request), 1);
  HttpClient client(server.address(), 2000);
  ASSERT_EQ(client.execute(&request), 0);
  EXPECT_EQ(client.get_resp(), "after port failure");

  // While someone else holds the shared I/O object, execute cannot start.
  ASSERT_NE(easy_eio_create(&easy_io_var, 1), nullptr);
  EXPECT_EQ(client.execute(&request), 1);
  EXPECT_STREQ(client.getErr(), "easy_io_init error.");
  easy_eio_destroy(&easy_io_var);

  // Once the object is destroyed, execute can create it again and succeeds.
  ASSERT_EQ(client.execute(&request), 0);
  EXPECT_EQ(client.get_resp(), "after busy failure");
}

}  // namespace
