#pragma once

namespace ombrevo::platform {

// Whether this program is built for Windows (otherwise for Linux), for what the two name
// differently in data that moves between them.
#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

}  // namespace ombrevo::platform
