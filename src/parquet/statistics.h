// Min/max and null count of a page or a column chunk, with Arrow's sort orders
// and its rules for floating-point values, except that a page or chunk holding a
// NaN gets no min/max at all: readers that order NaN above every number (DuckDB)
// would otherwise skip its NaN rows by bounds that leave NaN out.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "format_metadata.h"
#include "parquet/types.h"

namespace parquet {
namespace stats {

template <typename DType>
class TypedStatistics {
 public:
  using T = typename DType::c_type;
  static constexpr bool kIsBytes = std::is_same_v<T, ByteArray>;
  static constexpr bool kIsFloat = std::is_floating_point_v<T>;

  // `is_signed` is false for unsigned integer annotations and byte arrays other than
  // DECIMAL, whose bytes are a big-endian two's-complement number.
  explicit TypedStatistics(bool is_signed) : is_signed_(is_signed) {}

  void Update(const T* values, int64_t num_values, int64_t num_nulls) {
    null_count_ += num_nulls;
    if constexpr (kIsBytes) {
      // A present value of length 0 is the empty string whatever its pointer (Arrow
      // skips one without a pointer, and readers then skip its row by the bounds).
      for (int64_t i = 0; i < num_values; ++i) {
        std::string_view value(reinterpret_cast<const char*>(values[i].ptr), values[i].len);
        if (!has_min_max_) {
          min_.assign(value);
          max_.assign(value);
          has_min_max_ = true;
        } else if (LessBytes(value, min_)) {
          min_.assign(value);
        } else if (LessBytes(max_, value)) {
          max_.assign(value);
        }
      }
    } else {
      if (num_values == 0) return;
      // Start from the extreme finite values and let NaNs never win, as Arrow does.
      T batch_min = DefaultMin();
      T batch_max = DefaultMax();
      for (int64_t i = 0; i < num_values; ++i) {
        T value = values[i];
        if constexpr (kIsFloat) {
          if (std::isnan(value)) {
            has_nan_ = true;
            continue;
          }
        }
        if (Less(value, batch_min)) batch_min = value;
        if (Less(batch_max, value)) batch_max = value;
      }
      SetMinMax(batch_min, batch_max);
    }
  }

  void Merge(const TypedStatistics& other) {
    null_count_ += other.null_count_;
    has_nan_ |= other.has_nan_;
    if (!other.has_min_max_) return;
    if constexpr (kIsBytes) {
      if (!has_min_max_) {
        min_ = other.min_;
        max_ = other.max_;
        has_min_max_ = true;
        return;
      }
      if (LessBytes(other.min_, min_)) min_ = other.min_;
      if (LessBytes(max_, other.max_)) max_ = other.max_;
    } else {
      SetMinMax(other.min_, other.max_);
    }
  }

  void Reset() {
    null_count_ = 0;
    has_min_max_ = false;
    has_nan_ = false;
  }

  // A min or max longer than `max_size` bytes is left out rather than cut.
  format::Statistics Encode(size_t max_size) const {
    format::Statistics out;
    out.null_count = null_count_;
    if (!has_min_max_ || has_nan_) return out;
    std::string min = PlainBytes(min_);
    std::string max = PlainBytes(max_);
    if (min.size() <= max_size) {
      if (is_signed_) out.min = min;
      out.min_value = std::move(min);
    }
    if (max.size() <= max_size) {
      if (is_signed_) out.max = max;
      out.max_value = std::move(max);
    }
    return out;
  }

 private:
  using Stored = std::conditional_t<kIsBytes, std::string, T>;

  bool LessBytes(std::string_view a, std::string_view b) const {
    return is_signed_ ? LessSignedBytes(a, b) : LessUnsignedBytes(a, b);
  }

  static bool LessUnsignedBytes(std::string_view a, std::string_view b) {
    // std::string_view compares char_traits<char>, which is bytewise unsigned.
    return a.compare(b) < 0;
  }

  // Compares big-endian two's-complement numbers of any length as Arrow does: the
  // shorter one counts as sign-extended, and an empty array sorts first.
  static bool LessSignedBytes(std::string_view a, std::string_view b) {
    if (a.empty() || b.empty()) return a.empty() && !b.empty();
    const bool a_negative = static_cast<signed char>(a[0]) < 0;
    const bool b_negative = static_cast<signed char>(b[0]) < 0;
    if (a_negative != b_negative) return a_negative;
    if (a.size() != b.size()) {
      const bool b_longer = b.size() > a.size();
      std::string_view& longer = b_longer ? b : a;
      const size_t lead = longer.size() - (b_longer ? a.size() : b.size());
      const char extension = a_negative ? '\xff' : '\0';
      for (size_t i = 0; i < lead; ++i) {
        // The longer number is beyond the shorter one's range: below it if negative.
        if (longer[i] != extension) return a_negative != b_longer;
      }
      longer.remove_prefix(lead);
    }
    // Same sign and length: the bytes order as the numbers do.
    return LessUnsignedBytes(a, b);
  }

  bool Less(T a, T b) const {
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
      if (!is_signed_) {
        using U = std::make_unsigned_t<T>;
        return static_cast<U>(a) < static_cast<U>(b);
      }
    }
    return a < b;
  }

  T DefaultMin() const {
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
      if (!is_signed_) return static_cast<T>(~std::make_unsigned_t<T>(0));
    }
    return std::numeric_limits<T>::max();
  }

  T DefaultMax() const {
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
      if (!is_signed_) return 0;
    }
    return std::numeric_limits<T>::lowest();
  }

  void SetMinMax(T min, T max) {
    if constexpr (kIsFloat) {
      // Only NaNs seen: no min/max. A zero min is stored as -0.0, a zero max as +0.0.
      if (min == DefaultMin() && max == DefaultMax()) return;
      if (min == 0 && !std::signbit(min)) min = -min;
      if (max == 0 && std::signbit(max)) max = -max;
    }
    if (!has_min_max_) {
      min_ = min;
      max_ = max;
      has_min_max_ = true;
      return;
    }
    if (Less(min, min_)) min_ = min;
    if (Less(max_, max)) max_ = max;
  }

  static std::string PlainBytes(const Stored& value) {
    if constexpr (kIsBytes) {
      return value;
    } else if constexpr (std::is_same_v<T, bool>) {
      return std::string(1, value ? '\1' : '\0');
    } else {
      return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
    }
  }

  bool is_signed_;
  bool has_min_max_ = false;
  bool has_nan_ = false;  // floating-point types only
  int64_t null_count_ = 0;
  Stored min_{};
  Stored max_{};
};

}  // namespace stats
}  // namespace parquet
