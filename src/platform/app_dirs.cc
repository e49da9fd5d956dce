#include "platform/app_dirs.h"

#include <cstdlib>

#include "platform/files.h"

#ifdef _WIN32
#include <shlobj.h>
#include <windows.h>
#endif

namespace ombrevo::platform {
namespace {

#ifdef _WIN32
Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &raw);
  if (FAILED(hr) || raw == nullptr) {
    CoTaskMemFree(raw);
    return Error("unknown path");
  }
  std::filesystem::path folder(raw);
  CoTaskMemFree(raw);
  return folder / kAppIdentifier;
}
#endif

}  // namespace

Result<std::filesystem::path> app_data_dir() {
#ifdef _WIN32
  return known_folder(FOLDERID_RoamingAppData);
#else
  // XDG Base Directory: a relative $XDG_DATA_HOME is invalid and ignored.
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && data_home[0] == '/') {
    return std::filesystem::path(data_home) / kAppIdentifier;
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".local" / "share" / kAppIdentifier;
  }
  return Error("unknown path");
#endif
}

Result<std::filesystem::path> local_app_data_dir() {
#ifdef _WIN32
  return known_folder(FOLDERID_LocalAppData);
#else
  return app_data_dir();
#endif
}

Result<std::filesystem::path> resource_dir() {
#ifdef _WIN32
  std::wstring buffer(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A path that does not fit is cut off and reported with the full buffer size, so that length
  // counts as failure.
  if (length == 0 || length >= buffer.size()) return Error("cannot read the executable path");
  buffer.resize(length);
  Result<std::filesystem::path> exe = platform::canonical(std::filesystem::path(buffer));
  if (!exe) return Error(exe.error());
  return exe->parent_path();
#else
  // On Linux this entry is a link to the running program's file.
  Result<std::filesystem::path> exe = canonical("/proc/self/exe");
  if (!exe) return Error(exe.error());
  return exe->parent_path();
#endif
}

}  // namespace ombrevo::platform
