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

// Opens the data folder (creating it when missing) and makes sure that it is this user's own
// and private: group and other access are taken away; a folder of another account is refused,
// naming it.
Result<int> open_own_folder(const std::filesystem::path& data_dir) {
  if (Status created = platform::create_directories(data_dir); !created) {
    return Error(data_dir.string() + ": " + created.error());
  }
  const int fd = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error(data_dir.string() + ": " + describe_errno(errno));
  struct stat info;
  std::string fault;
  if (::fstat(fd, &info) != 0) {
    fault = describe_errno(errno);
  } else if (info.st_uid != ::getuid()) {
    fault = "the folder belongs to another account";
  } else if ((info.st_mode & 077) != 0 && ::fchmod(fd, info.st_mode & 0700) != 0) {
    fault = "the folder cannot be made private: " + describe_errno(errno);
  }
  if (!fault.empty()) {
    ::close(fd);
    return Error(data_dir.string() + ": " + fault);
  }
  return fd;
}

// Opens (creating when missing) the lock file of `data_dir`: never through a link, and only a
// plain file will do.
Result<int> open_lock_file(const std::filesystem::path& data_dir) {
  const std::filesystem::path file = data_dir / DataFolderLock::kFileName;
  const int fd =
      ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP) return Error(file.string() + ": a symbolic link stands in its place");
    if (error == EISDIR) return Error(file.string() + ": a folder stands in its place");
    return Error(file.string() + ": " + describe_errno(error));
  }
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Error(file.string() + ": not a plain file");
  }
  return fd;
}

// Takes an exclusive lock on `fd`, waiting or not. false: another open file description holds it.
Result<bool> lock(int fd, bool wait) {
  while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EWOULDBLOCK) return false;
    return Error(describe_errno(error));
  }
  return true;
}

}  // namespace

// The folder's lock and then the file's: the folder's cannot be undone by deleting or replacing
// the file, and the file's is the one that earlier versions took.
Result<std::optional<DataFolderLock>> DataFolderLock::take(const std::filesystem::path& data_dir,
                                                           bool wait) {
  Result<int> folder = open_own_folder(data_dir);
  if (!folder) return Error(folder.error());
  Result<int> file = Error(std::string());
  Result<bool> locked = lock(*folder, wait);
  if (locked && *locked) {
    file = open_lock_file(data_dir);
    if (!file) locked = Error(file.error());
  }
  if (locked && *locked) {
    locked = lock(*file, wait);
    if (locked && *locked) return std::optional<DataFolderLock>(DataFolderLock(*file, *folder));
    ::close(*file);
  }
  ::close(*folder);
  if (!locked) return Error(locked.error());
  return std::optional<DataFolderLock>();
}

namespace {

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
  return take(data_dir, false);
}

Result<DataFolderLock> DataFolderLock::acquire(const std::filesystem::path& data_dir) {
  Result<std::optional<DataFolderLock>> taken = take(data_dir, true);
  if (!taken) return Error(taken.error());
  if (!taken->has_value()) return Error(describe_errno(EWOULDBLOCK));
  return std::move(**taken);
}

DataFolderLock::~DataFolderLock() {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
  if (folder_handle_ != kNone) ::close(static_cast<int>(folder_handle_));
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
  if (!is_private_folder_of_this_user(run)) {
    return Error(run.string() + ": not a private folder of this user");
  }
  return run / "handover.socket";
}

}  // namespace ombrevo::platform
