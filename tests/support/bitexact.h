// Helpers for comparing fast bodies with their plain reference.
#ifndef LYNFACE_TESTS_SUPPORT_BITEXACT_H
#define LYNFACE_TESTS_SUPPORT_BITEXACT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace lftest {

// A buffer whose last byte is the last byte of a readable page; the next page
// is inaccessible, so a read or write past the end faults. Without mmap it
// falls back to the heap (AddressSanitizer still catches the overrun).
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t bytes);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  uint8_t* data() { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* base_ = nullptr;
  size_t mapped_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Success when the n bytes are equal; otherwise names the first differing
// byte index with both values.
testing::AssertionResult SameBytes(const void* expected, const void* actual, size_t n);

// Deterministic random bytes.
void FillRandom(uint8_t* p, size_t n, uint32_t seed);

}  // namespace lftest

#endif
