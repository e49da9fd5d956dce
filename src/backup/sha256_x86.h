#pragma once

#include <cstddef>
#include <cstdint>

// The SHA-256 compression function on the x86 SHA extensions (SHA256RNDS2, SHA256MSG1,
// SHA256MSG2, with SSSE3 and SSE4.1 for the byte and word shuffles). Only sha256.cc calls it,
// and only when sha_extensions_available() said so.
namespace ombrevo::backup::x86 {

// True when this processor has SHA, SSSE3 and SSE4.1; false on every other architecture.
bool sha_extensions_available();

// Runs `count` 64-byte blocks through `state` (the eight working words, a first).
void sha256_blocks(std::uint32_t state[8], const unsigned char* blocks, std::size_t count);

}  // namespace ombrevo::backup::x86
