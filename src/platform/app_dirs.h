#pragma once

#include <filesystem>

#include "platform/result.h"

namespace ombrevo::platform {

// Reverse-domain application identifier; names the application's data folders.
inline constexpr const char* kAppIdentifier = "com.ombrevo.desktop";

// The system's roaming application-data folder with the application identifier appended
// (Linux: $XDG_DATA_HOME, default $HOME/.local/share). Creates nothing.
// Fails with "unknown path" when the system names no such folder.
Result<std::filesystem::path> app_data_dir();

// The local application-data folder with the application identifier appended
// (the same folder as app_data_dir() on Linux). Creates nothing.
Result<std::filesystem::path> local_app_data_dir();

// Folder of the running executable, from its canonical path (links resolved).
Result<std::filesystem::path> resource_dir();

}  // namespace ombrevo::platform
