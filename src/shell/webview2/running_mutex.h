#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// A named mutex that a running copy holds for its whole life, so that the installer and the
// uninstaller (packaging/windows/installer.nsi) can tell that the program's files are in use.
// Named per user (with the user's SID) in the session's namespace: another user's copy does not
// count, and a copy that was killed lets go at once.
namespace ombrevo::shell::webview2 {

inline constexpr std::wstring_view kRunningMutexPrefix = L"Local\\com.ombrevo.desktop.running-";

// The mutex's name for the user with the string SID `sid` ("S-1-5-21-...").
std::wstring running_mutex_name(std::wstring_view sid);

// The string SID of the user running this process; empty when it cannot be had.
std::wstring current_user_sid();

class RunningMutex {
 public:
  explicit RunningMutex(HANDLE handle = nullptr) : handle_(handle) {}
  RunningMutex(RunningMutex&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  RunningMutex& operator=(RunningMutex&&) = delete;
  RunningMutex(const RunningMutex&) = delete;
  ~RunningMutex() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  bool held() const { return handle_ != nullptr; }

 private:
  HANDLE handle_;
};

// Creates (or opens, when another copy holds it too) the current user's mutex; not held when
// the user's SID or the mutex cannot be had, which only the installer's check misses.
RunningMutex hold_running_mutex();

}  // namespace ombrevo::shell::webview2
