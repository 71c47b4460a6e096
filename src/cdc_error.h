#ifndef ORVEL_CDC_ERROR_H_
#define ORVEL_CDC_ERROR_H_

#include <cstdint>

namespace orvel {

// Holds the text of an object's last failure in a fixed in-object buffer, so
// that recording a failure never allocates. Objects that can fail derive from
// it publicly; callers read getErr() right after an operation reported
// failure (a later success leaves the old text in place).
class ErrorBase {
 public:
  ErrorBase();
  virtual ~ErrorBase() = default;

  // printf-style; replaces the previous text, keeping at most 4094
  // characters. Returns the length of the whole formatted text (also when it
  // was cut), or a negative value when formatting failed. Pass a fixed format:
  // outside text belongs under a "%s".
  int setErr(const char *format, ...) __attribute__((format(printf, 2, 3)));

  // The buffer itself: valid as long as the object, changed by the next setErr.
  const char *getErr() const { return errbuf_; }

 private:
  char errbuf_[4096];
};

// Message of an error code: "Ok" for 0, the fixed text of 80001 to 80016,
// "Undefined Error code message" for every other code. Never freed.
const char *getErrcodeStr(int32_t err_code);

}  // namespace orvel

#endif  // ORVEL_CDC_ERROR_H_
