#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace ombrevo::media {

// Decodes strict canonical base64 (standard alphabet, RFC 4648 section 4): only the alphabet and
// "=" padding, length a multiple of 4, canonical padding, zero unused bits; the empty text is
// zero bytes. The error describes the first fault and where it is.
Result<std::string> decode_base64_strict(std::string_view text);

}  // namespace ombrevo::media
