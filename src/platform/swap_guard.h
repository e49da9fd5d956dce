#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include "platform/data_lock.h"
#include "platform/result.h"

// Held while a data folder is claimed by a starting copy or swapped for a restored one, so that
// a copy starting in the instant between a restore setting the old folder aside and putting the
// restored one in its place waits for the swap instead of creating an empty data folder. On
// Linux an exclusive flock() on ".<folder name>.swap-lock" beside the data folder, a file that
// exists only while the guard is held (and only as this user's own); on Windows a mutex of
// this session named by data_folder_tag(). Like the data folder's lock, it goes with the
// process however it ends. On Windows the guard belongs to the thread that took it: it is
// released on that thread, and that thread may take it again without waiting.
namespace ombrevo::platform {

class DataFolderSwapGuard {
 public:
  // Waits until no other holder has the guard of `data_dir`. Creates no folder: without the
  // one that holds `data_dir` (Linux) it fails. Errors name the file and say why.
  static Result<DataFolderSwapGuard> acquire(const std::filesystem::path& data_dir);
  // The same without waiting: an empty optional while another holder has it (on Linux also
  // another guard of this process).
  static Result<std::optional<DataFolderSwapGuard>> try_acquire(
      const std::filesystem::path& data_dir);

  DataFolderSwapGuard(DataFolderSwapGuard&& other) noexcept
      : handle_(other.handle_), file_(std::move(other.file_)) {
    other.handle_ = kNone;
  }
  DataFolderSwapGuard& operator=(DataFolderSwapGuard&&) = delete;
  DataFolderSwapGuard(const DataFolderSwapGuard&) = delete;
  DataFolderSwapGuard& operator=(const DataFolderSwapGuard&) = delete;
  ~DataFolderSwapGuard();  // releases the guard

 private:
  DataFolderSwapGuard(std::intptr_t handle, std::filesystem::path file = {})
      : handle_(handle), file_(std::move(file)) {}
  static Result<std::optional<DataFolderSwapGuard>> take(const std::filesystem::path& data_dir,
                                                         bool wait);
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;  // a descriptor (Linux) or a mutex HANDLE
  std::filesystem::path file_;    // Linux: removed before the lock goes
};

// DataFolderLock::try_acquire(data_dir) with the guard held around it, as a starting copy
// claims its folder; `on_wait` runs before it waits for a swap to end (for tests). Without the
// guard (its file cannot be had) it tries all the same.
Result<std::optional<DataFolderLock>> try_acquire_between_swaps(
    const std::filesystem::path& data_dir, const std::function<void()>& on_wait = {});

}  // namespace ombrevo::platform
