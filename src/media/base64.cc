/*
 * Checks and decodes strict base64 in two separate passes. The check finds the first fault and its
 * position; the decoding then relies on that check and looks for no faults itself, which lets it
 * work from tables of pre-shifted values. Whole texts go through both passes in one call, while
 * the piece decoder starts from text its caller has already checked. Both share the same group
 * decoder, and padding is dealt with apart from the whole groups.
 */
#include "media/base64.h"

#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ombrevo::media {
namespace {

constexpr std::uint8_t kInvalid = 0xFF;

// Maps each byte to its 6-bit value. Values end at 63, so kInvalid cannot be mistaken for one.
constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<std::uint8_t, 256> kTable = make_table();

// kTable's values already shifted into place for each of a group's four symbols, so that a group
// of checked text decodes with four loads and three ORs.
constexpr std::array<std::array<std::uint32_t, 256>, 4> make_shifted() {
  std::array<std::array<std::uint32_t, 256>, 4> shifted{};
  for (int position = 0; position < 4; ++position) {
    for (int c = 0; c < 256; ++c) {
      // The first symbol lands in bits 18 to 23 and the fourth in bits 0 to 5: 'B' (1) in second
      // place gives 1 << 12 = 4096. A byte outside the alphabet becomes 0, just like 'A', so
      // unchecked text would decode to wrong bytes without an error.
      shifted[position][c] =
          kTable[c] == kInvalid ? 0 : std::uint32_t{kTable[c]} << (18 - 6 * position);
    }
  }
  return shifted;
}
constexpr std::array<std::array<std::uint32_t, 256>, 4> kShifted = make_shifted();

// Visible ASCII is quoted and other bytes are given in hex, so a line break or half of a UTF-8
// character does not get into the error text.
std::string describe_symbol(char c) {
  auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x21 && byte < 0x7F) return std::string("'") + c + "'";
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 0xF];
}

Error invalid_symbol(char c, std::size_t position) {
  return Error("invalid symbol " + describe_symbol(c) + " at position " + std::to_string(position));
}

// Index of the first byte of `text` outside the alphabet, or text.size().
std::size_t first_invalid_symbol(std::string_view text) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // All of the alphabet lies below 0x80, so signed comparisons serve: bytes from 0x80 up are
  // negative and fall outside every range.
  const auto in_range = [](__m128i v, char low, char high) {
    // SSE2 comparisons are strict, so the bounds are moved out by one. '/' comes directly before
    // '0', which lets one range, '/' to '9', cover both.
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(low - 1))),
                         _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(high + 1))));
  };
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i valid =
        _mm_or_si128(_mm_or_si128(in_range(v, 'A', 'Z'), in_range(v, 'a', 'z')),
                     _mm_or_si128(in_range(v, '/', '9'), _mm_cmpeq_epi8(v, _mm_set1_epi8('+'))));
    // Leaves `i` at the start of the faulty block; the loop below finds the exact byte.
    if (_mm_movemask_epi8(valid) != 0xFFFF) break;
  }
#endif
  // Also takes the last bytes that do not fill a block of 16, and the whole text where there is no
  // SSE2.
  for (; i < text.size(); ++i) {
    if (kTable[static_cast<unsigned char>(text[i])] == kInvalid) return i;
  }
  return i;
}

// Decodes `groups` whole groups of checked symbols.
void decode_groups(const unsigned char* in, std::size_t groups, unsigned char* out) {
  for (std::size_t g = 0; g < groups; ++g, in += 4, out += 3) {
    // "Zm9v" has the values 25, 38, 61 and 47, which join to 0x666F6F, the bytes of "foo".
    const std::uint32_t bits =
        kShifted[0][in[0]] | kShifted[1][in[1]] | kShifted[2][in[2]] | kShifted[3][in[3]];
    out[0] = static_cast<unsigned char>(bits >> 16);
    out[1] = static_cast<unsigned char>(bits >> 8);
    out[2] = static_cast<unsigned char>(bits);
  }
}

