#pragma once

#include <filesystem>
#include <functional>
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

// The whole content of the file at `path`.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Creates the file `path` only when no entry of that name exists (atomically, so two writers can
// never both create it), then writes the pieces that `next_piece` hands out, in order, until it
// hands out an empty one. Answers false, having touched nothing, when the name is taken. A failure
// after the file was created removes it again.
Result<bool> write_new_file(const std::filesystem::path& path,
                            const std::function<std::string_view()>& next_piece);

// Replaces the file's content atomically: writes a temporary file ".<name>.XXXXXX" in the same
// folder, flushes it to disk and moves it over `path` (on Windows retried for about a second while
// another process holds `path` open). On failure the previous content stays and the temporary
// file is removed.
Status replace_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Removes the temporary files that an interrupted replace_file_atomically(`path`) left beside
// `path`: exactly the names ".<name>." followed by six letters or digits, nothing else.
void remove_replace_leftovers(const std::filesystem::path& path);

// Creates `path` and every missing parent, each private to the user. An existing folder is no
// failure; an existing entry that is not a folder is.
Status create_directories(const std::filesystem::path& path);

// Takes group and other access away from the existing folder `path` (Linux). On Windows the
// folder keeps the access rules of the user's profile, and nothing is changed.
Status make_directory_private(const std::filesystem::path& path);

// `path` made absolute with links, "." and ".." resolved and every name spelled as the file system
// stores it (on Windows through the opened entry, without a "\\?\" prefix).
Result<std::filesystem::path> canonical(const std::filesystem::path& path);

// True when `path` is `dir` or lies below it, compared whole component by whole component
// (so "patients2" does not lie within "patients"). Both paths should already be canonical. On
// Windows names compare without regard to letter case and a "\\?\" prefix is ignored.
bool is_within(const std::filesystem::path& dir, const std::filesystem::path& path);

// Deletes the file (not a folder) at `path`.
Status remove_file(const std::filesystem::path& path);

// Makes `link` a second name of the existing file `target`, or when the file system does not
// allow that and `content` (the file's bytes) is given, a copy of it. Never replaces an existing
// `link`. The kept file is private to the user.
Status keep_copy(const std::filesystem::path& target, const std::filesystem::path& link,
                 std::optional<std::string_view> content);

// Whether `name` is one of the temporary names replace_file_atomically() gives for a file called
// `file_name`.
bool is_replace_temp_name(std::string_view file_name, std::string_view name);

#ifdef _WIN32
// A Windows path without its verbatim prefix: "\\?\C:\x" -> "C:\x",
// "\\?\UNC\host\share" -> "\\host\share"; any other path as it is.
std::wstring without_verbatim_prefix(std::wstring text);
#endif

}  // namespace ombrevo::platform
