// The HTTP client codec: extra request headers, and reply decoding fed in
// every possible split.
#include "easy/easy_http_handler.h"

#include <event2/buffer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "easy/easy_io.h"

namespace {

// Destroys the session on every return path, including early returns after an ASSERT failure.
struct SessionDeleter {
  void operator()(easy_session_t *s) const { easy_session_destroy(s); }
};
using Session = std::unique_ptr<easy_session_t, SessionDeleter>;

Session NewSession() { return Session(easy_session_create(sizeof(easy_http_packet_t))); }

// Runs the client encoder on a packet the caller owns and drains the whole evbuffer into a string.
// The buffer is freed before returning.
std::string Encode(easy_http_packet_t *packet) {
  Session s = NewSession();
  s->r.opacket = packet;
  evbuffer *out = evbuffer_new();
  EXPECT_EQ(easy_http_client_on_encode(&s->r, out), EASY_OK);
  std::string bytes(evbuffer_get_length(out), '\0');
  evbuffer_remove(out, &bytes[0], bytes.size());
  evbuffer_free(out);
  return bytes;
}

TEST(EasyHttpEncodeTest, WritesExtraHeadersAfterTheDefaultOnes) {
  Session s = NewSession();
  // The header table is allocated from s's pool, so s must outlive both Encode calls below.
  easy_header_table_t *headers = easy_header_create_table(s->pool);
  headers->entries.emplace_back("X-A", "1");
  easy_http_packet_t packet{};
  packet.str_path = {"/p", 2};
  packet.str_query_string = {"k=v", 3};
  packet.headers_out = headers;

  // For POST the query string becomes a form-encoded body with its Content-Length. The extra
  // header comes after the default ones.
  packet.method = HTTP_POST;
  EXPECT_EQ(Encode(&packet),
            "POST /p HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
            "Content-Length: 3\r\nX-A: 1\r\n\r\nk=v");
  packet.method = HTTP_GET;
  // For GET the query string is appended to the path after '?', and no body or length is written.
  EXPECT_EQ(Encode(&packet), "GET /p?k=v HTTP/1.1\r\nX-A: 1\r\n\r\n");
}

// One expected reply. A zero max_body_size means the request names no limit, which the decoder
// treats as its 64 MiB default.
struct DecodeCase {
  const char *name;
  std::string bytes;
  bool complete_before_close;  // else only the close completes it, or nothing does
  int status;                  // 0: no reply can be made of the bytes
  std::string body;
  size_t max_body_size = 0;  // of the request
  easy_http_fault_t fault = EASY_HTTP_NO_FAULT;
};

// Feeds `pieces` and then the close; returns the decoder's last result.
int Feed(easy_request_t *r, const std::vector<std::string> &pieces, bool *complete_before_close) {
  *complete_before_close = false;
  for (const std::string &piece : pieces) {
    int rc = easy_http_client_on_decode(r, piece.data(), piece.size());
    // Any result other than EASY_AGAIN ends the feed: EASY_OK means the reply finished before the
    // close, and an error is passed on as is.
    if (rc != EASY_AGAIN) {
      *complete_before_close = rc == EASY_OK;
      return rc;
    }
  }
  // A call with nullptr and 0 stands for the close. A reply framed only by the close completes
  // here; a cut reply fails here.
  return easy_http_client_on_decode(r, nullptr, 0);
}

void CheckOutcome(const DecodeCase &c, const std::vector<std::string> &pieces) {
  // A fresh session and packet for every split, so no decoder state carries over from an earlier
  // run.
  Session s = NewSession();
  easy_http_packet_t packet{};
  packet.max_body_size = c.max_body_size;
  s->r.opacket = &packet;
  bool complete_before_close = false;
  int rc = Feed(&s->r, pieces, &complete_before_close);
  // A status of 0 expects only EASY_ERROR; the reply object is not examined.
  if (c.status == 0) {
    EXPECT_EQ(rc, EASY_ERROR);
    return;
  }
  ASSERT_EQ(rc, EASY_OK);
  EXPECT_EQ(complete_before_close, c.complete_before_close);
  const auto *reply = static_cast<const easy_http_request_t *>(s->r.ipacket);
  EXPECT_EQ(reply->parser.status_code, c.status);
  EXPECT_EQ(reply->fault, c.fault);
  // The body is read by its data and length, so a zero byte inside it counts.
  EXPECT_EQ(std::string(reply->str_body.data, reply->str_body.len), c.body);
}

TEST(EasyHttpDecodeTest, DecodesRepliesInAnySplit) {
  // The zero-byte case passes its length, 41, explicitly, because a std::string built from a char
  // pointer would stop at the embedded zero.
  const std::vector<DecodeCase> cases = {
      {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, 200, "hello"},
      {"empty body", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, 200, ""},
      {"other status", "HTTP/1.1 503 Busy\r\nContent-Length: 2\r\n\r\nno", true, 503, "no"},
      {"zero byte in body", std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\na\0b", 41),
       true, 200, std::string("a\0b", 3)},
      {"chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: "
       "chunked\r\n\r\n3\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n",
       true, 200, "abc0123456789"},
      {"ends at close", "HTTP/1.1 200 OK\r\nServer: t\r\n\r\nto the end", false, 200, "to the end"},
      {"bytes after the reply ignored", "HTTP/1.0 404 No\r\nContent-Length: 1\r\n\r\nxHTTP/1.1 200",
       true, 404, "x"},
      {"cut inside the body", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nshort", false, 0, ""},
      {"cut inside the head", "HTTP/1.1 200 OK\r\nContent-Le", false, 0, ""},
      {"cut inside a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nab", false,
       0, ""},
      {"not a reply", "GET / HTTP/1.1\r\n\r\n", false, 0, ""},
      {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, 0,
       ""},
      {"nothing before the close", "", false, 0, ""},
      {"interim replies skipped",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\n"
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
       true, 200, "ok"},
      {"interim reply, then close", "HTTP/1.1 100 Continue\r\n\r\n", false, 0, ""},
      {"101 is the reply", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n", true, 101, ""},
      // 1xx, 204 and 304 end at the blank line whatever framing they declare.
      {"interim reply with a length",
       "HTTP/1.1 100 Continue\r\nContent-Length: 3\r\n\r\n"
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi",
       true, 200, "hi"},
      {"chunked interim reply",
       "HTTP/1.1 100 Continue\r\nTransfer-Encoding: chunked\r\n\r\n"
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi",
       true, 200, "hi"},
      {"bytes behind an interim reply are no reply",
       "HTTP/1.1 100 Continue\r\nContent-Length: 3\r\n\r\nXYZ"
       "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi",
       false, 0, ""},
      {"101 with a length", "HTTP/1.1 101 Switching\r\nContent-Length: 3\r\n\r\nabc", true, 101,
       ""},
      {"204 with a length", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", true, 204, ""},
      {"304 chunked", "HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n", true, 304,
       ""},
      {"204 declaring more than the limit", "HTTP/1.1 204 No\r\nContent-Length: 99\r\n\r\n", true,
       204, "", 4},
      {"body as long as the limit", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nfour", true, 200,
       "four", 4},
      {"body past the limit", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfive!", true, 200, "", 4,
       EASY_HTTP_BODY_TOO_LARGE},
      {"declared length past the limit, refused before its body",
       "HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n", true, 200, "", 4,
       EASY_HTTP_BODY_TOO_LARGE},
      {"chunked body past the limit",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n", true, 200,
       "", 4, EASY_HTTP_BODY_TOO_LARGE},
      {"body to the close past the limit", "HTTP/1.1 404 No\r\n\r\n0123456789", true, 404, "", 4,
       EASY_HTTP_BODY_TOO_LARGE},
  };
  for (const DecodeCase &c : cases) {
    SCOPED_TRACE(c.name);
    CheckOutcome(c, {c.bytes});
    // Every two-piece split is checked, so the outcome must not depend on where a read ends. A
    // 10-byte reply is fed whole, at 9 cuts and byte by byte: 11 runs.
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      CheckOutcome(c, {c.bytes.substr(0, cut), c.bytes.substr(cut)});
    }
    std::vector<std::string> bytewise;
    for (char ch : c.bytes) bytewise.emplace_back(1, ch);
    CheckOutcome(c, bytewise);
  }
}

// A request that names no limit takes bodies up to 64 MiB.
TEST(EasyHttpDecodeTest, DefaultBodyLimitIs64MiB) {
  // The body is sent in 1 MiB pieces, 64 of them for a body at the limit.
  constexpr size_t kLimit = EASY_HTTP_DEFAULT_MAX_BODY_SIZE;
  auto declaring = [](size_t length) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  };
  struct Case {
    const char *name;
    std::string head;
    size_t body_bytes;  // sent after the head, then the close
    easy_http_fault_t fault;
  };
  const Case cases[] = {
      {"declared at the limit", declaring(kLimit), kLimit, EASY_HTTP_NO_FAULT},
      {"declared one byte past it", declaring(kLimit + 1), 0, EASY_HTTP_BODY_TOO_LARGE},
      {"growing one byte past it", "HTTP/1.1 200 OK\r\n\r\n", kLimit + 1, EASY_HTTP_BODY_TOO_LARGE},
  };
  const std::string piece(1 << 20, 'b');
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Session s = NewSession();
    easy_http_packet_t packet{};
    s->r.opacket = &packet;
    int rc = easy_http_client_on_decode(&s->r, c.head.data(), c.head.size());
    // Feeding stops as soon as the decoder stops asking for more. A length declared past the limit
    // ends the decode right after the head, with no body sent.
    for (size_t sent = 0; rc == EASY_AGAIN && sent < c.body_bytes; sent += piece.size()) {
      const size_t n = std::min(piece.size(), c.body_bytes - sent);
      rc = easy_http_client_on_decode(&s->r, piece.data(), n);
    }
    // The close is sent only if the decoder is still waiting.
    if (rc == EASY_AGAIN) rc = easy_http_client_on_decode(&s->r, nullptr, 0);
    ASSERT_EQ(rc, EASY_OK);
    const auto *reply = static_cast<const easy_http_request_t *>(s->r.ipacket);
    EXPECT_EQ(reply->fault, c.fault);
    // A faulted reply keeps no body, so its length is 0; a reply within the limit keeps all kLimit
    // bytes.
    EXPECT_EQ(reply->str_body.len, c.fault == EASY_HTTP_NO_FAULT ? kLimit : 0);
  }
}

}  // namespace
