#include "cdc_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace orvel {

// Entries 0 to 15 belong to the codes 80001 to 80016; entry 16 serves every
// code without an entry.
const char *const g_error_str[17] = {
    "Post request miss job_type param",
    "Get request miss job_type param",
    "Post request job_type don't support",
    "Post request miss paras param",
    "Post request add dump table job failed",
    "Http request send follower or learner node, get node state first",
    "Get cluster paxos state failed",
    "Cdc cluster don't have leader node now",
    "Post request del dump table job failed",
    "Parse mysql result failed",
    "Add dump table param write to cluster failed",
    "Del dump table param delete from cluster failed",
    "Check input out_plugins param failed",
    "Post request add dump table job is exist",
    "Cdc json parse failed",
    "Post request del dump table job is not exist",
    "Undefined Error code message",
};

ErrorBase::ErrorBase() { std::memset(errbuf_, 0, sizeof(errbuf_)); }

int ErrorBase::setErr(const char *format, ...) {
  va_list args;
  va_start(args, format);
  // The limit leaves the buffer's last byte untouched, so the text stays
  // terminated whatever was there before.
  int length = std::vsnprintf(errbuf_, sizeof(errbuf_) - 1, format, args);
  va_end(args);
  return length;
}

const char *getErrcodeStr(int32_t err_code) {
  constexpr int32_t kFirst = 80001;
  constexpr int32_t kLast = 80016;
  if (err_code == 0) return "Ok";
  if (err_code >= kFirst && err_code <= kLast) return g_error_str[err_code - kFirst];
  return g_error_str[kLast - kFirst + 1];
}

}  // namespace orvel
