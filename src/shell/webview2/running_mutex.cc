#include "shell/webview2/running_mutex.h"

#include <sddl.h>

#include <vector>

namespace ombrevo::shell::webview2 {

std::wstring running_mutex_name(std::wstring_view sid) {
  return std::wstring(kRunningMutexPrefix) + std::wstring(sid);
}

std::wstring current_user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::wstring sid;
  LPWSTR text = nullptr;
  if (size != 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    sid = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return sid;
}

RunningMutex hold_running_mutex() {
  std::wstring sid = current_user_sid();
  if (sid.empty()) return RunningMutex();
  return RunningMutex(CreateMutexW(nullptr, FALSE, running_mutex_name(sid).c_str()));
}

}  // namespace ombrevo::shell::webview2
