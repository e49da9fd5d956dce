#pragma once

#include <chrono>
#include <cstdint>

namespace ombrevo::platform {

// Whole seconds from 1970-01-01T00:00:00 UTC to now by the system clock, rounded down;
// 0 when the clock reads earlier than that.
inline std::int64_t unix_seconds_now() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

}  // namespace ombrevo::platform
