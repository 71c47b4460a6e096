/*
 * Runs one HTTP exchange per execute call. execute stores the request, builds a handler table
 * whose user_data2 points back at this client, connects on the shared I/O object and blocks until
 * the I/O thread stops it. On that thread new_packet builds the request through FillRequest, and
 * on_process hands the reply to TakeReply and KeepOutcome. Either on_process or disconnect stops
 * the I/O object, which ends the wait. request_ and reply_refused_ are set by execute and then
 * read or written by the callbacks.
 */
#include "http/http_client.h"

#include <cstring>
#include <new>
#include <utility>

#include "easy/easy_http_handler.h"

namespace orvel {

namespace {

constexpr char kPath[] = "/HttpService/Emit";
// Room behind the session for the request packet.
constexpr int64_t kPacketRoom = 64;
static_assert(sizeof(easy_http_packet_t) <= kPacketRoom, "the packet must fit its room");

// Recovers the client that execute stored in user_data2, so it is valid only while that execute
// runs.
HttpClient *ClientOf(easy_connection_t *c) {
  return static_cast<HttpClient *>(c->handler->user_data2);
}

}  // namespace

HttpReq::HttpReq(const std::string &method, const std::string &header, const std::string &payload)
    : method_(method), header_(header), payload_(payload) {}

HttpClient::HttpClient(const std::string &url, int32_t http_timeout)
    : url_(url),
      err_code_(0),
      http_timeout_(http_timeout),
      request_(nullptr),
      max_body_size_(0),
      reply_refused_(false) {}

int32_t HttpClient::execute(HttpReq *request) {
  request_ = request;
  reply_refused_ = false;
  easy_addr_t addr = easy_inet_str_to_addr(url_.c_str(), 0);

  easy_io_handler_pt io_handler{};
  io_handler.decode = easy_http_client_on_decode;
  io_handler.encode = easy_http_client_on_encode;
  io_handler.process = on_process;
  io_handler.new_packet = new_packet;
  io_handler.on_disconnect = disconnect;
  io_handler.user_data2 = this;

  easy_io_t *eio = easy_eio_create(&easy_io_var, 1);
  if (eio == nullptr) {
    setErr("easy_io_init error.");
    return 1;
  }
  if (easy_connection_connect(eio, addr, &io_handler, 0, nullptr, 0) != EASY_OK) {
    char buffer[32] = {0};
    setErr("connection failure: %s\n", easy_inet_addr_to_str(&addr, buffer, sizeof(buffer)));
    easy_eio_destroy(eio);
    return 1;
  }
  if (easy_eio_start(eio) != EASY_OK) {
    setErr("easy io start error.");
    easy_eio_destroy(eio);
    return 1;
  }
  // The I/O thread ends when on_process or disconnect stops the I/O object;
  // its end orders their writes before our caller's reads.
  easy_eio_wait(eio);
  easy_eio_destroy(eio);
  // Only a refused reply gives 1: a non-200 status, or a connection that closed without a reply,
  // still returns 0.
  return reply_refused_ ? 1 : 0;
}

int HttpClient::new_packet(easy_connection_t *c) {
  HttpClient *client = ClientOf(c);
  easy_session_t *s = easy_session_create(kPacketRoom);
  // Both failures set err_code_ to -1, which get_errcode reports as a request that could not be
  // built.
  if (s == nullptr || !client->FillRequest(s)) {
    easy_session_destroy(s);
    client->setErr("easy session create packet failed");
    client->set_errcode(-1);
    return EASY_ERROR;
  }
  return easy_connection_send_session(c, s);
}

bool HttpClient::FillRequest(easy_session_t *s) noexcept {
  // The room comes zeroed.
  auto *packet = static_cast<easy_http_packet_t *>(s->data);
  s->r.opacket = packet;
  // Only the exact text "POST" chooses HTTP_POST, so "post" or "PUT" send a GET.
  packet->method = request_->GetMethod() == "POST" ? HTTP_POST : HTTP_GET;
  const char *payload = request_->GetPayload().c_str();
  // strlen stops at the first zero byte, so a payload "a\0b" sends only "a".
  packet->str_query_string = {payload, std::strlen(payload)};
  packet->str_path = {kPath, sizeof(kPath) - 1};
  packet->max_body_size = max_body_size_;
  try {
    // The table comes from the session's pool. A bad_alloc is caught here because FillRequest is
    // noexcept and runs on the I/O thread.
    packet->headers_out = easy_header_create_table(s->pool);
  } catch (const std::bad_alloc &) {
    return false;
  }
  s->r.args = nullptr;
  s->timeout = static_cast<double>(http_timeout_);
  return true;
}

int HttpClient::on_process(easy_request_t *r) {
  easy_session_t *s = r->ms;
  HttpClient *client = ClientOf(s->c);
  auto *reply = static_cast<easy_http_request_t *>(r->ipacket);
  // A null ipacket means no reply was decoded: the session is still destroyed and the I/O stopped,
  // but EASY_ERROR is returned.
  if (reply != nullptr) client->TakeReply(*reply);
  easy_session_destroy(s);
  // Stopping the shared I/O object ends easy_eio_wait in execute after this single exchange.
  easy_eio_stop(&easy_io_var);
  return reply != nullptr ? EASY_OK : EASY_ERROR;
}

int HttpClient::disconnect(easy_connection_t *) {
  easy_eio_stop(&easy_io_var);
  return EASY_OK;
}

void HttpClient::TakeReply(easy_http_request_t &reply) noexcept {
  if (reply.fault == EASY_HTTP_NO_FAULT) {
    KeepOutcome(reply);
    return;
  }
  if (reply.fault == EASY_HTTP_BODY_TOO_LARGE) {
    setErr("reply body longer than %zu bytes", reply.max_body_size);
  } else {
    setErr("out of memory for the reply body");
  }
  // Makes execute return 1 for a body that was too large or could not be held.
  reply_refused_ = true;
}

void HttpClient::KeepOutcome(easy_http_request_t &reply) noexcept {
  // A 404 sets err_code_ to 404 and leaves resp_ holding the body of any earlier 200.
  if (reply.parser.status_code != 200) {
    set_errcode(static_cast<int32_t>(reply.parser.status_code));
    return;
  }
  // Taken, not copied, so that a body near the limit is held only once.
  resp_ = std::move(reply.body);
}

}  // namespace orvel
