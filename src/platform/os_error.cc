#include "platform/os_error.h"

#include <cstring>

namespace ombrevo::platform {

std::string describe_errno(int error_number) {
  return std::error_code(error_number, std::generic_category()).message();
}

std::string describe_error(const std::error_code& error) { return error.message(); }

}  // namespace ombrevo::platform
