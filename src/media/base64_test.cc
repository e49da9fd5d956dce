/*
 * Compares the three ways through the decoder: whole, check alone, and piece by piece. Accepted
 * texts must give the same bytes whole and in pieces, and refused ones the same error from the
 * decoding and from the check. A small encoder written here supplies a text long enough to need
 * several pieces.
 */
#include "media/base64.h"

#include <gtest/gtest.h>

namespace ombrevo::media {
namespace {

// The text must have passed the check or be known to be valid. An empty piece ends the loop, so a
// decoder that returned one too early would show up as missing bytes.
std::string decode_in_pieces(std::string_view text) {
  Base64PieceDecoder decoder(text);
  std::string out;
  for (std::string_view piece = decoder.next(); !piece.empty(); piece = decoder.next()) {
    EXPECT_LE(piece.size(), Base64PieceDecoder::kPieceBytes);
    out += piece;
  }
  return out;
}

// Plain encoder with padding, used to build the large input; it shares no code with the decoder
// under test.
std::string encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t bits = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16 |
                               std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8 |
                               std::uint32_t{static_cast<unsigned char>(bytes[i + 2])};
    // Takes the 24 bits from the top, six at a time, with shifts of 18, 12, 6 and 0.
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(bits >> shift) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t bits = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
    if (rest == 2) bits |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
    out += kAlphabet[bits >> 18];
    out += kAlphabet[(bits >> 12) & 63];
    // One leftover byte gives two symbols and "==", two give three symbols and "=". The missing
    // low bits stay zero, as the strict check demands.
    out += rest == 2 ? kAlphabet[(bits >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

TEST(DecodeBase64Strict, AcceptsCanonicalText) {
  struct Case {
    std::string_view text;
    std::string_view bytes;
  };
  // The text of zero bytes needs its length stated, because a bare literal would end at the first
  // zero.
  const Case cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmFy", "foobar"},
      {"+/+/", "\xFB\xFF\xBF"},
      {"AAAA", std::string_view("\0\0\0", 3)},
  };
  for (const Case& c : cases) {
    Result<std::string> bytes = decode_base64_strict(c.text);
    ASSERT_TRUE(bytes.has_value()) << c.text << ": " << bytes.error();
    EXPECT_EQ(*bytes, c.bytes) << c.text;
    EXPECT_TRUE(check_base64_strict(c.text).has_value()) << c.text;
    EXPECT_EQ(decode_in_pieces(c.text), c.bytes) << c.text;
  }
}

TEST(DecodeBase64Strict, LargeTextDecodesAlikeWholeAndInPieces) {
  // Three and a bit pieces, ending in a padded group, with every symbol of the alphabet.
  std::string bytes;
  // 3 * 196608 + 4 = 589828 bytes, one more than a multiple of 3, so the text ends in "==" and
  // takes four pieces.
  for (std::size_t i = 0; i < 3 * Base64PieceDecoder::kPieceBytes + 4; ++i) {
    // The second term shifts the pattern every 251 bytes, so that it does not merely repeat every
    // 256.
    bytes += static_cast<char>((i * 7 + i / 251) & 0xFF);
  }
  const std::string text = encode(bytes);
  Result<std::string> whole = decode_base64_strict(text);
  ASSERT_TRUE(whole.has_value()) << whole.error();
  // Compared inside EXPECT_TRUE, so a failure does not print more than half a megabyte of bytes.
  EXPECT_TRUE(*whole == bytes);
  EXPECT_TRUE(decode_in_pieces(text) == bytes);

  // A fault far into the text is still found and placed exactly.
  for (std::size_t at : {std::size_t{16}, std::size_t{100003}, text.size() - 5}) {
    std::string bad = text;
    // The three places are the start of the second 16-byte block, the middle of a later block, and
    // the last symbol before the padded group.
    bad[at] = '-';
    Result<std::string> refused = decode_base64_strict(bad);
    ASSERT_FALSE(refused.has_value()) << at;
    EXPECT_EQ(refused.error(), "invalid symbol '-' at position " + std::to_string(at));
  }
}

TEST(DecodeBase64Strict, RefusesEverythingElse) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // The length is judged first: a text of 9 characters with a line break fails for its length,
  // while one of 12 gets past that and is refused for the break itself.
  const Case cases[] = {
      {"Zg", "invalid length 2: not a multiple of 4"},
      {"Zm9vY", "invalid length 5: not a multiple of 4"},
      {"Zm9v\nYmFy", "invalid length 9: not a multiple of 4"},
      {"Zm9v\r\nYmFyZm", "invalid symbol byte 0x0D at position 4"},
      {"data:AAA", "invalid symbol ':' at position 4"},
      {"Zm9-", "invalid symbol '-' at position 3"},
      {"Zm9_", "invalid symbol '_' at position 3"},
      {"Zm 9", "invalid symbol byte 0x20 at position 2"},
      {"Zg=a", "invalid symbol '=' at position 2"},
      {"Z===", "invalid padding at position 1"},
      {"====", "invalid padding at position 0"},
      {"Zg==Zg==", "invalid symbol '=' at position 2"},
      {"Zh==", "non-zero unused bits in the symbol at position 1"},
      {"Zm9=", "non-zero unused bits in the symbol at position 2"},
      {"Zm\xC3\xA9", "invalid symbol byte 0xC3 at position 2"},
  };
  for (const Case& c : cases) {
    Result<std::string> bytes = decode_base64_strict(c.text);
    ASSERT_FALSE(bytes.has_value()) << c.text;
    EXPECT_EQ(bytes.error(), c.error) << c.text;
    Status checked = check_base64_strict(c.text);
    ASSERT_FALSE(checked.has_value()) << c.text;
    EXPECT_EQ(checked.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace ombrevo::media
