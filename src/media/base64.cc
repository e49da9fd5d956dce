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
    std::uint8_t a = kTable[in[0]], b = kTable[in[1]], c = kTable[in[2]], d = kTable[in[3]];
    if (((a | b | c | d) & 0xC0) != 0) {  // some symbol is kInvalid
      for (std::size_t k = 0; k < 4; ++k) {
        if (kTable[in[k]] == kInvalid) return invalid_symbol(text[4 * g + k], 4 * g + k);
      }
    }
    std::uint32_t bits = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) |
                         (std::uint32_t{c} << 6) | std::uint32_t{d};
    dest[3 * g] = static_cast<unsigned char>(bits >> 16);
    dest[3 * g + 1] = static_cast<unsigned char>(bits >> 8);
    dest[3 * g + 2] = static_cast<unsigned char>(bits);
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
