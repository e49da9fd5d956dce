#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/os_error.h"

namespace ombrevo::platform {
namespace {

constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kPrivateFolder = 0700;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now so that a failing close (a late write error) is reported.
  int close() {
    int result = ::close(fd_);
    // Marks the descriptor as gone even when close() failed. The destructor would otherwise close
    // the same number again, which by then may belong to a file opened elsewhere in the process.
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write() may take only part of the data. With 10 bytes and a result of 4, the next pass
    // starts at the fifth byte with 6 left. EINTR means that nothing was taken, so the same bytes
    // are tried again.
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Error(describe_errno(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return ok();
}

}  // namespace

Result<bool> query_exists(const std::filesystem::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) == 0) return true;
  // ENOTDIR means that a parent in the path is a plain file, so nothing can exist below it. Other
  // failures, such as a folder that may not be searched, leave the answer unknown and are errors.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return Error(describe_errno(errno));
}

// Folds every stat() failure into false, unlike query_exists(). stat() follows links, so a link to
// a missing target counts as absent.
bool entry_exists(const std::filesystem::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Error(describe_errno(errno));
  std::string content;
  struct stat info;
  // Read straight into the string; one more byte of room tells the end without another pass.
  std::size_t room = 65536;
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) {
    room = static_cast<std::size_t>(info.st_size) + 1;
  }
  std::size_t size = 0;
  for (;;) {
    // For a 10-byte file the buffer starts at 11: the first read fills 10, the second has one byte
    // of room and gets 0, which ends the loop. A file that grew meanwhile fills the buffer, which
    // then doubles to 22. The size from fstat() is therefore only a hint.
    if (content.size() - size < 1) content.resize(std::max(room, 2 * content.size()));
    ssize_t got = ::read(fd.get(), content.data() + size, content.size() - size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error(describe_errno(errno));
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  content.resize(size);
  return content;
}

Result<bool> write_new_file(const std::filesystem::path& path,
                            const std::function<std::string_view()>& next_piece,
                            const FlushObserver& flushed) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFile));
  if (fd.get() < 0) {
    if (errno == EEXIST) return false;
    return Error(describe_errno(errno));
  }
  auto fail = [&](int error_number) {
    ::unlink(path.c_str());
    return Error(describe_errno(error_number));
  };
  for (std::string_view piece = next_piece(); !piece.empty(); piece = next_piece()) {
    if (Status written = write_all(fd.get(), piece); !written) {
      ::unlink(path.c_str());
      return Error(written.error());
    }
  }
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (flushed) flushed(path);
  if (fd.close() != 0) return fail(errno);
  return true;
}

Status replace_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                               const FlushObserver& flushed) {
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  // mkostemp() creates the file with mode 600.
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return Error(describe_errno(errno));
  auto fail = [&](int error_number) {
    ::unlink(temp.c_str());
    return Error(describe_errno(error_number));
  };
  if (Status written = write_all(fd.get(), bytes); !written) {
    ::unlink(temp.c_str());
    return written;
  }
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (flushed) flushed(temp);
  if (fd.close() != 0) return fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
  // Make the rename itself durable.
  return flush_directory(path.parent_path(), flushed);
}

Status flush_directory(const std::filesystem::path& dir, const FlushObserver& flushed) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return Error(describe_errno(errno));
  if (::fsync(fd.get()) != 0) return Error(describe_errno(errno));
  if (flushed) flushed(dir);
  return ok();
}

Status create_directories(const std::filesystem::path& path) {
  // Each missing folder from the top down, made private; the umask can only take bits away.
  std::filesystem::path partial;
  for (const std::filesystem::path& part : path) {
    partial /= part;
    if (part.empty() || part == "/") continue;
    if (::mkdir(partial.c_str(), kPrivateFolder) == 0 || errno == EEXIST) continue;
    return Error(describe_errno(errno));
  }
  // mkdir() reports any existing entry as EEXIST; only a folder will do.
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return Error(describe_errno(errno));
  if (!S_ISDIR(info.st_mode)) return Error(describe_errno(ENOTDIR));
  return ok();
}

Status make_own_folder_private(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return Error(path.string() + ": " + describe_errno(errno));
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return Error(path.string() + ": " + describe_errno(errno));
  if (info.st_uid != ::getuid()) {
    return Error(path.string() + ": the folder belongs to another account");
  }
  if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), info.st_mode & 0700) != 0) {
    return Error(path.string() + ": the folder cannot be made private: " + describe_errno(errno));
  }
  return ok();
}

