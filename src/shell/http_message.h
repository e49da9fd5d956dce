#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_writer.h"

// Toolkit-free pieces of the loopback HTTP server: request heads, byte ranges, response heads.
namespace ombrevo::shell {

struct HttpRequestHead {
  std::string method;
  std::string target;  // request target as sent, e.g. "/%2Ftmp%2Fa.mp4"
  std::vector<std::pair<std::string, std::string>> headers;

  // Value of the first header named `name` (compared without case), or nullopt.
  std::optional<std::string_view> header(std::string_view name) const;
};

enum class HeadStatus { kIncomplete, kComplete, kInvalid };

struct HeadParse {
  HeadStatus status = HeadStatus::kIncomplete;
  HttpRequestHead head;  // filled when kComplete
  std::size_t size = 0;  // bytes of the head including the blank line, when kComplete
};

// Parses an HTTP/1.x request head at the start of `buffer`. kIncomplete while no blank line
// has arrived within `max_head_size` bytes; kInvalid for a malformed head, one that is
// longer than `max_head_size`, or one with a line feed not preceded by a carriage return
// (known as soon as that line feed has arrived).
HeadParse parse_request_head(std::string_view buffer, std::size_t max_head_size);

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

enum class RangeKind { kWhole, kPartial, kUnsatisfiable };

struct RangeDecision {
  RangeKind kind = RangeKind::kWhole;
  ByteRange range;  // the bytes to send when kPartial
};

// The most bytes one 206 answer carries. An open-ended or larger range ("bytes=0-" from a video
// element) is answered with its first kMaxRangeAnswer bytes, and the media stack asks for the
// next range; the engine then never collects a whole long video in one answer.
inline constexpr std::uint64_t kMaxRangeAnswer = std::uint64_t{8} << 20;

// Decides how to answer a file of `size` bytes given the request's Range header.
// One "bytes=" range is honoured (first-last, first-, -suffix), clamped to the file and to
// kMaxRangeAnswer bytes from its first byte;
// a missing header, another unit, several ranges or a malformed one give the whole file;
// a range starting at or past the end, or an empty suffix, is unsatisfiable.
RangeDecision decide_range(std::optional<std::string_view> range_header, std::uint64_t size);

// Status line and headers of a response, ending with the blank line.
std::string response_head(int status,
                          const std::vector<std::pair<std::string, std::string>>& headers);

// True when `a` and `b` are equal; the time taken depends only on their lengths.
bool constant_time_equal(std::string_view a, std::string_view b);

using json::json_string;

}  // namespace ombrevo::shell
