// Decodes arbitrary text. Accepted text must be exactly the canonical encoding of what it decodes
// to, and the canonical encoding of any bytes must be accepted. The check alone must agree with
// the decoder, error text included, and decoding in pieces must give the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "media/base64.h"

namespace {

std::string encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t bits = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) |
                    uint32_t(uint8_t(bytes[i + 2]));
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(bits >> shift) & 63];
  }
  if (bytes.size() - i == 1) {
    uint32_t bits = uint32_t(uint8_t(bytes[i])) << 16;
    out += kAlphabet[(bits >> 18) & 63];
    out += kAlphabet[(bits >> 12) & 63];
    out += "==";
  } else if (bytes.size() - i == 2) {
    uint32_t bits = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8);
    out += kAlphabet[(bits >> 18) & 63];
    out += kAlphabet[(bits >> 12) & 63];
    out += kAlphabet[(bits >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = ombrevo::media::decode_base64_strict(text);
  if (decoded && encode(*decoded) != text) std::abort();
  auto checked = ombrevo::media::check_base64_strict(text);
  if (checked.has_value() != decoded.has_value()) std::abort();
  if (!checked && checked.error() != decoded.error()) std::abort();
  if (decoded) {
    ombrevo::media::Base64PieceDecoder pieces(text);
    std::string joined;
    for (std::string_view piece = pieces.next(); !piece.empty(); piece = pieces.next()) {
      joined += piece;
    }
    if (joined != *decoded) std::abort();
  }

  std::string encoded = encode(text);
  auto round_trip = ombrevo::media::decode_base64_strict(encoded);
  if (!round_trip || *round_trip != text) std::abort();
  return 0;
}
