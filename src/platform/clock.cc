#include "platform/clock.h"

namespace ombrevo::platform {

bool local_calendar_time(std::time_t seconds, std::tm& out) {
#ifdef _WIN32
  return localtime_s(&out, &seconds) == 0;
#else
  return localtime_r(&seconds, &out) != nullptr;
#endif
}

}  // namespace ombrevo::platform
