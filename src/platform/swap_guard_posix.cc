#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"
#include "platform/swap_guard.h"
#include "platform/utf8.h"

namespace ombrevo::platform {
namespace {

std::filesystem::path guard_file(const std::filesystem::path& data_dir) {
  std::filesystem::path dir = data_dir.has_filename() ? data_dir : data_dir.parent_path();
  return dir.parent_path() / path_from_utf8("." + path_to_utf8(dir.filename()) + ".swap-lock");
}

}  // namespace

// The file exists only while the guard is held: its holder removes it before letting go, and a
// taker that finds its locked file no longer under the name (removed meanwhile) tries again.
Result<std::optional<DataFolderSwapGuard>> DataFolderSwapGuard::take(
    const std::filesystem::path& data_dir, bool wait) {
  // Without the folder that would hold the data folder, no swap can be under way: the error
  // (no such folder) lets the caller go on unguarded, creating nothing.
  const std::filesystem::path file = guard_file(data_dir);
  for (;;) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) return Error(file.string() + ": " + describe_errno(errno));
    struct stat held;
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::getuid()) {
      // Not this user's file: a lock on it would let another account hold every start off.
      ::close(fd);
      return Error(file.string() + ": not this user's plain file");
    }
    int locked;
    while ((locked = ::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) return std::optional<DataFolderSwapGuard>();
      return Error(file.string() + ": " + describe_errno(error));
    }
    struct stat named;
    if (::fstat(fd, &held) == 0 && ::lstat(file.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      return std::optional<DataFolderSwapGuard>(DataFolderSwapGuard(fd, file));
    }
    ::close(fd);
  }
}

DataFolderSwapGuard::~DataFolderSwapGuard() {
  if (handle_ == kNone) return;
  ::unlink(file_.c_str());
  ::close(static_cast<int>(handle_));
}

}  // namespace ombrevo::platform
