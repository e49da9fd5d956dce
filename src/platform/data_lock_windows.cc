#include <windows.h>
// windows.h first: sddl.h needs its types.
#include <sddl.h>

#include "platform/data_lock.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/utf8.h"

namespace ombrevo::platform {
namespace {

// The lock covers one byte far past any content, so that it never stands in the way of reading.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

// Opens (creating when missing) the lock file, held without FILE_SHARE_DELETE so that nobody can
// delete or rename it while a copy holds it; a link (reparse point) is opened as itself, and only
// a plain file will do.
Result<HANDLE> open_lock_file(const std::filesystem::path& data_dir) {
  if (Status created = platform::create_directories(data_dir); !created) {
    return Error(path_to_utf8(data_dir) + ": " + created.error());
  }
  const std::filesystem::path file = data_dir / DataFolderLock::kFileName;
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return Error(path_to_utf8(file) + ": a folder stands in its place");
    }
    return Error(path_to_utf8(file) + ": " + describe_windows_error(error));
  }
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info) ||
      (info.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    CloseHandle(handle);
    return Error(path_to_utf8(file) + ": a link or a folder stands in its place");
  }
  return handle;
}

Result<bool> lock(HANDLE handle, DWORD flags) {
  OVERLAPPED at{};
  // Every copy must lock this same offset, since locks on different bytes do not conflict.
  at.OffsetHigh = kLockOffsetHigh;
  if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &at)) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return false;
  return Error(describe_windows_error(error));
}

}  // namespace

Result<std::optional<DataFolderLock>> DataFolderLock::try_acquire(
    const std::filesystem::path& data_dir) {
  Result<HANDLE> handle = open_lock_file(data_dir);
  if (!handle) return Error(handle.error());
  Result<bool> locked = lock(*handle, LOCKFILE_FAIL_IMMEDIATELY);
  if (!locked || !*locked) {
    CloseHandle(*handle);
    if (!locked) return Error(locked.error());
    return std::optional<DataFolderLock>();
  }
  return std::optional<DataFolderLock>(DataFolderLock(reinterpret_cast<std::intptr_t>(*handle)));
}

Result<DataFolderLock> DataFolderLock::acquire(const std::filesystem::path& data_dir) {
  Result<HANDLE> handle = open_lock_file(data_dir);
  if (!handle) return Error(handle.error());
  // Without the fail-immediately flag the call waits for the holder, as the handle was not opened
  // for overlapped use.
  Result<bool> locked = lock(*handle, 0);
  if (!locked || !*locked) {
    CloseHandle(*handle);
    return Error(locked ? describe_windows_error(ERROR_LOCK_VIOLATION) : locked.error());
  }
  return DataFolderLock(reinterpret_cast<std::intptr_t>(*handle));
}

DataFolderLock::~DataFolderLock() {
  // No explicit unlock is needed: the system drops the lock once the handle is closed.
  if (handle_ != kNone) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Result<std::filesystem::path> handover_location(const std::filesystem::path& data_dir) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return Error(describe_windows_error(GetLastError()));
  }
  // Receives a TOKEN_USER followed by the SID it points to, hence the alignment and the spare
  // room. A SID takes at most 68 bytes.
  alignas(TOKEN_USER) unsigned char buffer[256];
  DWORD size = 0;
  const bool got = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
  // Read before CloseHandle(), which may change the last error.
  const DWORD error = GetLastError();
  CloseHandle(token);
  if (!got) return Error(describe_windows_error(error));
  wchar_t* sid = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
    return Error(describe_windows_error(GetLastError()));
  }
  std::wstring name = L"\\\\.\\pipe\\";
  // The tag is plain ASCII, so widening it character by character is exact.
  for (char c : data_folder_tag(data_dir)) name += static_cast<wchar_t>(c);
  name += L"-";
  name += sid;
  // The system allocated this string; the name already holds its own copy.
  LocalFree(sid);
  return std::filesystem::path(name);
}

}  // namespace ombrevo::platform
