#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ombrevo::platform {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `bytes` as UTF-8 text, every ill-formed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// `text` (well-formed UTF-8) without the Unicode white space at both ends.
std::string_view trim_unicode_whitespace(std::string_view text);

// The one place where paths meet text. A path made from UTF-8 text (a command argument, a stored
// path), and a path as UTF-8 text (a command result, an error text), characters that cannot be
// converted replaced by U+FFFD. On Linux a path is its bytes; on Windows it is UTF-16.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

#ifdef _WIN32
// UTF-8 to UTF-16 and back, ill-formed input replaced by U+FFFD.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);
#endif

}  // namespace ombrevo::platform
