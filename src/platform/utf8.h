#pragma once

#include <string>
#include <string_view>

namespace ombrevo::platform {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// `bytes` as UTF-8 text, every ill-formed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// `text` (well-formed UTF-8) without the Unicode white space at both ends.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace ombrevo::platform
