#ifndef ORVEL_HTTP_HTTP_CLIENT_H_
#define ORVEL_HTTP_HTTP_CLIENT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "cdc_error.h"
#include "easy/easy_http_handler.h"
#include "easy/easy_io.h"

namespace orvel {

// One request: the method word (exactly "POST" makes a form POST, anything
// else a GET) and the payload, sent up to its first zero byte. The header
// text is kept but never sent.
class HttpReq {
 public:
  HttpReq() = default;
  HttpReq(const std::string &method, const std::string &header, const std::string &payload);
  virtual ~HttpReq() = default;

  const std::string &GetMethod() const { return method_; }
  const std::string &GetPayload() const { return payload_; }
  const std::string &GetHeader() const { return header_; }

 private:
  std::string method_;
  std::string header_;
  std::string payload_;
};

// Sends one HTTP/1.1 request to the fixed path "/HttpService/Emit" of one
// server and keeps what the reply says. Runs on the process's shared I/O
// object: at most one execute may run in a process at a time, on any client.
class HttpClient : public ErrorBase {
 public:
  // `url`: "host:port", the host an IPv4 address, a name or an IPv6 address
  // in square brackets. `http_timeout` in ms from queuing the request until
  // its reply is complete; 0 for 4000 ms.
  HttpClient(const std::string &url, int32_t http_timeout);
  virtual ~HttpClient() = default;

  // Runs the exchange to its end. Returns 0 when it ran, whatever its outcome
  // (read it through get_resp and get_errcode, which execute never resets);
  // 1 when it could not start, or when the reply's body was (or declared
  // itself) longer than max_body_size_ or could not be held, with the text in
  // getErr().
  // `request` must stay alive and unchanged until execute returns.
  int32_t execute(HttpReq *request);

  // Body of the last reply with status 200.
  const std::string &get_resp() const { return resp_; }
  // Status of the last reply that was not 200; -1 when a request could not be
  // built; 0 before either.
  int32_t get_errcode() const { return err_code_; }
  void set_errcode(int32_t err_code) { err_code_ = err_code; }

  // Handler-table callbacks, run on the I/O thread; 0 or -1.
  static int on_process(easy_request_t *r);
  static int new_packet(easy_connection_t *c);
  static int disconnect(easy_connection_t *c);

 private:
  // These run on the I/O thread, which no exception may leave.
  // Fills the request packet in the session's room; false without memory.
  bool FillRequest(easy_session_t *s) noexcept;
  // Keeps what `reply` says, or refuses it with the error text.
  void TakeReply(easy_http_request_t &reply) noexcept;
  // Keeps the status or takes the body of a whole reply.
  void KeepOutcome(easy_http_request_t &reply) noexcept;

  std::string url_;
  int32_t err_code_;
  std::string resp_;

 public:
  int32_t http_timeout_;
  HttpReq *request_;  // not owned: the request of the running or last execute
  // Longest reply body taken, in bytes; 0 for the I/O layer's default of
  // 64 MiB. A longer one ends the exchange as a failure.
  size_t max_body_size_;

 private:
  bool reply_refused_;  // of the running or last execute
};

}  // namespace orvel

#endif  // ORVEL_HTTP_HTTP_CLIENT_H_
