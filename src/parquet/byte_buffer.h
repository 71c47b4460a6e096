// Growable byte buffer for the per-value paths: appends of a fixed-size value
// compile to a store, and growth goes through realloc, which can extend large
// blocks in place instead of copying them.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace parquet {
namespace internal {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer() { std::free(data_); }

  void Append(const void* bytes, size_t n) {
    Reserve(n);
    if (n > 0) std::memcpy(data_ + size_, bytes, n);
    size_ += n;
  }

  template <typename T>
  void AppendValue(const T& value) {
    Reserve(sizeof(T));
    std::memcpy(data_ + size_, &value, sizeof(T));
    size_ += sizeof(T);
  }

  void Reserve(size_t extra) {
    if (size_ + extra > capacity_) Grow(size_ + extra);
  }

  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  std::string_view view() const { return std::string_view(data_, size_); }
  void clear() { size_ = 0; }
  // Gives the memory back; the buffer is empty and usable afterwards.
  void Release() {
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

 private:
  void Grow(size_t min_capacity) {
    size_t capacity = capacity_ < 64 ? 64 : capacity_ * 2;
    while (capacity < min_capacity) capacity *= 2;
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
  }

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace internal
}  // namespace parquet
