// Cost of the process-wide API lock for a caller that already serialises its
// calls: one uncontended lock and unlock per entry point, alone and inside
// the cheapest guarded entry point (fd_where on an empty final list).
#include <benchmark/benchmark.h>

#include "engine/api_lock.h"
#include "lynface/detection.h"

namespace {

void BM_ApiLockUncontended(benchmark::State& state) {
  for (auto _ : state) {
    LYNFACE_API_LOCK();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ApiLockUncontended);

// Taken again by a thread that holds it (entry points calling each other).
void BM_ApiLockNested(benchmark::State& state) {
  LYNFACE_API_LOCK();
  for (auto _ : state) {
    LYNFACE_API_LOCK();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ApiLockNested);

void BM_GuardedEntryPoint_fd_where(benchmark::State& state) {
  SMyRect2 r[20];
  for (auto _ : state) benchmark::DoNotOptimize(fd_where(r, nullptr, nullptr));
}
BENCHMARK(BM_GuardedEntryPoint_fd_where);

// The same body without the lock, for the difference.
void BM_UnguardedBody_fd_where(benchmark::State& state) {
  SMyRect2 r[20];
  for (auto _ : state) {
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_UnguardedBody_fd_where);

}  // namespace
