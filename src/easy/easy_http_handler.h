#ifndef ORVEL_EASY_EASY_HTTP_HANDLER_H_
#define ORVEL_EASY_EASY_HTTP_HANDLER_H_

// HTTP/1.1 client codec for the handler table: a request packet and its
// encoder, a reply record and its decoder (over http-parser).

#include <http_parser.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "easy/easy_io_struct.h"
#include "easy/easy_pool.h"

// Bytes that belong to someone else (a request's text, a reply's body).
struct easy_buf_string_t {
  const char *data;
  size_t len;
};

// Extra header lines of a request, written after the default ones.
struct easy_header_table_t {
  std::vector<std::pair<std::string, std::string>> entries;
};

// An empty header table owned by `pool`.
easy_header_table_t *easy_header_create_table(easy_pool_t *pool);

// Longest reply body taken when the request names no limit.
constexpr size_t EASY_HTTP_DEFAULT_MAX_BODY_SIZE = 64 << 20;

// A request to send. Zeroed, it is a GET with no extra header.
struct easy_http_packet_t {
  int method;                          // HTTP_POST or HTTP_GET (http_parser.h)
  easy_buf_string_t str_path;          // e.g. "/a/b"
  easy_buf_string_t str_query_string;  // a POST's form body, else the URL's query
  easy_header_table_t *headers_out;    // may be NULL
  size_t max_body_size;                // longest reply body taken; 0: the default
};

// Why a reply was given up before it was complete.
enum easy_http_fault_t {
  EASY_HTTP_NO_FAULT = 0,
  EASY_HTTP_BODY_TOO_LARGE,  // the body grew past max_body_size
  EASY_HTTP_OUT_OF_MEMORY,   // the body could not be held
};

// A decoded reply. Valid until its session is destroyed.
struct easy_http_request_t {
  http_parser parser;          // parser.status_code: the reply's status
  easy_buf_string_t str_body;  // the whole body, once the reply is complete
  easy_http_fault_t fault;     // set instead when the reply was given up
  size_t max_body_size;        // the limit in force, never 0

  // The bytes str_body points at. `process` owns the reply and may take
  // them instead of copying them.
  std::string body;

  // Decoder's own.
  bool complete;
};

// Writes r->opacket (an easy_http_packet_t):
//   POST: "POST <path> HTTP/1.1", the form Content-Type and Content-Length
//         headers, the extra headers, an empty line, the query string as body;
//   any other method: "<METHOD> <path>?<query> HTTP/1.1", the extra headers,
//         an empty line.
int easy_http_client_on_encode(easy_request_t *r, struct evbuffer *out);

// Builds r->ipacket (an easy_http_request_t, from the session's pool) from a
// reply with a Content-Length, a chunked body or a body that ends where the
// peer closes. 1xx, 204 and 304 replies end at the blank line after their
// headers, whatever framing headers they carry. Interim 1xx replies before
// the reply are skipped, except 101, which ends the exchange. Bytes after the
// complete reply are ignored. A body longer than the request packet's
// max_body_size (r->opacket, may be NULL), be it declared so in its
// Content-Length or growing so, or one that cannot be held is not read on:
// the reply then counts as done, with its fault set and no body.
int easy_http_client_on_decode(easy_request_t *r, const char *data, size_t len);

#endif  // ORVEL_EASY_EASY_HTTP_HANDLER_H_
