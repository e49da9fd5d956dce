#pragma once

#include <cstddef>
#include <span>

#include "platform/result.h"

namespace ombrevo::platform {

// Fills `out` with bytes from the system's cryptographic random source (getrandom on Linux).
// Fails with the system's description when the source cannot deliver.
Status fill_random(std::span<std::byte> out);

}  // namespace ombrevo::platform
