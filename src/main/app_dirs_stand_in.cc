// Stand-in for the platform folders until the core library provides them.
#include <cstdlib>

#include "platform/app_dirs.h"

namespace ombrevo::platform {

// XDG_DATA_HOME goes before HOME, and an empty variable counts as unset. The folder is named here,
// not created.
Result<std::filesystem::path> app_data_dir() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg) return std::filesystem::path(xdg) / kAppIdentifier;
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".local" / "share" / kAppIdentifier;
  return Error("unknown path");
}

Result<std::filesystem::path> local_app_data_dir() { return app_data_dir(); }

Result<std::filesystem::path> resource_dir() {
  std::error_code ec;
  // On Linux this link leads to the running program; canonical() follows it, and with `ec` a
  // failure is returned instead of thrown.
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) return Error(ec.message());
  return exe.parent_path();
}

}  // namespace ombrevo::platform
