#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace ombrevo::json {

// One parsed JSON value. Numbers keep whether they were written as a whole number within the
// signed 64-bit range (kInteger) or not (kNumber: a fraction, an exponent, or out of range).
//
// Strings and member names are views: one written without escapes refers into the parsed text,
// one with escapes into storage that the root value returned by parse_json() shares. Keep both
// the text and that root value alive while using any string of the tree.
struct JsonValue {
  enum class Type : std::uint8_t { kNull, kBool, kInteger, kNumber, kString, kArray, kObject };

  Type type = Type::kNull;
  bool boolean = false;
  std::int64_t integer = 0;
  std::size_t offset = 0;  // just past the value's opening bracket, or past its last character
  std::string_view text;   // kString, unescaped
  std::vector<JsonValue> items;        // kArray elements, or kObject member values
  std::vector<std::string_view> keys;  // kObject member names, unescaped, parallel to `items`
  std::shared_ptr<const std::deque<std::string>> unescaped;  // root only: escaped strings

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

// Parses `text` strictly (RFC 8259) as exactly one JSON value with optional white space (blank,
// tab, line feed, carriage return) around it. A byte-order mark, trailing text, nesting deeper
// than kMaxJsonDepth, invalid UTF-8, a lone surrogate escape, or a number beyond the range of a
// double is an error. The error text describes the first problem and ends with
// " at line L, column C" (counted from 1 in bytes; the end of the input is the column after the
// last character). Strings of the result may refer into `text` (see JsonValue).
Result<JsonValue> parse_json(std::string_view text, RepeatedKeys repeated_keys);

// "line L, column C" of the byte before `offset` in `text` (both counted from 1), the form used
// with JsonValue::offset.
std::string describe_position(std::string_view text, std::size_t offset);

}  // namespace ombrevo::json
