#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Toolkit-free pieces of the local-file URL mapping: the URL path form, the scope test and
// the media type of a served file.
namespace ombrevo::shell {

// `text` encoded as the web platform's encodeURIComponent encodes it (UTF-8 bytes; every
// byte except A-Z a-z 0-9 - _ . ! ~ * ' ( ) becomes %XX).
std::string encode_uri_component(std::string_view text);

// Decodes every %XX escape; nullopt when an escape is malformed or the result holds a NUL.
std::optional<std::string> percent_decode(std::string_view text);

enum class LocalFileStatus { kFound, kForbidden, kNotFound };

struct LocalFileLookup {
  LocalFileStatus status = LocalFileStatus::kNotFound;
  std::filesystem::path path;  // canonical path of the regular file, when kFound
};

// Resolves a decoded absolute path against the scope folders (each taken with everything
// below it). The path is made canonical first, so "..", links and separators hidden in
// escapes are judged by where they really lead. kForbidden for a relative path or one that
// lies outside every folder; kNotFound for a missing file or one that is no regular file.
// Scope folders that do not exist are skipped. Reads no file content.
LocalFileLookup resolve_local_file(std::string_view decoded_path,
                                   const std::vector<std::filesystem::path>& scope);

// Media type for a served file, by its name's extension and else by its first bytes
// (`leading_bytes`, may be short or empty); "application/octet-stream" when neither tells.
std::string media_type_for(std::string_view file_name, std::string_view leading_bytes);

}  // namespace ombrevo::shell
