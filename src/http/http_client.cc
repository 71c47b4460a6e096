#include "http/http_client.h"

#include <cstring>

#include "easy/easy_http_handler.h"

namespace orvel {

namespace {

constexpr char kPath[] = "/HttpService/Emit";
// Room behind the session for the request packet.
constexpr int64_t kPacketRoom = 64;
static_assert(sizeof(easy_http_packet_t) <= kPacketRoom, "the packet must fit its room");

HttpClient *ClientOf(easy_connection_t *c) {
  return static_cast<HttpClient *>(c->handler->user_data2);
}

}  // namespace

HttpReq::HttpReq(const std::string &method, const std::string &header, const std::string &payload)
    : method_(method), header_(header), payload_(payload) {}

HttpClient::HttpClient(const std::string &url, int32_t http_timeout)
    : url_(url), err_code_(0), http_timeout_(http_timeout), request_(nullptr) {}

int32_t HttpClient::execute(HttpReq *request) {
  request_ = request;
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
  return 0;
}

int HttpClient::new_packet(easy_connection_t *c) {
  HttpClient *client = ClientOf(c);
  easy_session_t *s = easy_session_create(kPacketRoom);
  if (s == nullptr) {
    client->setErr("easy session create packet failed");
    client->set_errcode(-1);
    return EASY_ERROR;
  }
  // The room comes zeroed.
  auto *packet = static_cast<easy_http_packet_t *>(s->data);
  s->r.opacket = packet;

  const HttpReq *request = client->request_;
  packet->method = request->GetMethod() == "POST" ? HTTP_POST : HTTP_GET;
  const char *payload = request->GetPayload().c_str();
  packet->str_query_string = {payload, std::strlen(payload)};
  packet->str_path = {kPath, sizeof(kPath) - 1};
  packet->headers_out = easy_header_create_table(s->pool);

  s->r.args = nullptr;
  s->timeout = static_cast<double>(client->http_timeout_);
  return easy_connection_send_session(c, s);
}

int HttpClient::on_process(easy_request_t *r) {
  easy_session_t *s = r->ms;
  HttpClient *client = ClientOf(s->c);
  const auto *reply = static_cast<const easy_http_request_t *>(r->ipacket);
  if (reply != nullptr) {
    if (reply->parser.status_code == 200) {
      client->resp_.assign(reply->str_body.data, reply->str_body.len);
    } else {
      client->set_errcode(static_cast<int32_t>(reply->parser.status_code));
    }
  }
  easy_session_destroy(s);
  easy_eio_stop(&easy_io_var);
  return reply != nullptr ? EASY_OK : EASY_ERROR;
}

int HttpClient::disconnect(easy_connection_t *) {
  easy_eio_stop(&easy_io_var);
  return EASY_OK;
}

}  // namespace orvel
