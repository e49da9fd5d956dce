#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

// The one-copy rule's lock: which running copy owns an application-data folder.
//
// The lock is an advisory lock on the file "instance.lock" inside the data folder itself
// (flock() on Linux, LockFileEx() on Windows), so that no runtime folder, environment variable
// or folder planted elsewhere can split it: two copies on one data folder always meet here.
// The system drops the lock when the process ends, however it ends (a killed copy leaves no
// stale lock behind). The file is opened without following links and must be a plain file (a
// folder or a link planted under its name is an error). Deleting it while a copy runs lets no
// second copy in: on Linux the data folder itself is locked as well, on Windows the file is
// held open without FILE_SHARE_DELETE, so it cannot be deleted.
//
// The data folder must be this user's own: on Linux a folder of another account is an error
// (naming the folder), and group and other access are taken away from this user's.
//
// Typical use at start-up:
//   auto lock = DataFolderLock::try_acquire(data_dir);
//   if (lock && *lock)  -> this copy owns the folder: keep *lock for the process's life and
//                          listen for later copies at handover_location(data_dir);
//   if (lock && !*lock) -> another copy owns it: ask it (at handover_location(data_dir)) to show
//                          its window, and never open a window on the same data;
//   if (!lock)          -> the folder or the lock file cannot be had (the error says why).
namespace ombrevo::platform {

class DataFolderLock {
 public:
  // Name of the lock file inside the data folder.
  static constexpr const char* kFileName = "instance.lock";

  // Takes the lock on `data_dir` without waiting, creating the folder (private, with its
  // missing parents) and the lock file when missing. An empty optional: another process holds
  // it (on Windows also another handle of this process; on Linux another open of the file).
  // Errors name the folder or file at fault and say why.
  static Result<std::optional<DataFolderLock>> try_acquire(const std::filesystem::path& data_dir);

  // Takes the lock on `data_dir`, waiting as long as another process holds it.
  static Result<DataFolderLock> acquire(const std::filesystem::path& data_dir);

  DataFolderLock(DataFolderLock&& other) noexcept;
  DataFolderLock& operator=(DataFolderLock&& other) noexcept;
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;
  // Releases the lock. A copy holds it for its whole life; tests release it early.
  ~DataFolderLock();

 private:
  // Linux: the folder's lock, then the file's.
  static Result<std::optional<DataFolderLock>> take(const std::filesystem::path& data_dir,
                                                    bool wait);
  explicit DataFolderLock(std::intptr_t handle, std::intptr_t folder_handle = kNone)
      : handle_(handle), folder_handle_(folder_handle) {}
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;         // the lock file: a descriptor (Linux) or a HANDLE
  std::intptr_t folder_handle_ = kNone;  // the data folder, locked as well (Linux)
};

// What the application says, instead of opening, when the data folder cannot be used: `cause`
// names the folder or file at fault and why (DataFolderLock's and make_own_folder_private()'s
// errors).
inline std::string data_folder_refusal(std::string_view cause) {
  return "Ombrevo Desktop cannot use its data folder: " + std::string(cause);
}

// "ombrevo-<16 hex digits>", the same for every spelling of one folder that differs only in "."
// and ".." steps or a trailing separator (on Windows also letter case), different for different
// folders.
std::string data_folder_tag(const std::filesystem::path& data_dir);

// Where the copy that owns `data_dir` listens for later copies, a place only this user can create:
//   Linux: "$XDG_RUNTIME_DIR/<tag>.socket" when that folder exists, belongs to this user and
//          is private (700); else "<data_dir>/run/handover.socket", the folder "run" created
//          private (and refused unless it is this user's own folder);
//   Windows: the pipe name "\\.\pipe\<tag>-<user SID>"; the owner must create it with
//            FILE_FLAG_FIRST_PIPE_INSTANCE, so that nobody can have taken the name before it.
// Fails with a description when no such place can be had.
Result<std::filesystem::path> handover_location(const std::filesystem::path& data_dir);

}  // namespace ombrevo::platform
