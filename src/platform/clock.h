#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

namespace ombrevo::platform {

// Whole seconds from 1970-01-01T00:00:00 UTC to now by the system clock, rounded down;
// 0 when the clock reads earlier than that.
inline std::int64_t unix_seconds_now() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

// The calendar time of `seconds` in this computer's time zone, into `out`; false when the system
// cannot convert it.
bool local_calendar_time(std::time_t seconds, std::tm& out);

}  // namespace ombrevo::platform
