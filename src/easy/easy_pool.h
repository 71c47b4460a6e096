#ifndef ORVEL_EASY_EASY_POOL_H_
#define ORVEL_EASY_EASY_POOL_H_

#include <memory>
#include <vector>

// Memory that lives exactly as long as one request: everything allocated
// from a pool goes when the pool goes, so callbacks can hand out pointers
// into it without tracking each piece.
struct easy_pool_t {
  std::vector<std::shared_ptr<void>> objects;
};

// A value-initialised T owned by the pool.
template <typename T>
T *easy_pool_new(easy_pool_t *pool) {
  auto object = std::make_shared<T>();
  pool->objects.push_back(object);
  return object.get();
}

#endif  // ORVEL_EASY_EASY_POOL_H_
