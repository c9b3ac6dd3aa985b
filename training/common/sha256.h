// SHA-256 of a byte string, for the provenance lines the trainers print
// about the tables they depend on.
#ifndef LYNFACE_TRAINING_SHA256_H
#define LYNFACE_TRAINING_SHA256_H

#include <cstddef>
#include <string>

namespace lynface_train {

// Lower-case hex digest.
std::string Sha256Hex(const unsigned char* data, size_t n);

}  // namespace lynface_train

#endif
