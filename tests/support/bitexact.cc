/*
 * Backs byte-exact comparisons in tests with seeded input bytes that repeat from run to run,
 * buffers placed so that an overrun can fault at once, and a comparison that reports where two
 * results part.
 */
#include "support/bitexact.h"

#include <cstdlib>
#include <cstring>
#include <random>

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace lftest {

GuardedBuffer::GuardedBuffer(size_t bytes) : size_(bytes) {
#if defined(__unix__)
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t pages = (bytes + page - 1) / page + 1;
  void* m = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                 -1, 0);
  if (m != MAP_FAILED) {
    base_ = static_cast<uint8_t*>(m);
    mapped_ = pages * page;
    mprotect(base_ + (pages - 1) * page, page, PROT_NONE);
    // The block ends where the guard page begins, so its start is only as aligned as the size
    // allows: with 4096-byte pages, 5000 bytes take 2 + 1 pages and start at offset 3192.
    data_ = base_ + (pages - 1) * page - bytes;
    return;
  }
#endif
  data_ = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
}

GuardedBuffer::~GuardedBuffer() {
#if defined(__unix__)
  if (base_) {
    munmap(base_, mapped_);
    return;
  }
#endif
  std::free(data_);
}

testing::AssertionResult SameBytes(const void* expected, const void* actual, size_t n) {
  const uint8_t* a = static_cast<const uint8_t*>(expected);
  const uint8_t* b = static_cast<const uint8_t*>(actual);
  if (std::memcmp(a, b, n) == 0) return testing::AssertionSuccess();
  // The scan needs no bound, since memcmp has already found a difference within n.
  size_t i = 0;
  while (a[i] == b[i]) ++i;
  return testing::AssertionFailure() << "first difference at byte " << i << " of " << n
                                     << ": expected " << int(a[i]) << ", got " << int(b[i]);
}

void FillRandom(uint8_t* p, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rng() >> 24);
}

}  // namespace lftest
