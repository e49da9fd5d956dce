#pragma once

#include <string>
#include <system_error>

namespace ombrevo::platform {

// The operating system's description of an error number (errno), e.g. "No such file or directory".
std::string describe_errno(int error_number);

// The description of an error code, e.g. one filled in by std::filesystem.
std::string describe_error(const std::error_code& error);

}  // namespace ombrevo::platform
