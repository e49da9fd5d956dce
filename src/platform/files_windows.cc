#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/random.h"
#include "platform/utf8.h"

// Wide-character calls throughout: a path is UTF-16 here, never the ANSI code page. Handles are
// opened without inheritance (no security attributes) and all data is binary.
namespace ombrevo::platform {
namespace {

// Owns one handle, with INVALID_HANDLE_VALUE as the empty state because that is what CreateFileW()
// returns on failure. It can be neither copied nor moved, so functions return it only as a fresh
// temporary.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Lets replace_file_atomically() put each new attempt into the same variable.
  void reset(HANDLE handle) {
    if (valid()) CloseHandle(handle_);
    handle_ = handle;
  }
  // Closes now so that a failing close is reported.
  bool close() {
    bool closed = CloseHandle(handle_) != 0;
    // Keeps the destructor from closing the handle a second time, also after a failed close.
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

// Call it straight after the failing call, since later Windows calls may overwrite the code. In a
// return statement the message is built before local Handles are destroyed, so their CloseHandle()
// cannot disturb it.
Error last_error() { return Error(describe_windows_error(GetLastError())); }

// These codes mean that nothing can be there: the entry or a parent is missing, or the name itself
// is impossible. Access denied is not among them, because the entry may well exist.
bool is_absence(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH || error == ERROR_BAD_PATHNAME ||
         error == ERROR_DIRECTORY;
}

// Others may read the file while it is open, but not write, rename or delete it. Callers therefore
// close the handle before they delete or move the file.
Handle open_for_writing(const std::filesystem::path& path, DWORD disposition) {
  return Handle(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

Status write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    // WriteFile() takes a 32-bit count, so a larger size would be cut off by the cast. With the
    // limit of 1 GiB, 2.5 GiB goes out in at least three calls.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return last_error();
    bytes.remove_prefix(written);
  }
  return ok();
}

// Six letters or digits from the system's random source, as mkostemp() gives on Linux.
Result<std::wstring> random_suffix() {
  static constexpr wchar_t kSymbols[] =
      L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<std::byte, 6> bytes;
  if (Status filled = fill_random(bytes); !filled) return Error(filled.error());
  std::wstring suffix;
  // A byte of 200 gives 200 % 62 = 14, the letter O. Length and alphabet must match what
  // is_replace_temp_name() accepts, or leftover temporary files would not be recognized.
  for (std::byte b : bytes) suffix += kSymbols[std::to_integer<unsigned>(b) % 62];
  return suffix;
}

// Another process (a virus scanner, an indexer, a reader) holding the file open makes the move
// fail for a moment; these are the errors that can clear by themselves.
bool may_clear(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION;
}

}  // namespace

Result<bool> query_exists(const std::filesystem::path& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  // Saved at once, because both the test and the message need the code of this failed call.
  const DWORD error = GetLastError();
  if (is_absence(error)) return false;
  return Error(describe_windows_error(error));
}

bool entry_exists(const std::filesystem::path& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  // Sharing all three kinds of access lets other processes write, rename or delete the file while
  // it is being read.
  Handle file(CreateFileW(path.c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return last_error();
  std::string content;
  LARGE_INTEGER size;
  std::size_t room = 65536;
  if (GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
    // The extra byte lets the last ReadFile() return 0 without growing the buffer. If the size is
    // unknown or zero, the loop starts with 65536 bytes and doubles as needed.
    room = static_cast<std::size_t>(size.QuadPart) + 1;
  }
  std::size_t filled = 0;
  for (;;) {
    if (content.size() - filled < 1) content.resize(std::max(room, 2 * content.size()));
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(content.size() - filled, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file.get(), content.data() + filled, want, &got, nullptr)) return last_error();
    if (got == 0) break;
    filled += got;
  }
  content.resize(filled);
  return content;
}

Result<bool> write_new_file(const std::filesystem::path& path,
                            const std::function<std::string_view()>& next_piece,
                            const FlushObserver& flushed) {
  Handle file = open_for_writing(path, CREATE_NEW);
  if (!file.valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
    // A folder of that name answers "access denied" rather than "exists".
    if (error == ERROR_ACCESS_DENIED && entry_exists(path)) return false;
    return Error(describe_windows_error(error));
  }
  auto fail = [&](std::string why) {
    file.close();
    DeleteFileW(path.c_str());
    return Error(std::move(why));
  };
  for (std::string_view piece = next_piece(); !piece.empty(); piece = next_piece()) {
    if (Status written = write_all(file.get(), piece); !written) return fail(written.error());
  }
  if (!FlushFileBuffers(file.get())) return fail(describe_windows_error(GetLastError()));
  if (flushed) flushed(path);
  if (!file.close()) {
    std::string why = describe_windows_error(GetLastError());
    DeleteFileW(path.c_str());
    return Error(why);
  }
  return true;
}

Status replace_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                               const FlushObserver& flushed) {
  const std::wstring stem = L"." + path.filename().native() + L".";
  std::filesystem::path temp;
  Handle file(INVALID_HANDLE_VALUE);
  for (int attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
    Result<std::wstring> suffix = random_suffix();
    if (!suffix) return Error(suffix.error());
    temp = path.parent_path() / (stem + *suffix);
    file.reset(CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() && GetLastError() != ERROR_FILE_EXISTS) return last_error();
  }
  if (!file.valid()) return Error(describe_windows_error(ERROR_FILE_EXISTS));

  auto fail = [&](DWORD error) {
    if (file.valid()) file.close();
    DeleteFileW(temp.c_str());
    return Error(describe_windows_error(error));
  };
  if (Status written = write_all(file.get(), bytes); !written) {
    file.close();
    DeleteFileW(temp.c_str());
    return written;
  }
  if (!FlushFileBuffers(file.get())) return fail(GetLastError());
  if (flushed) flushed(temp);
  if (!file.close()) return fail(GetLastError());

  using namespace std::chrono_literals;
  const auto give_up = std::chrono::steady_clock::now() + 1s;
  for (;;) {
    if (MoveFileExW(temp.c_str(), path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return flush_directory(path.parent_path(), flushed);
    }
    const DWORD error = GetLastError();
    if (!may_clear(error) || std::chrono::steady_clock::now() >= give_up) return fail(error);
    std::this_thread::sleep_for(20ms);
  }
}

Status flush_directory(const std::filesystem::path& dir, const FlushObserver& flushed) {
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return Error(describe_windows_error(ERROR_DIRECTORY));
  if (flushed) flushed(dir);
  return ok();
}

Status create_directories(const std::filesystem::path& path) {
  // Each missing folder from the top down; new folders inherit the user's profile ACLs.
  std::filesystem::path partial;
  for (const std::filesystem::path& part : path) {
    partial /= part;
    // "C:\d\a" splits into "C:", "\", "d" and "a". The first two only build up the drive root,
    // which cannot be created, so work starts at "C:\d".
    if (part.empty() || partial == partial.root_path() || partial == partial.root_name()) continue;
    const DWORD attributes = GetFileAttributesW(partial.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    if (attributes != INVALID_FILE_ATTRIBUTES)
      return Error(describe_windows_error(ERROR_DIRECTORY));
    // Another process may create the folder between the check and this call, which is fine. The
    // check after the loop still makes sure that the full path is a folder.
    if (!CreateDirectoryW(partial.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return last_error();
    }
  }
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return Error(describe_windows_error(ERROR_DIRECTORY));
  return ok();
}

Status make_own_folder_private(const std::filesystem::path&) { return ok(); }

Status make_file_private(const std::filesystem::path&, std::initializer_list<std::string_view>) {
  return ok();
}

// Changes nothing, as access here comes from the inherited ACLs and not from mode bits. A missing
// entry is still an error.
Status make_directory_private(const std::filesystem::path& path) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return last_error();
  return ok();
}

namespace {

// The path of the opened entry: links resolved and every name spelled as stored, without a
// "\\?\" prefix.
Result<std::filesystem::path> final_path(HANDLE entry) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD length =
        GetFinalPathNameByHandleW(entry, buffer.data(), static_cast<DWORD>(buffer.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return last_error();
    // On success the length excludes the final null; when the buffer is too small it includes it.
    // A path of 300 characters first returns 301 for the 260 available, then 300 for the enlarged
    // buffer, which is below 301 and ends the loop.
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(length);
  }
  return std::filesystem::path(without_verbatim_prefix(std::move(buffer)));
}

}  // namespace

// FILE_FLAG_BACKUP_SEMANTICS is what allows a folder to be opened as well. Reading attributes is
// enough access to ask for the name.
Result<std::filesystem::path> canonical(const std::filesystem::path& path) {
  // Through the opened entry: links resolved and every name spelled as stored.
  Handle entry(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!entry.valid()) return last_error();
  return final_path(entry.get());
}

ConfinedRemoval remove_file_within(const std::filesystem::path& dir,
                                   const std::filesystem::path& path) {
  using Outcome = ConfinedRemoval::Outcome;
  // A path that Windows would rewrite could name one file to the check and another to the delete.
  if (!windows_path_fault(path_to_utf8(path)).empty()) return {Outcome::kOutside, {}};
  // One handle for the check and the delete.
  Handle entry(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!entry.valid()) {
    const DWORD error = GetLastError();
    if (is_absence(error)) return {Outcome::kMissing, {}};
    return {Outcome::kResolveFailed, describe_windows_error(error)};
  }
  Result<std::filesystem::path> target = final_path(entry.get());
  if (!target) return {Outcome::kResolveFailed, target.error()};
  // Checks the path of the entry actually opened, links resolved, before anything is changed.
  if (!is_within(dir, *target)) return {Outcome::kOutside, {}};
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(entry.get(), &info)) {
    return {Outcome::kRemoveFailed, describe_windows_error(GetLastError())};
  }
  // Folders can be opened with the flags above, and the delete below would remove an empty one, so
  // they are refused here.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    return {Outcome::kRemoveFailed, describe_windows_error(ERROR_ACCESS_DENIED)};
  }
  FILE_DISPOSITION_INFO disposition{};
  // Only marks the file. It disappears when the last handle to it closes, which for this one
  // happens on return.
  disposition.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(entry.get(), FileDispositionInfo, &disposition,
                                  sizeof disposition)) {
    return {Outcome::kRemoveFailed, describe_windows_error(GetLastError())};
  }
  return {Outcome::kRemoved, {}};
}

std::optional<std::filesystem::path> stored_spelling_if_other(const std::filesystem::path& path) {
  Result<std::filesystem::path> stored = platform::canonical(path);
  if (!stored || stored->filename().native() == path.filename().native()) return std::nullopt;
  return stored->filename();
}

Result<EntryKind> entry_kind(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (is_absence(error)) return EntryKind::kMissing;
    return Error(describe_windows_error(error));
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::kLink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::kFolder;
  return EntryKind::kFile;
}

namespace {

Status remove_entries_below(const std::filesystem::path& folder) {
  std::vector<std::pair<std::wstring, DWORD>> entries;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return last_error();
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") entries.emplace_back(name, found.dwFileAttributes);
  } while (FindNextFileW(search, &found));
  const DWORD error = GetLastError();
  FindClose(search);
  if (error != ERROR_NO_MORE_FILES) return Error(describe_windows_error(error));
  for (const auto& [name, attributes] : entries) {
    const std::filesystem::path entry = folder / name;
    const bool is_folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    // A junction or directory link is removed as itself; what it names is never entered.
    if (is_folder && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      if (Status emptied = remove_entries_below(entry); !emptied) return emptied;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      SetFileAttributesW(entry.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
    }
    const BOOL removed = is_folder ? RemoveDirectoryW(entry.c_str()) : DeleteFileW(entry.c_str());
    if (!removed && !is_absence(GetLastError())) return last_error();
  }
  return ok();
}

}  // namespace

Status remove_folder_tree(const std::filesystem::path& folder) {
  Result<EntryKind> kind = entry_kind(folder);
  if (!kind) return Error(kind.error());
  if (*kind != EntryKind::kFolder) return Error(describe_windows_error(ERROR_DIRECTORY));
  if (Status emptied = remove_entries_below(folder); !emptied) return emptied;
  if (!RemoveDirectoryW(folder.c_str())) return last_error();
  return ok();
}

Status remove_file(const std::filesystem::path& path) {
  if (!DeleteFileW(path.c_str())) return last_error();
  return ok();
}

Status keep_copy(const std::filesystem::path& target, const std::filesystem::path& link,
                 std::optional<std::string_view> content) {
  // The new name comes first and the existing file second, the reverse of link() on POSIX.
  if (CreateHardLinkW(link.c_str(), target.c_str(), nullptr)) return ok();
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS || !content) {
    return Error(describe_windows_error(error));
  }
  std::string_view rest = *content;
  bool handed = false;
  // Hands out the content once and then an empty view, which ends the file. Empty content ends it
  // on the first call and leaves an empty file.
  Result<bool> written = write_new_file(link, [&]() -> std::string_view {
    if (handed) return {};
    handed = true;
    return rest;
  });
  if (!written) return Error(written.error());
  // The name was taken after the link attempt, so this gives the same error as a name that was
  // taken before.
  if (!*written) return Error(describe_windows_error(ERROR_FILE_EXISTS));
  return ok();
}

std::wstring without_verbatim_prefix(std::wstring text) {
  // The longer prefix must be tested first, because it also begins with the shorter one. From
  // "\\?\UNC\host\share", substr(7) leaves "\host\share", and the added backslash makes it
  // "\\host\share".
  if (text.starts_with(L"\\\\?\\UNC\\")) return L"\\" + text.substr(7);
  if (text.starts_with(L"\\\\?\\")) return text.substr(4);
  return text;
}

}  // namespace ombrevo::platform
