#include "easy/easy_http_handler.h"

#include <event2/buffer.h>

#include <climits>
#include <new>
#include <string>

easy_header_table_t *easy_header_create_table(easy_pool_t *pool) {
  return easy_pool_new<easy_header_table_t>(pool);
}

namespace {

void AddString(evbuffer *out, const easy_buf_string_t &text) {
  if (text.len > 0) evbuffer_add(out, text.data, text.len);
}

void AddHeaders(evbuffer *out, const easy_header_table_t *headers) {
  if (headers == nullptr) return;
  for (const auto &entry : headers->entries) {
    evbuffer_add_printf(out, "%s: %s\r\n", entry.first.c_str(), entry.second.c_str());
  }
}

// What on_headers_complete tells the parser.
constexpr int kReadBody = 0;
constexpr int kSkipBody = 1;
constexpr int kGiveUp = -1;

// Replies that end at the blank line after their headers, whatever framing
// headers they carry (HTTP/1.1).
bool HasNoBody(unsigned int status) { return status / 100 == 1 || status == 204 || status == 304; }

// Called from the parser's C code, which no exception may cross.
int OnHeadersComplete(http_parser *parser) {
  auto *reply = static_cast<easy_http_request_t *>(parser->data);
  if (HasNoBody(parser->status_code)) return kSkipBody;
  const bool declared = (parser->flags & F_CHUNKED) == 0 && parser->content_length != ULLONG_MAX;
  if (!declared) return kReadBody;
  // Refused now rather than once the bytes have come, which a slow peer can
  // stretch past the time-out.
  if (parser->content_length > reply->max_body_size) {
    reply->fault = EASY_HTTP_BODY_TOO_LARGE;
    return kGiveUp;
  }
  // One buffer of the final size: growing one piece by piece would hold up
  // to twice the body at its peak.
  try {
    reply->body.reserve(parser->content_length);
  } catch (const std::bad_alloc &) {
    reply->fault = EASY_HTTP_OUT_OF_MEMORY;
    return kGiveUp;
  }
  return kReadBody;
}

// Called from the parser's C code, which no exception may cross.
int OnBody(http_parser *parser, const char *at, size_t length) {
  auto *reply = static_cast<easy_http_request_t *>(parser->data);
  if (length > reply->max_body_size - reply->body.size()) {
    reply->fault = EASY_HTTP_BODY_TOO_LARGE;
    return 1;
  }
  try {
    reply->body.append(at, length);
  } catch (const std::bad_alloc &) {
    reply->fault = EASY_HTTP_OUT_OF_MEMORY;
    return 1;
  }
  return 0;
}

bool IsInterim(unsigned int status) { return status / 100 == 1 && status != 101; }

int OnMessageComplete(http_parser *parser) {
  auto *reply = static_cast<easy_http_request_t *>(parser->data);
  // The real reply follows an interim one (100 Continue and the like) on the
  // same connection.
  if (IsInterim(parser->status_code)) return 0;
  reply->complete = true;
  reply->str_body = {reply->body.data(), reply->body.size()};
  // Whatever follows belongs to no request of ours.
  http_parser_pause(parser, 1);
  return 0;
}

const http_parser_settings kReplySettings = [] {
  http_parser_settings settings{};
  settings.on_headers_complete = OnHeadersComplete;
  settings.on_body = OnBody;
  settings.on_message_complete = OnMessageComplete;
  return settings;
}();

}  // namespace

int easy_http_client_on_encode(easy_request_t *r, evbuffer *out) {
  const auto *packet = static_cast<const easy_http_packet_t *>(r->opacket);
  if (packet == nullptr) return EASY_ERROR;
  const char *method = http_method_str(static_cast<http_method>(packet->method));
  evbuffer_add_printf(out, "%s ", method);
  AddString(out, packet->str_path);
  if (packet->method == HTTP_POST) {
    evbuffer_add_printf(out,
                        " HTTP/1.1\r\n"
                        "Content-Type: application/x-www-form-urlencoded\r\n"
                        "Content-Length: %zu\r\n",
                        packet->str_query_string.len);
    AddHeaders(out, packet->headers_out);
    evbuffer_add(out, "\r\n", 2);
    AddString(out, packet->str_query_string);
  } else {
    evbuffer_add(out, "?", 1);
    AddString(out, packet->str_query_string);
    evbuffer_add(out, " HTTP/1.1\r\n", 11);
    AddHeaders(out, packet->headers_out);
    evbuffer_add(out, "\r\n", 2);
  }
  return EASY_OK;
}

int easy_http_client_on_decode(easy_request_t *r, const char *data, size_t len) {
  auto *reply = static_cast<easy_http_request_t *>(r->ipacket);
  if (reply == nullptr) {
    reply = easy_pool_new<easy_http_request_t>(r->ms->pool);
    http_parser_init(&reply->parser, HTTP_RESPONSE);
    reply->parser.data = reply;
    const auto *packet = static_cast<const easy_http_packet_t *>(r->opacket);
    reply->max_body_size = packet != nullptr && packet->max_body_size != 0
                               ? packet->max_body_size
                               : EASY_HTTP_DEFAULT_MAX_BODY_SIZE;
    r->ipacket = reply;
  }
  if (reply->complete || reply->fault != EASY_HTTP_NO_FAULT) return EASY_OK;
  size_t used = http_parser_execute(&reply->parser, &kReplySettings, data, len);
  if (reply->complete) return EASY_OK;
  if (reply->fault != EASY_HTTP_NO_FAULT) {
    reply->body = std::string();
    return EASY_OK;
  }
  // Closed before the reply was complete, or bytes that are not a reply.
  if (len == 0 || used != len || HTTP_PARSER_ERRNO(&reply->parser) != HPE_OK) return EASY_ERROR;
  return EASY_AGAIN;
}
