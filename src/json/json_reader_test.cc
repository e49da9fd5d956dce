#include "json/json_reader.h"

#include <gtest/gtest.h>

namespace ombrevo::json {
namespace {

using Type = JsonValue::Type;

TEST(ParseJson, RefusesWhatIsNotStrictJson) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // the whole error text
  };
  const Case cases[] = {
      {"empty", "", "unexpected end of input at line 1, column 1"},
      {"only white space", " \n\t ", "unexpected end of input at line 2, column 3"},
      {"other white space", "\f1", "expected a value at line 1, column 1"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "unexpected byte-order mark at line 1, column 1"},
      {"open object", "{", "unexpected end of input at line 1, column 2"},
      {"open array", "[1,", "unexpected end of input at line 1, column 4"},
      {"open string", "\"abc", "unexpected end of input at line 1, column 5"},
      {"trailing text", "{} x", "expected end of input at line 1, column 4"},
      {"two values", "1 2", "expected end of input at line 1, column 3"},
      {"trailing comma in array", "[1,]", "expected a value at line 1, column 4"},
      {"trailing comma in object", "{\"a\":1,}", "expected a member name at line 1, column 8"},
      {"missing colon", "{\"a\" 1}", "expected ':' at line 1, column 6"},
      {"missing comma", "[1 2]", "expected ',' or ']' at line 1, column 4"},
      {"unquoted name", "{a:1}", "expected a member name at line 1, column 2"},
      {"single quotes", "['a']", "expected a value at line 1, column 2"},
      {"comment", "[1]//", "expected end of input at line 1, column 4"},
      {"block comment", "/* */ 1", "expected a value at line 1, column 1"},
      {"NaN", "NaN", "expected a value at line 1, column 1"},
      {"invalid literal", "[tru]", "invalid literal at line 1, column 5"},
      {"literal in capitals", "True", "expected a value at line 1, column 1"},
      {"leading zero", "01", "invalid number: leading zero at line 1, column 2"},
      {"negative leading zero", "-01", "invalid number: leading zero at line 1, column 3"},
      {"plus sign", "+1", "expected a value at line 1, column 1"},
      {"minus alone", "-", "unexpected end of input at line 1, column 2"},
      {"point without digits", "1.", "unexpected end of input at line 1, column 3"},
      {"point first", ".5", "expected a value at line 1, column 1"},
      {"exponent without digits", "[1e+]", "invalid number: expected a digit at line 1, column 5"},
      {"hexadecimal", "0x1", "expected end of input at line 1, column 2"},
      {"number too large for a double", "[1e999]", "number overflow at line 1, column 2"},
      {"integer too large for a double", std::string(400, '9'),
       "number overflow at line 1, column 1"},
      {"raw line break in a string", "\"a\nb\"",
       "control character in a string at line 1, column 3"},
      {"raw tab in a string", "\"a\tb\"", "control character in a string at line 1, column 3"},
      {"unknown escape", R"("a\x")", "invalid escape at line 1, column 4"},
      {"short \\u escape", R"("\u12")",
       "invalid \\u escape: expected a hexadecimal digit at line 1, "
       "column 6"},
      {"lone high surrogate", R"("\ud800x")",
       "high surrogate escape not followed by a low one at line 1, column 2"},
      {"high surrogate then a non-surrogate", R"("\ud800\u0041")",
       "high surrogate escape not followed by a low one at line 1, column 8"},
      {"lone low surrogate", R"("\udc00")", "lone low surrogate escape at line 1, column 2"},
      {"invalid UTF-8 byte", "\"a\xFF\"", "invalid UTF-8 in a string at line 1, column 3"},
      {"UTF-8 cut short", "\"\xC3\"", "invalid UTF-8 in a string at line 1, column 2"},
      {"overlong UTF-8", "\"\xC0\xAF\"", "invalid UTF-8 in a string at line 1, column 2"},
      {"UTF-8 surrogate", "\"\xED\xA0\x80\"", "invalid UTF-8 in a string at line 1, column 2"},
      {"UTF-8 beyond U+10FFFF", "\"\xF4\x90\x80\x80\"",
       "invalid UTF-8 in a string at line 1, column 2"},
      {"UTF-8 outside a string", "\xC3\xA9", "expected a value at line 1, column 1"},
      {"repeated member", "{\"a\":1,\n \"b\":2, \"a\":3}",
       "repeated member `a` at line 2, column 9"},
      {"repeated member written with an escape", R"({"a":1,"\u0061":2})",
       "repeated member `a` at line 1, column 8"},
      {"nesting too deep", std::string(65, '[') + std::string(65, ']'),
       "nesting deeper than 64 levels at line 1, column 65"},
      {"problem after a long plain string", "[\"" + std::string(100, 'x') + "\" 1]",
       "expected ',' or ']' at line 1, column 105"},
  };
  for (const Case& c : cases) {
    Result<JsonValue> parsed = parse_json(c.text, RepeatedKeys::kReject);
    ASSERT_FALSE(parsed.has_value()) << c.name;
    EXPECT_EQ(parsed.error(), c.error) << c.name;
  }
}

