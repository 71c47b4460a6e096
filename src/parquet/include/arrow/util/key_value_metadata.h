// Ordered key/value pairs stored in the file footer.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace arrow {

// Keys and values sit in two parallel vectors, so index i pairs key(i) with value(i).
class KeyValueMetadata {
 public:
  KeyValueMetadata() = default;
  KeyValueMetadata(std::vector<std::string> keys, std::vector<std::string> values);
  explicit KeyValueMetadata(const std::unordered_map<std::string, std::string>& map);

  void Append(std::string key, std::string value);
  int64_t size() const { return static_cast<int64_t>(keys_.size()); }
  // Indexes without a bounds check; i must lie in [0, size()).
  const std::string& key(int64_t i) const { return keys_[i]; }
  const std::string& value(int64_t i) const { return values_[i]; }
  const std::vector<std::string>& keys() const { return keys_; }
  const std::vector<std::string>& values() const { return values_; }

 private:
  std::vector<std::string> keys_;
  std::vector<std::string> values_;
};

}  // namespace arrow
