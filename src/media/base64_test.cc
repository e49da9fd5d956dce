#include "media/base64.h"

#include <gtest/gtest.h>

namespace ombrevo::media {
namespace {

TEST(DecodeBase64Strict, AcceptsCanonicalText) {
  struct Case {
    std::string_view text;
    std::string_view bytes;
  };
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
  }
}

TEST(DecodeBase64Strict, RefusesEverythingElse) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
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
  }
}

}  // namespace
}  // namespace ombrevo::media
