#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

// Whole-file operations. Every failure is the operating system's description of the error.
//
// Everything created here is private to the user: on Linux folders 700 and files 600 whatever the
// umask; on Windows new entries inherit the access rules of the folder they are made in (the
// user's profile). Handles are never inherited by child processes and files are always binary.
namespace ombrevo::platform {

// Whether the file system reports an entry at `path` (links followed). Absence is `false`; any
// other failure to query (e.g. access denied, a link loop) is an error.
Result<bool> query_exists(const std::filesystem::path& path);

// Whether the file system reports an entry at `path`; any failure to query counts as none.
bool entry_exists(const std::filesystem::path& path);

// Told the path of each successful flush to disk (a file's content or a folder's entries), in
// order, by the functions below that take one; an empty one is told nothing.
using FlushObserver = std::function<void(const std::filesystem::path&)>;

// The whole content of the file at `path`.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Creates the file `path` only when no entry of that name exists (atomically, so two writers can
// never both create it), then writes the pieces that `next_piece` hands out, in order, until it
// hands out an empty one, and flushes the content to disk. Answers false, having touched nothing,
// when the name is taken. A failure after the file was created (a failed flush included) removes
// it again. The new name itself is durable only once its folder is flushed (flush_directory()).
Result<bool> write_new_file(const std::filesystem::path& path,
                            const std::function<std::string_view()>& next_piece,
                            const FlushObserver& flushed = {});

// Replaces the file's content atomically: writes a temporary file ".<name>.XXXXXX" in the same
// folder, flushes it to disk, moves it over `path` (on Windows retried for about a second while
// another process holds `path` open) and flushes the folder. On failure the previous content stays
// and the temporary file is removed, except when only the last flush of the folder fails: then
// the new content is in place, but the command is still told that it may not survive a power cut.
Status replace_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                               const FlushObserver& flushed = {});

// Removes the temporary files that an interrupted replace_file_atomically(`path`) left beside
// `path`: exactly the names ".<name>." followed by six letters or digits, nothing else.
void remove_replace_leftovers(const std::filesystem::path& path);

// Creates `path` and every missing parent, each private to the user. An existing folder is no
// failure; an existing entry that is not a folder is.
Status create_directories(const std::filesystem::path& path);

// The existing folder `path` must be this user's own (Linux): a folder of another account fails
// with "<path>: the folder belongs to another account", and group and other access are taken
// away from this user's. On Windows the folder keeps the access rules of the user's profile.
Status make_own_folder_private(const std::filesystem::path& path);

// Makes the file `path` private to the user, creating it empty when it is missing, then each
// existing regular file named `path` followed by one of `companion_suffixes` (never following a
// link, never creating one). On Linux a file left wider than 600 is narrowed to 600 through the
// opened file, whatever the umask. On Windows files keep the access rules of the folder they are
// made in, and nothing is done.
Status make_file_private(const std::filesystem::path& path,
                         std::initializer_list<std::string_view> companion_suffixes = {});

// Takes group and other access away from the existing folder `path` (Linux). On Windows the
// folder keeps the access rules of the user's profile, and nothing is changed.
Status make_directory_private(const std::filesystem::path& path);

// Why a path of `utf8_bytes` (UTF-8) cannot name a file on this system, or empty when its
// length can: Linux takes at most 4095 bytes (PATH_MAX with its terminator), Windows at most
// 32,767 UTF-16 units (its long-path form).
std::string path_length_fault(std::string_view utf8_path);

// `path` made absolute with links, "." and ".." resolved and every name spelled as the file system
// stores it (on Windows through the opened entry, without a "\\?\" prefix).
Result<std::filesystem::path> canonical(const std::filesystem::path& path);

// Where names do not tell letter cases apart (Windows): the last component of the existing
// entry `path` as the file system stores it, when it is spelled otherwise than in `path` (a
// folder made as "p-1" and asked for as "P-1"). Otherwise, and always on Linux, nullopt.
std::optional<std::filesystem::path> stored_spelling_if_other(const std::filesystem::path& path);

// True when `path` is `dir` or lies below it, compared whole component by whole component
// (so "patients2" does not lie within "patients"). Both paths should already be canonical. On
// Windows names compare without regard to letter case and a "\\?\" prefix is ignored.
bool is_within(const std::filesystem::path& dir, const std::filesystem::path& path);

// Deletes the file (not a folder) at `path`.
Status remove_file(const std::filesystem::path& path);

// What stands at a path, its last component not followed.
enum class EntryKind { kMissing, kFile, kFolder, kLink, kOther };

// The kind of the entry at `path` without following a link (on Windows any reparse point, a
// junction included, is a link). A failure to query other than absence is an error.
Result<EntryKind> entry_kind(const std::filesystem::path& path);

// Deletes the folder `folder` and everything below it, never following a link: a symbolic link
// or junction inside is removed as a link, and nothing it names is touched. `folder` itself must
// be a folder, not a link. The first failure ends it; what was removed stays removed.
Status remove_folder_tree(const std::filesystem::path& folder);

// What remove_file_within() did.
struct ConfinedRemoval {
  enum class Outcome {
    kRemoved,
    kMissing,        // no entry at that path: nothing done
    kOutside,        // refused: the file lies outside the folder, or the path is one Windows
                     // would rewrite (see windows_path_fault())
    kResolveFailed,  // the path could not be resolved; `error` says why
    kRemoveFailed,   // the file lies within but could not be removed (e.g. a folder); `error`
  };
  Outcome outcome = Outcome::kMissing;
  std::string error;
};

// Deletes the file at `path` (links followed: the file removed is the one the path leads to)
// when its canonical path lies within `dir` (already canonical). The file checked is exactly the
// file removed: on Windows the path is opened once, the handle's final path is checked and the
// delete goes through that handle; on Linux the canonical path is checked and removed.
ConfinedRemoval remove_file_within(const std::filesystem::path& dir,
                                   const std::filesystem::path& path);

// Why Windows would not take the UTF-8 path `path` as written, or empty when it would: the
// extended ("\\?\"), device ("\\.\"), object-manager ("\??\") and UNC ("\\server") forms,
// a stream (a colon other than a drive letter's), and a component that Windows rewrites (one that
// ends in a dot or a blank, such as "x." or "...", other than "." and ".."). Pure: the same answer
// on every system.
std::string windows_path_fault(std::string_view path);

// Makes `link` a second name of the existing file `target`, or when the file system does not
// allow that and `content` (the file's bytes) is given, a copy of it. Never replaces an existing
// `link`. The kept file is private to the user.
Status keep_copy(const std::filesystem::path& target, const std::filesystem::path& link,
                 std::optional<std::string_view> content);

// Flushes the entries of the folder `dir` (names created, moved or removed in it) to disk
// (Linux: fsync of the folder). On Windows, where NTFS journals folder entries and a folder cannot
// be flushed through the ordinary calls, it only checks that the folder exists.
Status flush_directory(const std::filesystem::path& dir, const FlushObserver& flushed = {});

// Whether `name` is one of the temporary names replace_file_atomically() gives for a file called
// `file_name`.
bool is_replace_temp_name(std::string_view file_name, std::string_view name);

#ifdef _WIN32
// A Windows path without its verbatim prefix: "\\?\C:\x" -> "C:\x",
// "\\?\UNC\host\share" -> "\\host\share"; any other path as it is.
std::wstring without_verbatim_prefix(std::wstring text);
#endif

}  // namespace ombrevo::platform
