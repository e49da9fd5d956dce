#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

// Whole-file operations. Every failure is the operating system's description of the error.
namespace ombrevo::platform {

// Whether the file system reports an entry at `path` (links followed). Absence (ENOENT, ENOTDIR)
// is `false`; any other failure to query (e.g. access denied) is an error.
Result<bool> query_exists(const std::filesystem::path& path);

// Whether the file system reports an entry at `path`; any failure to query counts as none.
bool entry_exists(const std::filesystem::path& path);

// The whole content of the file at `path`.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Creates the file or empties it, then writes all of `bytes`.
Status write_whole_file(const std::filesystem::path& path, std::string_view bytes);

// Creates the file or empties it, then writes the pieces that `next_piece` hands out, in order,
// until it hands out an empty one. A failure can leave the file empty or cut short.
Status write_whole_file(const std::filesystem::path& path,
                        const std::function<std::string_view()>& next_piece);

// Replaces the file's content atomically: writes a temporary file in the same folder, flushes it
// to disk and renames it over `path`. On failure the previous content stays and the temporary
// file is removed.
Status replace_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Creates `path` and every missing parent. An existing folder is no failure; an existing entry
// that is not a folder is.
Status create_directories(const std::filesystem::path& path);

// `path` made absolute with links, "." and ".." resolved.
Result<std::filesystem::path> canonical(const std::filesystem::path& path);

// True when `path` is `dir` or lies below it, compared whole component by whole component
// (so "patients2" does not lie within "patients"). Both paths should already be canonical.
bool is_within(const std::filesystem::path& dir, const std::filesystem::path& path);

// Deletes the file (not a folder) at `path`.
Status remove_file(const std::filesystem::path& path);

// Makes `link` a second name of the existing file `target`, or when the file system does not
// allow that and `content` (the file's bytes) is given, a copy of it. Never replaces an existing
// `link`.
Status keep_copy(const std::filesystem::path& target, const std::filesystem::path& link,
                 std::optional<std::string_view> content);

}  // namespace ombrevo::platform