TEST(ParseJson, AcceptsStrictJson) {
  const char* texts[] = {
      " \t\r\n{} \t\r\n",
      "0",
      "-0",
      "\"\"",
      "1E+2",
      "1e-999",  // underflows to zero: accepted
      "[[[[]]]]",
      R"({"":null,"a":[true,false,{}]})",
  };
  for (const char* text : texts) {
    Result<JsonValue> parsed = parse_json(text, RepeatedKeys::kReject);
    EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
  }
  std::string deepest = std::string(64, '[') + std::string(64, ']');
  EXPECT_TRUE(parse_json(deepest, RepeatedKeys::kReject).has_value());
}

TEST(ParseJson, TellsIntegersFromOtherNumbers) {
  struct Case {
    const char* text;
    Type type;
    std::int64_t integer;
  };
  const Case cases[] = {
      {"0", Type::kInteger, 0},
      {"-0", Type::kInteger, 0},
      {"42", Type::kInteger, 42},
      {"9223372036854775807", Type::kInteger, INT64_MAX},
      {"-9223372036854775808", Type::kInteger, INT64_MIN},
      {"9223372036854775808", Type::kNumber, 0},
      {"-9223372036854775809", Type::kNumber, 0},
      {"18446744073709551616", Type::kNumber, 0},
      {"3.0", Type::kNumber, 0},
      {"1e3", Type::kNumber, 0},
      {"-0.5E-2", Type::kNumber, 0},
  };
  for (const Case& c : cases) {
    Result<JsonValue> parsed = parse_json(c.text, RepeatedKeys::kReject);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->type, c.type) << c.text;
    EXPECT_EQ(parsed->integer, c.integer) << c.text;
  }
}

TEST(ParseJson, UnescapesStrings) {
  struct Case {
    const char* text;
    std::string value;
  };
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("a\u0000b")", std::string("a\0b", 3)},
      {R"("\u00e9\u00C9")", "\xC3\xA9\xC3\x89"},
      {R"("\u20ac")", "\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"\"Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80\"", "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {R"("before \n after, long enough to pass the bulk scan")",
       "before \n after, long enough to pass the bulk scan"},
  };
  for (const Case& c : cases) {
    Result<JsonValue> parsed = parse_json(c.text, RepeatedKeys::kReject);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    ASSERT_EQ(parsed->type, Type::kString) << c.text;
    EXPECT_EQ(parsed->text, c.value) << c.text;
  }
}

TEST(ParseJson, PlainStringsReferToTheTextAndEscapedOnesOutliveAMove) {
  const std::string text = R"({"plain":"abc","esc\u0061ped":"x\ny"})";
  Result<JsonValue> parsed = parse_json(text, RepeatedKeys::kReject);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  JsonValue root = std::move(*parsed);
  parsed = Error("gone");

  const JsonValue* plain = root.find("plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->text.data(), text.data() + text.find("abc"));
  const JsonValue* escaped = root.find("escaped");
  ASSERT_NE(escaped, nullptr);
  EXPECT_EQ(escaped->text, "x\ny");
}

TEST(ParseJson, KeepsMembersInOrderAndLetsTheLastRepeatedOneWin) {
  Result<JsonValue> parsed =
      parse_json(R"({"b":1,"a":[1,"2",null],"b":2})", RepeatedKeys::kLastWins);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  ASSERT_EQ(parsed->keys, (std::vector<std::string_view>{"b", "a", "b"}));
  EXPECT_EQ(parsed->find("b")->integer, 2);
  const JsonValue* a = parsed->find("a");
  ASSERT_EQ(a->items.size(), 3u);
  EXPECT_EQ(a->items[0].type, Type::kInteger);
  EXPECT_EQ(a->items[1].text, "2");
  EXPECT_EQ(a->items[2].type, Type::kNull);
  EXPECT_EQ(parsed->find("c"), nullptr);
}

TEST(ParseJson, OffsetsPointJustPastOpeningBracketsAndLastCharacters) {
  const std::string text = "{\"a\": [10, \"x\", true], \"b\": {}}";
  Result<JsonValue> parsed = parse_json(text, RepeatedKeys::kReject);
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->offset, 1u);
  const JsonValue& a = *parsed->find("a");
  EXPECT_EQ(a.offset, text.find('[') + 1);
  EXPECT_EQ(a.items[0].offset, text.find("10") + 2);
  EXPECT_EQ(a.items[1].offset, text.find("\"x\"") + 3);
  EXPECT_EQ(a.items[2].offset, text.find("true") + 4);
  EXPECT_EQ(describe_position(text, a.items[0].offset), "line 1, column 9");
}

TEST(ParseJson, DeepNestingIsRefusedWithoutRecursion) {
  // Far more levels than a recursive reader could take on its stack.
  const std::string deep(1 << 22, '[');
  Result<JsonValue> parsed = parse_json(deep, RepeatedKeys::kReject);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error(), "nesting deeper than 64 levels at line 1, column 65");
}

}  // namespace
}  // namespace ombrevo::json
