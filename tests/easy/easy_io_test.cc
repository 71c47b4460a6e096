// The I/O object and its connections against a scripted loopback server:
// which callbacks come, how often, and on which thread.
#include "easy/easy_io.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <csignal>
#include <new>
#include <string>
#include <vector>

#include "easy/easy_http_handler.h"
#include "support/scripted_http_server.h"

namespace {

using orvel_test::RefusingPort;
using orvel_test::ScriptedHttpServer;
using orvel_test::ScriptedReply;

// Counts the callbacks of one run. Callbacks write, the test reads after the
// I/O thread has been joined.
struct Probe {
  // These three fields steer the callbacks before the run: NewPacket copies timeout_ms into each
  // session's timeout, sends sessions_per_connection sessions, and may stop the loop.
  double timeout_ms = 2000;
  int sessions_per_connection = 1;
  bool stop_on_new_packet = false;

  // Each callback increments its counter and appends its thread to `threads`, so the vector holds
  // one entry per callback, in call order.
  int new_packets = 0;
  int sends_refused = 0;
  int processes = 0;
  int replies = 0;
  int disconnects = 0;
  int status = 0;
  std::string body;
  std::vector<pthread_t> threads;
};

// Handler stores the Probe in the handler's user_data2, so every callback reaches it through its
// connection.
Probe *ProbeOf(easy_connection_t *c) { return static_cast<Probe *>(c->handler->user_data2); }

int NewPacket(easy_connection_t *c) {
  Probe *probe = ProbeOf(c);
  probe->threads.push_back(pthread_self());
  ++probe->new_packets;
  int rc = EASY_OK;
  // Every send's result is checked separately. With two sessions, the second is refused while the
  // first is in flight, and only the refusal is counted. The callback itself returns EASY_OK
  // either way.
  for (int i = 0; i < probe->sessions_per_connection; ++i) {
    // The packet is built inside the session's own data area, so destroying the session in Process
    // releases it too.
    easy_session_t *s = easy_session_create(sizeof(easy_http_packet_t));
    auto *packet = static_cast<easy_http_packet_t *>(s->data);
    packet->method = HTTP_GET;
    packet->str_path = {"/probe", 6};
    s->r.opacket = packet;
    s->timeout = probe->timeout_ms;
    rc = easy_connection_send_session(c, s);
    if (rc != EASY_OK) ++probe->sends_refused;
  }
  // Stopping here, before any reply arrives, leaves the session in flight for easy_eio_destroy to
  // release.
  if (probe->stop_on_new_packet) easy_eio_stop(c->eio);
  return EASY_OK;
}

int Process(easy_request_t *r) {
  Probe *probe = ProbeOf(r->ms->c);
  probe->threads.push_back(pthread_self());
  ++probe->processes;
  // r->ipacket is null when no reply was decoded (close without reply, time-out, garbage, a
  // throwing decoder). Process is then still called, and counted, but it is not counted as a
  // reply.
  if (const auto *reply = static_cast<const easy_http_request_t *>(r->ipacket)) {
    ++probe->replies;
    probe->status = reply->parser.status_code;
    probe->body.assign(reply->str_body.data, reply->str_body.len);
  }
  // Process owns the session once it is called and destroys it on every path. A second call for
  // the same request would touch freed memory, which the sanitizer build would report.
  easy_session_destroy(r->ms);
  return EASY_OK;
}

// Only the end of the connection stops the loop, so that a second `process`
// for the same request would be seen.
int Disconnect(easy_connection_t *c) {
  Probe *probe = ProbeOf(c);
  probe->threads.push_back(pthread_self());
  ++probe->disconnects;
  easy_eio_stop(c->eio);
  return EASY_OK;
}

easy_io_handler_pt Handler(Probe *probe) {
  // Value-initialized, so every hook not set below stays null.
  easy_io_handler_pt handler{};
  handler.encode = easy_http_client_on_encode;
  handler.decode = easy_http_client_on_decode;
  handler.process = Process;
  handler.new_packet = NewPacket;
  handler.on_disconnect = Disconnect;
  handler.user_data2 = probe;
  return handler;
}

int DecodeOutOfMemory(easy_request_t *, const char *, size_t) { throw std::bad_alloc(); }

// Runs one exchange: create with one I/O thread, queue the connect, start, and block until a
// callback calls easy_eio_stop, then destroy. `decode` replaces the HTTP decoder for that run.
void RunExchange(const std::string &address, Probe *probe,
                 decltype(easy_io_handler_pt::decode) decode = easy_http_client_on_decode) {
  easy_io_t eio{};
  easy_io_handler_pt handler = Handler(probe);
  handler.decode = decode;
  ASSERT_EQ(easy_eio_create(&eio, 1), &eio);
  // The default port is 0, so the address text must carry its own port or the connect is refused.
  ASSERT_EQ(easy_connection_connect(&eio, easy_inet_str_to_addr(address.c_str(), 0), &handler, 0,
                                    nullptr, 0),
            EASY_OK);
  ASSERT_EQ(easy_eio_start(&eio), EASY_OK);
  easy_eio_wait(&eio);
  easy_eio_destroy(&eio);
}

const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

struct Case {
  const char *name;
  ScriptedReply reply;
  int replies;
};

TEST(EasyIoTest, ProcessComesExactlyOncePerRequest) {
  const std::vector<Case> cases = {
      {"reply, then close", ScriptedReply{{kOk}}, 1},
      {"reply ending at close", ScriptedReply{{"HTTP/1.1 200 OK\r\n\r\nok"}}, 1},
      {"close without reply", ScriptedReply{}, 0},
      {"time-out, then a late reply", ScriptedReply{{"HTTP/1.1 200 OK\r\n", "\r\n"}, 1000, true},
       0},
      {"garbage", ScriptedReply{{"garbage\r\n\r\n"}, 0, true}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpServer server({c.reply});
    Probe probe;
    // A 100 ms session time-out makes the time-out case end before the server's late reply.
    probe.timeout_ms = 100;
    RunExchange(server.address(), &probe);
    EXPECT_EQ(probe.new_packets, 1);
    EXPECT_EQ(probe.processes, 1);
    EXPECT_EQ(probe.replies, c.replies);
    EXPECT_EQ(probe.disconnects, 1);
    if (c.replies == 1) {
      EXPECT_EQ(probe.status, 200);
      EXPECT_EQ(probe.body, "ok");
    }
    // The encoder writes the path followed by '?' even with no query, and no headers at all.
    EXPECT_EQ(server.requests().at(0), "GET /probe? HTTP/1.1\r\n\r\n");
  }
}

// No exception may leave the I/O thread: a callback that throws has failed.
TEST(EasyIoTest, ThrowingCallbackCountsAsFailed) {
  ScriptedHttpServer server({ScriptedReply{{kOk}, 0, true}});
  Probe probe;
  RunExchange(server.address(), &probe, DecodeOutOfMemory);
  // The throw inside decode does not end the run. Process still comes once, with no reply packet,
  // and the connection closes normally.
  EXPECT_EQ(probe.processes, 1);
  EXPECT_EQ(probe.replies, 0);
  EXPECT_EQ(probe.disconnects, 1);
}

TEST(EasyIoTest, CallbacksRunOnOneIoThread) {
  ScriptedHttpServer server({ScriptedReply{{kOk}}});
  Probe probe;
  RunExchange(server.address(), &probe);
  // Three entries: new_packet, process and disconnect. All come from one thread, and that thread
  // is not the test's.
  ASSERT_EQ(probe.threads.size(), 3u);
  EXPECT_FALSE(pthread_equal(probe.threads[0], pthread_self()));
  for (pthread_t thread : probe.threads) EXPECT_TRUE(pthread_equal(thread, probe.threads[0]));
}

TEST(EasyIoTest, RefusedConnectGivesOnlyDisconnect) {
  RefusingPort port;
  Probe probe;
  RunExchange(port.address(), &probe);
  EXPECT_EQ(probe.new_packets, 0);
  EXPECT_EQ(probe.processes, 0);
  EXPECT_EQ(probe.disconnects, 1);
}

TEST(EasyIoTest, SecondRequestInFlightIsRefusedAndReleased) {
  ScriptedHttpServer server({ScriptedReply{{kOk}}});
  Probe probe;
  probe.sessions_per_connection = 2;
  RunExchange(server.address(), &probe);
  // Exactly one of the two sends is refused, and only the accepted one reaches Process.
  EXPECT_EQ(probe.sends_refused, 1);
  EXPECT_EQ(probe.processes, 1);
  EXPECT_EQ(probe.replies, 1);
}

// Destroying the object with a request in flight releases it without a call
// back (the sanitizer build checks that nothing leaks).
TEST(EasyIoTest, DestroyReleasesWhatIsInFlight) {
  ScriptedHttpServer server({ScriptedReply{{}, 0, true}});
  Probe probe;
  // The loop is stopped from inside NewPacket, so neither Process nor Disconnect runs before
  // easy_eio_destroy.
  probe.stop_on_new_packet = true;
  RunExchange(server.address(), &probe);
  EXPECT_EQ(probe.new_packets, 1);
  EXPECT_EQ(probe.processes, 0);
  EXPECT_EQ(probe.disconnects, 0);
}

TEST(EasyIoTest, ConnectIsRefusedAtOnceWithoutPortOrWithFlags) {
  easy_io_t eio{};
  Probe probe;
  easy_io_handler_pt handler = Handler(&probe);
  easy_addr_t no_port = easy_inet_str_to_addr("127.0.0.1", 0);
  easy_addr_t with_port = easy_inet_str_to_addr("127.0.0.1:9", 0);
  // The object is only value-initialized here, not created.
  EXPECT_EQ(easy_connection_connect(&eio, with_port, &handler, 0, nullptr, 0), EASY_ERROR)
      << "an I/O object that was not created";
  ASSERT_EQ(easy_eio_create(&eio, 1), &eio);
  EXPECT_EQ(easy_connection_connect(&eio, no_port, &handler, 0, nullptr, 0), EASY_ERROR);
  // A nonzero last argument is refused, just like an address without a port.
  EXPECT_EQ(easy_connection_connect(&eio, with_port, &handler, 0, nullptr, 1), EASY_ERROR);
  // A queued connect that never runs is released without callbacks.
  EXPECT_EQ(easy_connection_connect(&eio, with_port, &handler, 0, nullptr, 0), EASY_OK);
  easy_eio_destroy(&eio);
  // Destroy dropped the queued connect without calling Disconnect.
  EXPECT_EQ(probe.disconnects, 0);
}

TEST(EasyIoTest, CreateAcceptsOneThreadOnceAndIgnoresSigpipe) {
  // SIGPIPE is reset to default first, so the check below proves that easy_eio_create set it to
  // ignored.
  signal(SIGPIPE, SIG_DFL);
  easy_io_t eio{};
  // Only one I/O thread is accepted; asking for two fails and leaves the object uncreated, so the
  // next create succeeds.
  EXPECT_EQ(easy_eio_create(&eio, 2), nullptr);
  ASSERT_EQ(easy_eio_create(&eio, 1), &eio);
  EXPECT_EQ(easy_eio_create(&eio, 1), nullptr) << "already created";
  struct sigaction action;
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &action), 0);
  EXPECT_EQ(action.sa_handler, SIG_IGN);

  // A stop that comes before the start still ends the loop.
  easy_eio_stop(&eio);
  ASSERT_EQ(easy_eio_start(&eio), EASY_OK);
  // A second start on a running or already-stopped object fails.
  EXPECT_EQ(easy_eio_start(&eio), EASY_ERROR);
  easy_eio_wait(&eio);
  easy_eio_destroy(&eio);
  EXPECT_EQ(easy_eio_create(&eio, 1), &eio) << "created again after destroy";
  easy_eio_destroy(&eio);
}

}  // namespace
