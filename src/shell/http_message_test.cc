#include "shell/http_message.h"

#include <gtest/gtest.h>

namespace ombrevo::shell {
namespace {

TEST(ParseRequestHead, ReadsMethodTargetAndHeaders) {
  std::string raw =
      "POST /invoke/s/load_app_state HTTP/1.1\r\nHost: 127.0.0.1:9\r\norigin:  ombrevo://app \r\n"
      "\r\n{}";
  HeadParse parsed = parse_request_head(raw, 1024);
  ASSERT_EQ(parsed.status, HeadStatus::kComplete);
  EXPECT_EQ(parsed.head.method, "POST");
  EXPECT_EQ(parsed.head.target, "/invoke/s/load_app_state");
  // Covers two rules at once: the name is found despite its different case, and the spaces on both
  // sides of the value are gone.
  EXPECT_EQ(parsed.head.header("ORIGIN"), "ombrevo://app");
  EXPECT_EQ(parsed.head.header("Range"), std::nullopt);
  // The parsed size must point just behind the blank line, where the body starts.
  EXPECT_EQ(raw.substr(parsed.size), "{}");
}

TEST(ParseRequestHead, TellsIncompleteFromInvalid) {
  struct Case {
    const char* name;
    std::string raw;
    HeadStatus want;
  };
  // The two long cases hold over 200 bytes against a limit of 128, so they are invalid with or
  // without their blank line. The NUL is appended as a single char because a plain literal would
  // end at it when made into a string.
  const Case cases[] = {
      {"no blank line yet", "GET / HTTP/1.1\r\nHost: a\r\n", HeadStatus::kIncomplete},
      {"too long without end", "GET /" + std::string(200, 'a'), HeadStatus::kInvalid},
      {"too long with end", "GET /" + std::string(200, 'a') + " HTTP/1.1\r\n\r\n",
       HeadStatus::kInvalid},
      {"no version", "GET /\r\n\r\n", HeadStatus::kInvalid},
      {"other protocol", "GET / SPDY/3\r\n\r\n", HeadStatus::kInvalid},
      {"absolute target", "GET http://x/ HTTP/1.1\r\n\r\n", HeadStatus::kInvalid},
      {"header without colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", HeadStatus::kInvalid},
      {"space in header name", "GET / HTTP/1.1\r\nHo st: a\r\n\r\n", HeadStatus::kInvalid},
      {"space in target", "GET /a b HTTP/1.1\r\n\r\n", HeadStatus::kInvalid},
      {"bare line feeds", "GET / HTTP/1.1\nHost: a\n\n", HeadStatus::kInvalid},
      {"bare line feed, head unfinished", "GET / HTTP/1.1\r\nHost: a\n", HeadStatus::kInvalid},
      {"bare carriage return in a value", "GET / HTTP/1.1\r\nX: a\rb\r\n\r\n",
       HeadStatus::kInvalid},
      {"NUL in a value", std::string("GET / HTTP/1.1\r\nX: a") + '\0' + "b\r\n\r\n",
       HeadStatus::kInvalid},
      {"tab in a value", "GET / HTTP/1.1\r\nX: a\tb\r\n\r\n", HeadStatus::kComplete},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_request_head(c.raw, 128).status, c.want) << c.name;
  }
}

TEST(DecideRange, FollowsSingleByteRanges) {
  constexpr std::uint64_t kBig = 200'000'000;
  struct Case {
    const char* header;  // nullptr: no Range header
    std::uint64_t size;
    RangeKind kind;
    std::uint64_t first, last;
  };
  const Case cases[] = {
      {nullptr, 100, RangeKind::kWhole, 0, 0},
      {"bytes=0-9", 100, RangeKind::kPartial, 0, 9},
      {"bytes=10-", 100, RangeKind::kPartial, 10, 99},
      {"bytes=90-500", 100, RangeKind::kPartial, 90, 99},
      {"bytes=-10", 100, RangeKind::kPartial, 90, 99},
      {"bytes=-500", 100, RangeKind::kPartial, 0, 99},
      {"Bytes=5-5", 100, RangeKind::kPartial, 5, 5},
      {"bytes=99-", 100, RangeKind::kPartial, 99, 99},
      {"bytes=100-", 100, RangeKind::kUnsatisfiable, 0, 0},
      {"bytes=100-200", 100, RangeKind::kUnsatisfiable, 0, 0},
      {"bytes=-0", 100, RangeKind::kUnsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeKind::kUnsatisfiable, 0, 0},
      {"bytes=-5", 0, RangeKind::kUnsatisfiable, 0, 0},
      {"bytes=9-3", 100, RangeKind::kWhole, 0, 0},
      {"bytes=0-1,5-6", 100, RangeKind::kWhole, 0, 0},
      {"items=0-9", 100, RangeKind::kWhole, 0, 0},
      {"bytes=a-9", 100, RangeKind::kWhole, 0, 0},
      {"bytes=-", 100, RangeKind::kWhole, 0, 0},
      {"bytes=5", 100, RangeKind::kWhole, 0, 0},
      {"bytes=99999999999999999999999-", 100, RangeKind::kWhole, 0, 0},
      // Long files: at most 8 MiB per answer, from the first byte asked for.
      {"bytes=0-", kBig, RangeKind::kPartial, 0, kMaxRangeAnswer - 1},
      {"bytes=0-8388607", kBig, RangeKind::kPartial, 0, 8388607},
      {"bytes=0-8388608", kBig, RangeKind::kPartial, 0, 8388607},
      {"bytes=100000000-", kBig, RangeKind::kPartial, 100000000, 108388607},
      {"bytes=199999990-", kBig, RangeKind::kPartial, 199999990, 199999999},
      {"bytes=-9000000", kBig, RangeKind::kPartial, 191000000, 199388607},
      {"bytes=-100", kBig, RangeKind::kPartial, 199999900, 199999999},
      // The limit counted from the first byte does not wrap at the largest sizes.
      {"bytes=18446744073709551610-", 18446744073709551615u, RangeKind::kPartial,
       18446744073709551610u, 18446744073709551614u},
  };
  for (const Case& c : cases) {
    auto header = c.header ? std::optional<std::string_view>(c.header) : std::nullopt;
    RangeDecision d = decide_range(header, c.size);
    std::string name = c.header ? c.header : "(none)";
    EXPECT_EQ(d.kind, c.kind) << name << " of " << c.size;
    if (c.kind == RangeKind::kPartial) {
      EXPECT_EQ(d.range.first, c.first) << name;
      EXPECT_EQ(d.range.last, c.last) << name;
    }
  }
}

TEST(ResponseHead, WritesStatusLineAndHeaders) {
  // With one header the text must end in two line breaks: the header's own and the blank line.
  EXPECT_EQ(response_head(416, {{"Content-Range", "bytes */7"}}),
            "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */7\r\n\r\n");
}

// Covers a difference in the last byte, which a loop that ended early would miss, and unequal
// lengths, including an empty text.
TEST(ConstantTimeEqual, ComparesWholeTexts) {
  EXPECT_TRUE(constant_time_equal("abc", "abc"));
  EXPECT_FALSE(constant_time_equal("abc", "abd"));
  EXPECT_FALSE(constant_time_equal("abc", "ab"));
  EXPECT_FALSE(constant_time_equal("", "a"));
}

TEST(JsonString, EscapesWhatJsonRequires) {
  EXPECT_EQ(json_string("Could not read \"a\\b\"\n\x01: ü"),
            "\"Could not read \\\"a\\\\b\\\"\\n\\u0001: ü\"");
}

}  // namespace
}  // namespace ombrevo::shell