// Decodes checked text whose length is a multiple of 4; returns the number of bytes written.
std::size_t decode_checked(std::string_view text, unsigned char* out) {
  std::size_t padding = 0;
  // A text that is not empty has at least 4 symbols here, so the second to last exists.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  // The division rounds down and so leaves out a padded group: 8 symbols with one "=" give 7 / 4 =
  // 1.
  const std::size_t whole_groups = (text.size() - padding) / 4;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  decode_groups(in, whole_groups, out);
  if (padding == 0) return 3 * whole_groups;
  const unsigned char* last = in + 4 * whole_groups;
  unsigned char* tail = out + 3 * whole_groups;
  const std::uint32_t bits =
      kShifted[0][last[0]] | kShifted[1][last[1]] | (padding == 1 ? kShifted[2][last[2]] : 0);
  tail[0] = static_cast<unsigned char>(bits >> 16);
  if (padding == 1) tail[1] = static_cast<unsigned char>(bits >> 8);
  // "Zm9vYg==" has one whole group and two padding signs: 3 + 3 - 2 = 4 bytes.
  return 3 * whole_groups + 3 - padding;
}

}  // namespace

Status check_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) {
    return Error("invalid length " + std::to_string(text.size()) + ": not a multiple of 4");
  }
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t whole_groups = (text.size() - padding) / 4;

  const std::size_t body = 4 * whole_groups;
  // The body may hold no "=", so padding in the middle is an invalid symbol: "Zg==Zg==" fails at
  // position 2.
  if (std::size_t bad = first_invalid_symbol(text.substr(0, body)); bad < body) {
    return invalid_symbol(text[bad], bad);
  }
  if (padding == 0) return ok();

  // The last group: 2 or 3 symbols, then "==" or "=".
  const std::size_t kept = 4 - padding;
  std::uint32_t bits = 0;
  for (std::size_t k = body; k < body + kept; ++k) {
    std::uint8_t value = kTable[static_cast<unsigned char>(text[k])];
    if (value == kInvalid) {
      // At most two signs were counted as padding, so a third one turns up here: "Z===" fails at
      // position 1.
      if (text[k] == '=') return Error("invalid padding at position " + std::to_string(k));
      return invalid_symbol(text[k], k);
    }
    bits = (bits << 6) | value;
  }
  // Two symbols carry 12 bits for one byte and leave 4 over; three carry 18 for two bytes and
  // leave 2. In "Zh==" the 'h' is 33, whose low four bits are 0001, so it is refused.
  const unsigned unused_bits = kept == 2 ? 4 : 2;
  if ((bits & ((1u << unused_bits) - 1)) != 0) {
    return Error("non-zero unused bits in the symbol at position " +
                 std::to_string(body + kept - 1));
  }
  return ok();
}

Result<std::string> decode_base64_strict(std::string_view text) {
  if (Status checked = check_base64_strict(text); !checked) return Error(checked.error());
  std::string out;
  // Room for the text without padding, cut afterwards to what was written: "Zg==" gets 3 bytes and
  // keeps 1.
  out.resize(text.size() / 4 * 3);
  out.resize(decode_checked(text, reinterpret_cast<unsigned char*>(out.data())));
  return out;
}

std::string_view Base64PieceDecoder::next() {
  if (text_.empty()) return {};
  // Pieces end on group boundaries; only the last one can hold the padding.
  const std::size_t symbols = std::min(text_.size(), kPieceBytes / 3 * 4);
  // Sized on the first call and then reused, as no later piece is longer than the first. A full
  // piece takes 262144 symbols and gives 196608 bytes.
  if (piece_.size() < kPieceBytes) piece_.resize(std::min(kPieceBytes, symbols / 4 * 3));
  const std::size_t bytes =
      decode_checked(text_.substr(0, symbols), reinterpret_cast<unsigned char*>(piece_.data()));
  text_.remove_prefix(symbols);
  return std::string_view(piece_.data(), bytes);
}

}  // namespace ombrevo::media
