#include "engine/api_lock.h"

#include <new>

namespace lynface {

std::recursive_mutex& ApiMutex() {
  // Placement into static storage: never destroyed, so the lock outlives
  // every other static object of the process.
  alignas(std::recursive_mutex) static unsigned char storage[sizeof(std::recursive_mutex)];
  static std::recursive_mutex* const mutex = new (storage) std::recursive_mutex();
  return *mutex;
}

}  // namespace lynface
