// A value or the failed status that explains why there is none.
#pragma once

#include <cstdlib>
#include <iostream>
#include <optional>
#include <utility>

#include "arrow/status.h"

namespace arrow {

template <typename T>
class Result {
 public:
  // A default-built Result is an error, so ok() being true always means a value was stored.
  Result() : status_(StatusCode::UnknownError, "Uninitialized Result<T>") {}
  Result(const Status& status) : status_(status) {  // NOLINT: implicit like Arrow's
    // An OK status carries no value, so it is turned into an error to keep that rule.
    if (status_.ok()) status_ = Status(StatusCode::UnknownError, "Result built from an OK status");
  }
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit like Arrow's
  // Converts from any type T accepts; T itself and Status are excluded so they reach the
  // constructors above.
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U&&, T> &&
                                                    !std::is_same_v<std::decay_t<U>, T> &&
                                                    !std::is_same_v<std::decay_t<U>, Status>>>
  Result(U&& value) : value_(T(std::forward<U>(value))) {}  // NOLINT

  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }

  // Prints the status to stderr and aborts when there is no value; the rvalue overload moves the
  // value out.
  const T& ValueOrDie() const& {
    EnsureOk();
    return *value_;
  }
  T& ValueOrDie() & {
    EnsureOk();
    return *value_;
  }
  T ValueOrDie() && {
    EnsureOk();
    return std::move(*value_);
  }
  const T& operator*() const& { return ValueOrDie(); }
  T& operator*() & { return ValueOrDie(); }
  T operator*() && { return std::move(*this).ValueOrDie(); }
  const T* operator->() const { return &ValueOrDie(); }
  T* operator->() { return &ValueOrDie(); }

  // Needs an rvalue; returns the alternative whenever ok() is false.
  T ValueOr(T alternative) && { return ok() ? std::move(*value_) : std::move(alternative); }
  // Skips the check; call only after ok() is true.
  const T& ValueUnsafe() const& { return *value_; }
  T& ValueUnsafe() & { return *value_; }
  T MoveValueUnsafe() { return std::move(*value_); }

 private:
  void EnsureOk() const {
    if (!ok()) {
      std::cerr << "ValueOrDie called on an error: " << status_.ToString() << std::endl;
      std::abort();
    }
  }

  Status status_;
  std::optional<T> value_;
};

}  // namespace arrow

#define ARROW_CONCAT_INNER(x, y) x##y
#define ARROW_CONCAT(x, y) ARROW_CONCAT_INNER(x, y)

// Returns the status from the enclosing function, so it fits only functions returning Status or a
// Result; lhs may be a declaration such as auto x.
#define ARROW_ASSIGN_OR_RAISE_IMPL(result_name, lhs, rexpr) \
  auto&& result_name = (rexpr);                             \
  if (!(result_name).ok()) return (result_name).status();   \
  lhs = std::move(result_name).ValueOrDie();

// __COUNTER__ gives each use its own temporary name, so several uses can share one scope.
#define ARROW_ASSIGN_OR_RAISE(lhs, rexpr) \
  ARROW_ASSIGN_OR_RAISE_IMPL(ARROW_CONCAT(_result_, __COUNTER__), lhs, rexpr)
