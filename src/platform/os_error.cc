/*
 * Turns system error numbers into readable text. Both errno and Windows codes end up as a
 * std::string that the caller owns.
 */
#include "platform/os_error.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/utf8.h"
#endif

namespace ombrevo::platform {

std::string describe_errno(int error_number) {
  return std::error_code(error_number, std::generic_category()).message();
}

#ifdef _WIN32
std::string describe_windows_error(unsigned long error_code) {
  // The system allocates the text and stores its address here, so LocalFree() must release it. On
  // failure the pointer stays null and the length 0, which leads to the numbered text below.
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error_code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message(buffer != nullptr ? buffer : L"", length);
  LocalFree(buffer);
  while (!message.empty() &&
         (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  if (message.empty()) return "Windows error " + std::to_string(error_code);
  return narrow(message);
}
#endif

std::string describe_error(const std::error_code& error) {
#ifdef _WIN32
  // On Windows this category holds GetLastError() codes.
  if (error.category() == std::system_category()) {
    return describe_windows_error(static_cast<unsigned long>(error.value()));
  }
#endif
  return error.message();
}

}  // namespace ombrevo::platform
