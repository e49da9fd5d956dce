#include "platform/swap_guard.h"

namespace ombrevo::platform {

Result<DataFolderSwapGuard> DataFolderSwapGuard::acquire(const std::filesystem::path& data_dir) {
  Result<std::optional<DataFolderSwapGuard>> taken = take(data_dir, true);
  if (!taken) return Error(taken.error());
  return std::move(**taken);
}

Result<std::optional<DataFolderSwapGuard>> DataFolderSwapGuard::try_acquire(
    const std::filesystem::path& data_dir) {
  return take(data_dir, false);
}

Result<std::optional<DataFolderLock>> try_acquire_between_swaps(
    const std::filesystem::path& data_dir, const std::function<void()>& on_wait) {
  Result<std::optional<DataFolderSwapGuard>> guard = DataFolderSwapGuard::try_acquire(data_dir);
  if (guard && !guard->has_value()) {
    if (on_wait) on_wait();
    Result<DataFolderSwapGuard> waited = DataFolderSwapGuard::acquire(data_dir);
    if (waited) guard->emplace(std::move(*waited));
  }
  return DataFolderLock::try_acquire(data_dir);
}

}  // namespace ombrevo::platform
