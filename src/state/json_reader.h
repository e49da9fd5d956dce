#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace ombrevo::state {

// One parsed JSON value. Numbers keep whether they were written as a whole number within the
// signed 64-bit range (kInteger) or not (kNumber: a fraction, an exponent, or out of range).
struct JsonValue {
  enum class Type : std::uint8_t { kNull, kBool, kInteger, kNumber, kString, kArray, kObject };

  Type type = Type::kNull;
  bool boolean = false;
  std::int64_t integer = 0;
  std::size_t offset = 0;  // just past the value's opening bracket, or past its last character
  std::string text;        // kString
  std::vector<JsonValue> items;   // kArray elements, or kObject member values
  std::vector<std::string> keys;  // kObject member names, parallel to `items`

  // The value of the last member named exactly `key`, or nullptr.
  const JsonValue* find(std::string_view key) const;
};

// What a member name that appears twice in one object means.
enum class RepeatedKeys {
  kReject,    // the text is unreadable
  kLastWins,  // the later member counts (find() returns it)
};

// Objects and arrays nested deeper than this make the text unreadable.
inline constexpr int kMaxJsonDepth = 64;

// Parses `text` as exactly one JSON value with optional white space around it. A byte-order
// mark, trailing text, or nesting deeper than kMaxJsonDepth is an error. The error text
// describes the first problem and names its line and column.
Result<JsonValue> parse_json(std::string_view text, RepeatedKeys repeated_keys);

// "line L, column C" of the byte at `offset` in `text` (both counted from 1).
std::string describe_position(std::string_view text, std::size_t offset);

}  // namespace ombrevo::state
