// Decodes fuzzer-chosen replies twice, whole and cut into three pieces at
// fuzzer-chosen points: both must agree, and a body can hold no more bytes
// than the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "easy/easy_http_handler.h"
#include "easy/easy_io.h"

namespace {

struct Outcome {
  int rc;
  unsigned status;
  std::string body;
};

Outcome Decode(const std::vector<std::string> &pieces) {
  easy_session_t *s = easy_session_create(0);
  int rc = EASY_AGAIN;
  for (const std::string &piece : pieces) {
    if (piece.empty()) continue;  // an empty piece would mean the close
    rc = easy_http_client_on_decode(&s->r, piece.data(), piece.size());
    if (rc != EASY_AGAIN) break;
  }
  if (rc == EASY_AGAIN) rc = easy_http_client_on_decode(&s->r, nullptr, 0);
  Outcome out{rc, 0, ""};
  if (rc == EASY_OK) {
    const auto *reply = static_cast<const easy_http_request_t *>(s->r.ipacket);
    out.status = reply->parser.status_code;
    out.body.assign(reply->str_body.data, reply->str_body.len);
  }
  easy_session_destroy(s);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  std::string reply(reinterpret_cast<const char *>(data + 2), size - 2);
  size_t cut1 = reply.empty() ? 0 : data[0] % (reply.size() + 1);
  size_t cut2 = cut1 + (reply.size() - cut1 == 0 ? 0 : data[1] % (reply.size() - cut1 + 1));

  Outcome whole = Decode({reply});
  Outcome pieces =
      Decode({reply.substr(0, cut1), reply.substr(cut1, cut2 - cut1), reply.substr(cut2)});
  if (whole.rc != EASY_OK && whole.rc != EASY_ERROR) std::abort();
  if (whole.rc != pieces.rc || whole.status != pieces.status || whole.body != pieces.body) {
    std::abort();
  }
  if (whole.body.size() > reply.size() || whole.status > 999) std::abort();
  return 0;
}
