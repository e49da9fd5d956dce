#include "json/json_writer.h"

#include <gtest/gtest.h>

#include "json/json_reader.h"

namespace ombrevo::json {
namespace {

TEST(JsonWriter, StringsEscapeExactlyWhatJsonRequires) {
  struct Case {
    std::string_view text;
    std::string_view written;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"\"\\", R"("\"\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string_view("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      // Not control characters in JSON: DEL, "/" and non-ASCII stay as they are.
      {"\x7f/ü😀", "\"\x7f/ü😀\""},
  };
  for (const Case& c : cases) {
    const std::string written = json_string(c.text);
    EXPECT_EQ(written, c.written) << c.written;
    // What is written reads back as the same text.
    Result<JsonValue> read = parse_json(written, RepeatedKeys::kReject);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->text, c.text) << c.written;
  }
  std::string appended = "[";
  append_json_string(appended, "a\"b");
  EXPECT_EQ(appended, R"(["a\"b")");
}

TEST(JsonWriter, CompactAndLaidOutForms) {
  auto write = [](bool pretty) {
    Writer w(pretty);
    w.begin('{');
    w.key("list");
    w.begin('[');
    w.element(), w.integer(-1);
    w.element(), w.boolean(true);
    w.element(), w.optional_string(std::nullopt);
    w.end(']');
    w.key("empty");
    w.begin('[');
    w.end(']');
    w.key("inner");
    w.begin('{');
    w.key("s"), w.string("x");
    w.end('}');
    w.key("none");
    w.begin('{');
    w.end('}');
    w.end('}');
    return w.take();
  };
  EXPECT_EQ(write(false), R"({"list":[-1,true,null],"empty":[],"inner":{"s":"x"},"none":{}})");
  EXPECT_EQ(write(true),
            "{\n"
            "  \"list\": [\n"
            "    -1,\n"
            "    true,\n"
            "    null\n"
            "  ],\n"
            "  \"empty\": [],\n"
            "  \"inner\": {\n"
            "    \"s\": \"x\"\n"
            "  },\n"
            "  \"none\": {}\n"
            "}");
}

}  // namespace
}  // namespace ombrevo::json
