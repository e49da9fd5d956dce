#include "media/base64.h"

#include <array>
#include <cstdint>

namespace ombrevo::media {
namespace {

constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(kInvalid);
  constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<std::uint8_t, 256> kTable = make_table();

// kTable's values already shifted into place for each of a group's four symbols, with kBad set
// for a symbol outside the alphabet, so that a group decodes with four loads and three ORs.
constexpr std::uint32_t kBad = 0x80000000u;
constexpr std::array<std::array<std::uint32_t, 256>, 4> make_shifted() {
  std::array<std::array<std::uint32_t, 256>, 4> shifted{};
  for (int position = 0; position < 4; ++position) {
    for (int c = 0; c < 256; ++c) {
      shifted[position][c] =
          kTable[c] == kInvalid ? kBad : std::uint32_t{kTable[c]} << (18 - 6 * position);
    }
  }
  return shifted;
}
constexpr std::array<std::array<std::uint32_t, 256>, 4> kShifted = make_shifted();

std::string describe_symbol(char c) {
  auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x21 && byte < 0x7F) return std::string("'") + c + "'";
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 0xF];
}

Error invalid_symbol(char c, std::size_t position) {
  return Error("invalid symbol " + describe_symbol(c) + " at position " + std::to_string(position));
}

}  // namespace

Result<std::string> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) {
    return Error("invalid length " + std::to_string(text.size()) + ": not a multiple of 4");
  }
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const std::size_t symbols = text.size() - padding;

  std::string out;
  out.resize(text.size() / 4 * 3 - padding);
  auto* dest = reinterpret_cast<unsigned char*>(out.data());
  const auto* src = reinterpret_cast<const unsigned char*>(text.data());

  const std::size_t whole_groups = symbols / 4;
  for (std::size_t g = 0; g < whole_groups; ++g) {
    const unsigned char* in = src + 4 * g;
    const std::uint32_t bits =
        kShifted[0][in[0]] | kShifted[1][in[1]] | kShifted[2][in[2]] | kShifted[3][in[3]];
    if (bits & kBad) {
      for (std::size_t k = 0; k < 4; ++k) {
        if (kTable[in[k]] == kInvalid) return invalid_symbol(text[4 * g + k], 4 * g + k);
      }
    }
    unsigned char* to = dest + 3 * g;
    to[0] = static_cast<unsigned char>(bits >> 16);
    to[1] = static_cast<unsigned char>(bits >> 8);
    to[2] = static_cast<unsigned char>(bits);
  }

  if (padding == 0) return out;
  // The last group: 2 or 3 symbols, then "==" or "=".
  const std::size_t start = 4 * whole_groups;
  const std::size_t kept = 4 - padding;
  std::uint32_t bits = 0;
  for (std::size_t k = 0; k < kept; ++k) {
    std::uint8_t value = kTable[src[start + k]];
    if (value == kInvalid) {
      if (text[start + k] == '=')
        return Error("invalid padding at position " + std::to_string(start + k));
      return invalid_symbol(text[start + k], start + k);
    }
    bits = (bits << 6) | value;
  }
  const unsigned unused_bits = kept == 2 ? 4 : 2;
  if ((bits & ((1u << unused_bits) - 1)) != 0) {
    return Error("non-zero unused bits in the symbol at position " +
                 std::to_string(start + kept - 1));
  }
  bits >>= unused_bits;
  unsigned char* tail = dest + 3 * whole_groups;
  if (kept == 2) {
    tail[0] = static_cast<unsigned char>(bits);
  } else {
    tail[0] = static_cast<unsigned char>(bits >> 8);
    tail[1] = static_cast<unsigned char>(bits);
  }
  return out;
}

}  // namespace ombrevo::media
