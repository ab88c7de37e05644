#pragma once
// The 64-bit FNV-1a digest of some bytes, for tests that pin long outputs to a value.

#include <cstdint>
#include <vector>

namespace testsupport {

inline uint64_t Fnv1a(const std::vector<uint8_t>& Bytes) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : Bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

}  // namespace testsupport
