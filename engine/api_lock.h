// The process-wide API lock.
//
// The engine keeps its working state process-wide (candidate and face lists,
// tracker state, rotation tables, module state of the effects and gaze), so
// two calls inside it at once would read and free each other's data. Every
// public entry point that touches such state takes this one lock at its top:
//
//   extern "C" int caIF_Something(...) {
//     LYNFACE_API_LOCK();
//     ...
//   }
//
// The lock is recursive, so entry points may call each other. Callers on
// several threads are served one at a time; a caller that already serialises
// pays one uncontended lock per call. Pure functions (image utilities, census
// transforms, geometry helpers) do not take it, and nothing that runs on the
// face search's worker threads may: the caller's thread holds the lock while
// they run, so they would wait for ever. The log layer has its own guard.
#ifndef LYNFACE_ENGINE_API_LOCK_H
#define LYNFACE_ENGINE_API_LOCK_H

#include <mutex>

namespace lynface {

// The one lock (constructed on first use, never destroyed, so that entry
// points called from static destructors still find it).
std::recursive_mutex& ApiMutex();

// Holds ApiMutex() for its lifetime.
class ApiLockGuard {
 public:
  ApiLockGuard() { ApiMutex().lock(); }
  ~ApiLockGuard() { ApiMutex().unlock(); }
  ApiLockGuard(const ApiLockGuard&) = delete;
  ApiLockGuard& operator=(const ApiLockGuard&) = delete;
};

}  // namespace lynface

// First statement of a public entry point that touches process-wide state.
#define LYNFACE_API_LOCK() const ::lynface::ApiLockGuard lynface_api_lock_guard_

#endif
