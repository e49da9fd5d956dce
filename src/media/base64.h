#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace ombrevo::media {

// Decodes strict canonical base64 (standard alphabet, RFC 4648 section 4): only the alphabet and
// "=" padding, length a multiple of 4, canonical padding, zero unused bits; the empty text is
// zero bytes. The error describes the first fault and where it is.
Result<std::string> decode_base64_strict(std::string_view text);

// Checks `text` as decode_base64_strict() does, with the same errors, without decoding it.
Status check_base64_strict(std::string_view text);

// Decodes a text that check_base64_strict() accepted piece by piece, so that a large payload
// need not be held whole as bytes. The text must outlive the decoder.
class Base64PieceDecoder {
 public:
  explicit Base64PieceDecoder(std::string_view checked_text) : text_(checked_text) {}

  // The next piece of the decoded bytes (at most kPieceBytes), valid until the next call; empty
  // once everything has been handed out.
  std::string_view next();

  static constexpr std::size_t kPieceBytes = 3 << 16;

 private:
  std::string_view text_;  // what is left to decode
  std::string piece_;
};

}  // namespace ombrevo::media