Status make_file_private(const std::filesystem::path& path,
                         std::initializer_list<std::string_view> companion_suffixes) {
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kPrivateFile));
  if (fd.get() < 0) return Error(describe_errno(errno));
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return Error(describe_errno(errno));
  if ((info.st_mode & 0777) != kPrivateFile && ::fchmod(fd.get(), kPrivateFile) != 0) {
    return Error(describe_errno(errno));
  }
  if (fd.close() != 0) return Error(describe_errno(errno));
  for (std::string_view suffix : companion_suffixes) {
    std::filesystem::path companion = path;
    companion += suffix;
    if (::lstat(companion.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        (info.st_mode & 0777) != kPrivateFile && ::chmod(companion.c_str(), kPrivateFile) != 0) {
      return Error(describe_errno(errno));
    }
  }
  return ok();
}

Status make_directory_private(const std::filesystem::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return Error(describe_errno(errno));
  // Mode 0755 has 055 in common with 077, so it becomes 0700. The owner's own bits are kept as
  // they are, and a folder that is already closed to others is not touched.
  if ((info.st_mode & 077) == 0) return ok();
  if (::chmod(path.c_str(), info.st_mode & 0700) != 0) return Error(describe_errno(errno));
  return ok();
}

Result<std::filesystem::path> canonical(const std::filesystem::path& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return Error(describe_errno(errno));
  return std::filesystem::path(resolved);
}

std::optional<std::filesystem::path> stored_spelling_if_other(const std::filesystem::path&) {
  return std::nullopt;
}

Result<EntryKind> entry_kind(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return EntryKind::kMissing;
    return Error(describe_errno(errno));
  }
  if (S_ISLNK(info.st_mode)) return EntryKind::kLink;
  if (S_ISDIR(info.st_mode)) return EntryKind::kFolder;
  if (S_ISREG(info.st_mode)) return EntryKind::kFile;
  return EntryKind::kOther;
}

namespace {

// Empties the open folder `dir`; every entry is judged by what it is itself (no link followed),
// and folders are opened below `dir` with O_NOFOLLOW, so a name swapped for a link meanwhile is
// never entered.
Status remove_entries_below(int dir) {
  std::vector<std::string> names;
  {
    DIR* listing = ::fdopendir(::dup(dir));
    if (listing == nullptr) return Error(describe_errno(errno));
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
      std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    const int error = errno;
    ::closedir(listing);
    if (error != 0) return Error(describe_errno(error));
  }
  for (const std::string& name : names) {
    struct stat info {};
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return Error(describe_errno(errno));
    }
    if (S_ISDIR(info.st_mode)) {
      Fd child(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (child.get() < 0) return Error(describe_errno(errno));
      if (Status emptied = remove_entries_below(child.get()); !emptied) return emptied;
      if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0) return Error(describe_errno(errno));
    } else if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
      return Error(describe_errno(errno));
    }
  }
  return ok();
}

}  // namespace

Status remove_folder_tree(const std::filesystem::path& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) return Error(describe_errno(errno));
  if (Status emptied = remove_entries_below(dir.get()); !emptied) return emptied;
  if (::rmdir(folder.c_str()) != 0) return Error(describe_errno(errno));
  return flush_directory(folder.parent_path());
}

Status remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return Error(describe_errno(errno));
  return ok();
}

ConfinedRemoval remove_file_within(const std::filesystem::path& dir,
                                   const std::filesystem::path& path) {
  using Outcome = ConfinedRemoval::Outcome;
  if (!entry_exists(path)) return {Outcome::kMissing, {}};
  Result<std::filesystem::path> target = platform::canonical(path);
  if (!target) return {Outcome::kResolveFailed, target.error()};
  if (!is_within(dir, *target)) return {Outcome::kOutside, {}};
  // Removes the resolved file: if `path` is a link, its target goes and the link stays.
  if (::unlink(target->c_str()) != 0) return {Outcome::kRemoveFailed, describe_errno(errno)};
  return {Outcome::kRemoved, {}};
}

Status keep_copy(const std::filesystem::path& target, const std::filesystem::path& link,
                 std::optional<std::string_view> content) {
  if (::link(target.c_str(), link.c_str()) == 0) {
    // One file under two names: a file an earlier version left readable becomes private.
    ::chmod(link.c_str(), kPrivateFile);
    return ok();
  }
  // A taken name is an error even when `content` is given. For other failures, such as a file
  // system without hard links, the content is written as a separate file.
  if (errno == EEXIST || !content) return Error(describe_errno(errno));
  Fd fd(::open(link.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPrivateFile));
  if (fd.get() < 0) return Error(describe_errno(errno));
  if (Status written = write_all(fd.get(), *content); !written) return written;
  if (fd.close() != 0) return Error(describe_errno(errno));
  return ok();
}

}  // namespace ombrevo::platform
