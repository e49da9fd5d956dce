/*
 * Implements the folder lock with flock() and chooses the handover socket's path. Both ways of
 * acquiring open the lock file and then lock its descriptor; success hands the descriptor to a
 * DataFolderLock, failure closes it on the spot. The lock belongs to the open descriptor, so
 * closing it is what releases the folder.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/data_lock.h"
#include "platform/files.h"
#include "platform/os_error.h"

namespace ombrevo::platform {
namespace {

// Opens (creating when missing) the lock file of `data_dir`.
Result<int> open_lock_file(const std::filesystem::path& data_dir) {
  if (Status created = platform::create_directories(data_dir); !created)
    return Error(created.error());
  const std::filesystem::path file = data_dir / DataFolderLock::kFileName;
  // O_CLOEXEC keeps a program started from here from inheriting the descriptor and holding the
  // lock after this process ends. O_NOFOLLOW refuses a lock file that is a link.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Error(describe_errno(errno));
  return fd;
}

// A folder that only this user can have made entries in.
bool is_private_folder_of_this_user(const std::filesystem::path& dir) {
  struct stat info;
  // lstat() does not follow a final link, so a link to a folder fails the folder test. The mask
  // covers group and other bits: mode 750 leaves 050 and is refused.
  return ::lstat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
         (info.st_mode & 077) == 0;
}

}  // namespace

Result<std::optional<DataFolderLock>> DataFolderLock::try_acquire(
    const std::filesystem::path& data_dir) {
  Result<int> fd = open_lock_file(data_dir);
  if (!fd) return Error(fd.error());
  while (::flock(*fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved at once, because close() may overwrite errno.
    const int error = errno;
    if (error == EINTR) continue;
    ::close(*fd);
    // Another holder is an ordinary answer, not an error.
    if (error == EWOULDBLOCK) return std::optional<DataFolderLock>();
    return Error(describe_errno(error));
  }
  return std::optional<DataFolderLock>(DataFolderLock(*fd));
}

Result<DataFolderLock> DataFolderLock::acquire(const std::filesystem::path& data_dir) {
  Result<int> fd = open_lock_file(data_dir);
  if (!fd) return Error(fd.error());
  while (::flock(*fd, LOCK_EX) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    ::close(*fd);
    return Error(describe_errno(error));
  }
  return DataFolderLock(*fd);
}

DataFolderLock::~DataFolderLock() {
  // A moved-from object holds kNone and must not close the descriptor its new owner uses.
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
}

Result<std::filesystem::path> handover_location(const std::filesystem::path& data_dir) {
  const std::string tag = data_folder_tag(data_dir);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && is_private_folder_of_this_user(runtime)) {
    return std::filesystem::path(runtime) / (tag + ".socket");
  }
  const std::filesystem::path run = data_dir / "run";
  if (Status created = platform::create_directories(run); !created) return Error(created.error());
  (void)make_directory_private(run);
  // The result of tightening the mode was ignored, so this check decides whether the folder can be
  // used.
  if (!is_private_folder_of_this_user(run)) {
    return Error(run.string() + " is not a private folder of this user");
  }
  return run / "handover.socket";
}

}  // namespace ombrevo::platform
