#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/swap_guard.h"

namespace ombrevo::platform {

Result<std::optional<DataFolderSwapGuard>> DataFolderSwapGuard::take(
    const std::filesystem::path& data_dir, bool wait) {
  std::filesystem::path dir = data_dir.has_filename() ? data_dir : data_dir.parent_path();
  const std::filesystem::path parent = dir.parent_path();
  if (Status created = platform::create_directories(parent); !created) {
    return Error(parent.string() + ": " + created.error());
  }
  const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Error(parent.string() + ": " + describe_errno(errno));
  struct stat info;
  if (::fstat(fd, &info) != 0 || info.st_uid != ::getuid()) {
    // A folder shared with other accounts (the data folder's own is private): a lock there
    // would let them hold every start off. Such a copy goes without the guard.
    ::close(fd);
    return std::optional<DataFolderSwapGuard>(DataFolderSwapGuard(kNone));
  }
  while (::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return std::optional<DataFolderSwapGuard>();
    return Error(parent.string() + ": " + describe_errno(error));
  }
  return std::optional<DataFolderSwapGuard>(DataFolderSwapGuard(fd));
}

DataFolderSwapGuard::~DataFolderSwapGuard() {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
}

}  // namespace ombrevo::platform
