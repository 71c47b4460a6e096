// Exceptions of the Parquet layer and the macros that turn a failed status into one.
#pragma once

#include <exception>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include "arrow/result.h"
#include "arrow/status.h"

// Throws a ParquetStatusException that keeps the failed status, so a catcher can still read the
// original code.
#define PARQUET_THROW_NOT_OK(s)                           \
  do {                                                    \
    ::arrow::Status _s = (s);                             \
    if (!_s.ok()) throw ::parquet::ParquetStatusException(std::move(_s)); \
  } while (false)

// Throws instead of returning, so unlike ARROW_ASSIGN_OR_RAISE it works in functions of any return
// type; __COUNTER__ keeps the temporary names apart.
#define PARQUET_ASSIGN_OR_THROW_IMPL(status_name, lhs, rexpr) \
  auto status_name = (rexpr);                                 \
  PARQUET_THROW_NOT_OK(status_name.status());                 \
  lhs = std::move(status_name).ValueOrDie();

#define PARQUET_ASSIGN_OR_THROW(lhs, rexpr) \
  PARQUET_ASSIGN_OR_THROW_IMPL(ARROW_CONCAT(_error_or_value, __COUNTER__), lhs, rexpr)

namespace parquet {

class ParquetException : public std::exception {
 public:
  // The ": " separator is added only when msg is non-empty, so the bare call yields just
  // "Unexpected end of stream".
  static void EofException(const std::string& msg = "") {
    throw ParquetException("Unexpected end of stream", msg.empty() ? "" : ": ", msg);
  }
  static void NYI(const std::string& msg = "") {
    throw ParquetException("Not yet implemented: ", msg, ".");
  }

  // The arguments are streamed one after another into the message.
  template <typename First, typename... Rest,
            typename = std::enable_if_t<
                !std::is_base_of_v<ParquetException, std::decay_t<First>>>>
  explicit ParquetException(First&& first, Rest&&... rest)
      : msg_(Concat(std::forward<First>(first), std::forward<Rest>(rest)...)) {}

  // Points into msg_, so the text lives only as long as the exception.
  const char* what() const noexcept override { return msg_.c_str(); }

 private:
  template <typename... Args>
  static std::string Concat(Args&&... args) {
    std::ostringstream out;
    (out << ... << args);
    return out.str();
  }

  std::string msg_;
};

// Carries the status of a failed Arrow operation (an I/O error, say).
class ParquetStatusException : public ParquetException {
 public:
  // what() gives the status's ToString text: the code's name, ": " and the message.
  explicit ParquetStatusException(::arrow::Status status)
      : ParquetException(status.ToString()), status_(std::move(status)) {}
  const ::arrow::Status& status() const { return status_; }

 private:
  ::arrow::Status status_;
};

}  // namespace parquet
