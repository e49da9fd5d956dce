#pragma once

#include <string>
#include <system_error>

namespace ombrevo::platform {

// The operating system's description of an error number (errno), e.g. "No such file or directory".
std::string describe_errno(int error_number);

// The description of an error code, e.g. one filled in by std::filesystem.
std::string describe_error(const std::error_code& error);

#ifdef _WIN32
// The system's own message for a Windows error code (GetLastError()), in UTF-8, without the line
// break that ends it, e.g. "The process cannot access the file because it is being used by
// another process."
std::string describe_windows_error(unsigned long error_code);
#endif

}  // namespace ombrevo::platform
