// Outcome of an I/O operation: OK, or a code with a message.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <utility>

namespace arrow {

enum class StatusCode : char {
  OK = 0,
  OutOfMemory = 1,
  KeyError = 2,
  TypeError = 3,
  Invalid = 4,
  IOError = 5,
  CapacityError = 6,
  IndexError = 7,
  Cancelled = 8,
  UnknownError = 9,
  NotImplemented = 10,
  SerializationError = 11,
};

class Status {
 public:
  // A default-built status is OK and allocates no state.
  Status() noexcept = default;
  Status(StatusCode code, std::string msg);

  static Status OK() { return Status(); }

  // Each factory streams its arguments into one message with no separators, so IOError("cannot
  // open ", path) yields a single sentence.
  template <typename... Args>
  static Status IOError(Args&&... args) {
    return Status(StatusCode::IOError, Concat(std::forward<Args>(args)...));
  }
  template <typename... Args>
  static Status Invalid(Args&&... args) {
    return Status(StatusCode::Invalid, Concat(std::forward<Args>(args)...));
  }
  template <typename... Args>
  static Status NotImplemented(Args&&... args) {
    return Status(StatusCode::NotImplemented, Concat(std::forward<Args>(args)...));
  }
  template <typename... Args>
  static Status UnknownError(Args&&... args) {
    return Status(StatusCode::UnknownError, Concat(std::forward<Args>(args)...));
  }

  // Success is exactly a null state_, which is why OK statuses cost nothing to create or copy.
  bool ok() const { return state_ == nullptr; }
  bool IsIOError() const { return code() == StatusCode::IOError; }
  bool IsInvalid() const { return code() == StatusCode::Invalid; }
  bool IsNotImplemented() const { return code() == StatusCode::NotImplemented; }

  // OK is reported without touching state_, which is null in that case.
  StatusCode code() const { return ok() ? StatusCode::OK : state_->code; }
  const std::string& message() const;
  // "OK", or the code's name, ": " and the message.
  std::string ToString() const;
  std::string CodeAsString() const;

 private:
  struct State {
    StatusCode code;
    std::string msg;
  };

  // The fold expression streams every argument in order into one string.
  template <typename... Args>
  static std::string Concat(Args&&... args) {
    std::ostringstream out;
    (out << ... << args);
    return out.str();
  }

  // Shared so that copying a failed status stays cheap; a status is never mutated.
  std::shared_ptr<const State> state_;
};

}  // namespace arrow

// Evaluates its argument once and returns it from the enclosing function when it failed.
#define ARROW_RETURN_NOT_OK(status)          \
  do {                                       \
    ::arrow::Status _st_ = (status);         \
    if (!_st_.ok()) return _st_;             \
  } while (false)
