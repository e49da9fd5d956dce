#include <windows.h>

#include <string>

#include "platform/data_lock.h"
#include "platform/os_error.h"
#include "platform/swap_guard.h"
#include "platform/utf8.h"

namespace ombrevo::platform {

Result<std::optional<DataFolderSwapGuard>> DataFolderSwapGuard::take(
    const std::filesystem::path& data_dir, bool wait) {
  std::wstring name = L"Local\\";
  for (char c : data_folder_tag(data_dir)) name += static_cast<wchar_t>(c);
  name += L"-swap";
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) {
    return Error(path_to_utf8(data_dir) + ": " + describe_windows_error(GetLastError()));
  }
  // An abandoned mutex (its holder ended without releasing it) is this caller's all the same.
  const DWORD waited = WaitForSingleObject(mutex, wait ? INFINITE : 0);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    return std::optional<DataFolderSwapGuard>(
        DataFolderSwapGuard(reinterpret_cast<std::intptr_t>(mutex)));
  }
  const DWORD error = GetLastError();
  CloseHandle(mutex);
  if (waited == WAIT_TIMEOUT) return std::optional<DataFolderSwapGuard>();
  return Error(path_to_utf8(data_dir) + ": " + describe_windows_error(error));
}

DataFolderSwapGuard::~DataFolderSwapGuard() {
  if (handle_ == kNone) return;
  ReleaseMutex(reinterpret_cast<HANDLE>(handle_));
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace ombrevo::platform
