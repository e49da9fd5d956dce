#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/app_dirs.h"
#include "platform/files.h"
#include "platform/result.h"

namespace ombrevo::platform {

// What the host takes from its surroundings besides the file system itself: where its data
// lives, the time, and who hears of each flush to disk. The application makes one from the system
// (system_env()) and hands it down; a test makes one around a scratch folder and a clock of its
// own, so that nothing it runs can reach the user's data.
struct Env {
  // The application-data directory; nullopt when the system names no folder for it.
  std::optional<std::filesystem::path> app_data_dir;
  // The time; the system clock when empty.
  std::function<std::chrono::system_clock::time_point()> clock;
  // Told of each successful flush of the data (a file's content or a folder's entries).
  FlushObserver flushed;

  std::chrono::system_clock::time_point now() const {
    return clock ? clock() : std::chrono::system_clock::now();
  }
  // The application-data directory, or "unknown path". Creates nothing.
  Result<std::filesystem::path> data_dir() const {
    if (!app_data_dir) return Error("unknown path");
    return *app_data_dir;
  }
};

// The system's application-data folder (app_data_dir(), as it is now) and clock; no observer.
inline Env system_env() {
  Env env;
  if (Result<std::filesystem::path> dir = app_data_dir()) env.app_data_dir = std::move(*dir);
  return env;
}

}  // namespace ombrevo::platform
