#include "json/json_reader.h"

#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <system_error>
#include <unordered_set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ombrevo::json {
namespace {

using Type = JsonValue::Type;

// The line (from 1) that the byte at `offset` of `text` lies on, and where that line starts.
struct LinePosition {
  std::size_t line;
  std::size_t line_start;
};
LinePosition line_position(std::string_view text, std::size_t offset) {
  LinePosition position{1, 0};
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++position.line;
      position.line_start = i + 1;
    }
  }
  return position;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The first byte in [p, end) that ends a plain run inside a string: a quotation mark, a
// backslash, a control character or any byte from 0x80 up (UTF-8 to check); `end` if none.
// The large input is one long string (a base64 payload), so this loop carries the parse.
const char* skip_plain(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  // Signed comparison: bytes from 0x80 up are negative, so "less than 0x20" takes in both the
  // control characters and every non-ASCII byte.
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                     _mm_cmplt_epi8(v, space));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#else
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    // Each term flags a byte of its kind; a borrow may flag bytes above a true flag as well,
    // which only sends the search to the byte loop below a little early.
    const std::uint64_t control = (w - kOnes * 0x20) & ~w;
    const std::uint64_t quote = w ^ (kOnes * '"');
    const std::uint64_t backslash = w ^ (kOnes * '\\');
    const std::uint64_t hit =
        (control | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | w) & kHighs;
    if (hit != 0) break;
    p += 8;
  }
#endif
  while (p != end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
    ++p;
  }
  return p;
}

// Length of the valid UTF-8 sequence starting at lead byte `p` (>= 0x80), or 0 if invalid.
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  std::size_t length;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;   // no overlong forms
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) < length) return 0;
  if (p[1] < low || p[1] > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (p[k] < 0x80 || p[k] > 0xBF) return 0;
  }
  return length;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Whether a number that is not a 64-bit integer still fits a double (it does unless it rounds
// to infinity; one that underflows to zero is accepted).
bool fits_double(const char* first, const char* last) {
  double value = 0;
  const std::from_chars_result result = std::from_chars(first, last, value);
  if (result.ec != std::errc::result_out_of_range) return true;
  // Out of range either way: find the decimal exponent of the leading significant digit.
  const char* p = first;
  if (*p == '-') ++p;
  std::int64_t magnitude = 0;  // digits before the point, less leading zeros; negative below 1
  bool significant = false;
  bool fraction = false;
  std::int64_t zeros_after_point = 0;
  for (; p != last && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      fraction = true;
    } else if (*p != '0' || significant) {
      if (!significant && fraction) magnitude = -zeros_after_point;
      significant = true;
      if (!fraction) ++magnitude;
    } else if (fraction) {
      ++zeros_after_point;
    }
  }
  std::int64_t exponent = 0;
  if (p != last) {
    ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    for (; p != last; ++p) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent <= 0;
}

class Parser {
 public:
  Parser(std::string_view text, RepeatedKeys repeated_keys)
      : begin_(text.data()),
        end_(text.data() + text.size()),
        p_(begin_),
        repeated_keys_(repeated_keys) {}

  Result<JsonValue> parse() {
    if (!parse_document()) return Error(std::move(error_));
    JsonValue root = std::move(values_.back());
    if (!unescaped_.empty()) {
      root.unescaped = std::make_shared<const std::deque<std::string>>(std::move(unescaped_));
    }
    return root;
  }

 private:
  struct Frame {
    JsonValue container;
    std::size_t first_value;
    std::size_t first_key;
    std::unordered_set<std::string_view> names;  // filled once an object grows large
  };
  static constexpr std::size_t kLinearSearchLimit = 16;

  std::size_t at() const { return static_cast<std::size_t>(p_ - begin_); }

  bool fail(const char* where, const std::string& what) {
    std::size_t offset = static_cast<std::size_t>(where - begin_);
    LinePosition position =
        line_position({begin_, static_cast<std::size_t>(end_ - begin_)}, offset);
    error_ = what + " at line " + std::to_string(position.line) + ", column " +
             std::to_string(offset - position.line_start + 1);
    return false;
  }
  bool fail_here(const std::string& what) {
    return fail(p_, p_ == end_ ? "unexpected end of input" : what);
  }

  void skip_space() {
    while (p_ != end_ && is_space(*p_)) ++p_;
  }

  bool parse_document() {
    if (end_ - begin_ >= 3 && std::memcmp(begin_, "\xEF\xBB\xBF", 3) == 0) {
      return fail(begin_, "unexpected byte-order mark");
    }
    skip_space();
    for (;;) {
      // A value is due at p_ (white space already skipped).
      bool opened = false;
      if (!parse_value(opened)) return false;
      if (opened) {
        if (frames_.back().container.type == Type::kObject && !parse_member_name()) return false;
        continue;
      }
      // After a value: close containers, or move on to the next element or member.
      for (;;) {
        skip_space();
        if (frames_.empty()) {
          if (p_ != end_) return fail(p_, "expected end of input");
          return true;
        }
        Frame& frame = frames_.back();
        const bool object = frame.container.type == Type::kObject;
        if (p_ != end_ && *p_ == ',') {
          ++p_;
          skip_space();
          if (object && !parse_member_name()) return false;
          break;
        }
        if (p_ != end_ && *p_ == (object ? '}' : ']')) {
          ++p_;
          close();
          continue;
        }
        return fail_here(object ? "expected ',' or '}'" : "expected ',' or ']'");
      }
    }
  }

  // Parses one value at p_. A container that is not empty stays open (`opened`), with p_ at its
  // first element or member name; its contents come back through the loop, never recursion.
  bool parse_value(bool& opened) {
    if (p_ == end_) return fail_here("");
    switch (*p_) {
      case '{':
      case '[': {
        const bool object = *p_ == '{';
        if (frames_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
          return fail(p_, "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        }
        ++p_;
        Frame& frame = frames_.emplace_back();
        frame.container.type = object ? Type::kObject : Type::kArray;
        frame.container.offset = at();
        frame.first_value = values_.size();
        frame.first_key = keys_.size();
        skip_space();
        if (p_ != end_ && *p_ == (object ? '}' : ']')) {
          ++p_;
          close();
          return true;
        }
        opened = true;
        return true;
      }
      case '"': {
        std::string_view text;
        if (!parse_string(text)) return false;
        JsonValue& v = push(Type::kString);
        v.text = text;
        return true;
      }
      case 't':
        return parse_literal("true", Type::kBool, true);
      case 'f':
        return parse_literal("false", Type::kBool, false);
      case 'n':
        return parse_literal("null", Type::kNull, false);
      default:
        if (*p_ == '-' || is_digit(*p_)) return parse_number();
        return fail(p_, "expected a value");
    }
  }

  // Reads `"name" :` and leaves p_ at the member's value (white space skipped).
  bool parse_member_name() {
    if (p_ == end_ || *p_ != '"') return fail_here("expected a member name");
    const char* name_start = p_;
    std::string_view name;
    if (!parse_string(name)) return false;
    Frame& frame = frames_.back();
    if (repeated_keys_ == RepeatedKeys::kReject && is_repeated(frame, name)) {
      return fail(name_start, "repeated member `" + std::string(name) + "`");
    }
    keys_.push_back(name);
    skip_space();
    if (p_ == end_ || *p_ != ':') return fail_here("expected ':'");
    ++p_;
    skip_space();
    return true;
  }

  bool is_repeated(Frame& frame, std::string_view name) {
    const std::size_t count = keys_.size() - frame.first_key;
    if (count < kLinearSearchLimit) {
      for (std::size_t i = frame.first_key; i < keys_.size(); ++i) {
        if (keys_[i] == name) return true;
      }
      return false;
    }
    if (frame.names.empty()) frame.names.insert(keys_.begin() + frame.first_key, keys_.end());
    return !frame.names.insert(name).second;
  }

  JsonValue& push(Type type) {
    JsonValue& v = values_.emplace_back();
    v.type = type;
    v.offset = at();
    return v;
  }

  void close() {
    Frame& frame = frames_.back();
    JsonValue done = std::move(frame.container);
    done.items.assign(std::make_move_iterator(values_.begin() + frame.first_value),
                      std::make_move_iterator(values_.end()));
    values_.resize(frame.first_value);
    if (done.type == Type::kObject) {
      done.keys.assign(keys_.begin() + frame.first_key, keys_.end());
      keys_.resize(frame.first_key);
    }
    frames_.pop_back();
    values_.push_back(std::move(done));
  }

  bool parse_literal(std::string_view word, Type type, bool value) {
    for (char expected : word) {
      if (p_ == end_ || *p_ != expected) return fail_here("invalid literal");
      ++p_;
    }
    JsonValue& v = push(type);
    v.boolean = value;
    return true;
  }

  bool parse_number() {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_ || !is_digit(*p_)) return fail_here("invalid number: expected a digit");
    std::uint64_t magnitude = 0;
    bool fits = true;
    if (*p_ == '0') {
      ++p_;
      if (p_ != end_ && is_digit(*p_)) return fail(p_, "invalid number: leading zero");
    } else {
      for (; p_ != end_ && is_digit(*p_); ++p_) {
        const auto digit = static_cast<std::uint64_t>(*p_ - '0');
        if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) fits = false;
        if (fits) magnitude = magnitude * 10 + digit;
      }
    }
    bool whole = true;
    if (p_ != end_ && *p_ == '.') {
      whole = false;
      ++p_;
      if (p_ == end_ || !is_digit(*p_)) return fail_here("invalid number: expected a digit");
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      whole = false;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !is_digit(*p_)) return fail_here("invalid number: expected a digit");
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (whole && fits && magnitude <= kMax + (negative ? 1 : 0)) {
      JsonValue& v = push(Type::kInteger);
      v.integer = negative ? static_cast<std::int64_t>(0 - magnitude)
                           : static_cast<std::int64_t>(magnitude);
      return true;
    }
    if (!fits_double(start, p_)) return fail(start, "number overflow");
    push(Type::kNumber);
    return true;
  }

  // Reads the string at p_ (its opening quotation mark) into `out`: a view into the text when
  // it has no escapes, else into the unescaped storage. Leaves p_ past the closing mark.
  bool parse_string(std::string_view& out) {
    const char* const start = ++p_;
    const char* run = start;  // start of the plain text not yet copied, once escapes are met
    bool escaped = false;
    for (;;) {
      p_ = skip_plain(p_, end_);
      if (p_ == end_) return fail_here("");
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') break;
      if (c == '\\') {
        if (!escaped) {
          escaped = true;
          scratch_.clear();
        }
        scratch_.append(run, p_);
        if (!parse_escape()) return false;
        run = p_;
        continue;
      }
      if (c < 0x20) return fail(p_, "control character in a string");
      const std::size_t length = utf8_sequence_length(reinterpret_cast<const unsigned char*>(p_),
                                                      reinterpret_cast<const unsigned char*>(end_));
      if (length == 0) return fail(p_, "invalid UTF-8 in a string");
      p_ += length;
    }
    if (escaped) {
      scratch_.append(run, p_);
      out = unescaped_.emplace_back(scratch_);
    } else {
      out = std::string_view(start, static_cast<std::size_t>(p_ - start));
    }
    ++p_;
    return true;
  }

  // Decodes the escape at p_ (its backslash) onto scratch_.
  bool parse_escape() {
    const char* const backslash = p_++;
    if (p_ == end_) return fail_here("");
    const char kind = *p_++;
    switch (kind) {
      case '"':
      case '\\':
      case '/':
        scratch_ += kind;
        return true;
      case 'b':
        scratch_ += '\b';
        return true;
      case 'f':
        scratch_ += '\f';
        return true;
      case 'n':
        scratch_ += '\n';
        return true;
      case 'r':
        scratch_ += '\r';
        return true;
      case 't':
        scratch_ += '\t';
        return true;
      case 'u':
        break;
      default:
        return fail(p_ - 1, "invalid escape");
    }
    std::uint32_t unit = 0;
    if (!read_hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail(backslash, "lone low surrogate escape");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
        return fail(backslash, "high surrogate escape not followed by a low one");
      }
      const char* const second = p_;
      p_ += 2;
      std::uint32_t low = 0;
      if (!read_hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) {
        return fail(second, "high surrogate escape not followed by a low one");
      }
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    append_utf8(scratch_, unit);
    return true;
  }

  bool read_hex4(std::uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (p_ == end_) return fail_here("");
      const int digit = hex_value(*p_);
      if (digit < 0) return fail(p_, "invalid \\u escape: expected a hexadecimal digit");
      out = (out << 4) | static_cast<std::uint32_t>(digit);
      ++p_;
    }
    return true;
  }

  const char* const begin_;
  const char* const end_;
  const char* p_;
  RepeatedKeys repeated_keys_;
  std::vector<Frame> frames_;
  std::vector<JsonValue> values_;       // finished values of every open container, in order
  std::vector<std::string_view> keys_;  // member names of every open object, in order
  std::deque<std::string> unescaped_;   // escaped strings; a deque never moves its elements
  std::string scratch_;
  std::string error_;
};

}  // namespace

const JsonValue* JsonValue::find(std::string_view key) const {
  for (std::size_t i = keys.size(); i-- > 0;) {
    if (keys[i] == key) return &items[i];
  }
  return nullptr;
}

std::string describe_position(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  LinePosition position = line_position(text, offset);
  std::size_t column = offset > position.line_start ? offset - position.line_start : 1;
  return "line " + std::to_string(position.line) + ", column " + std::to_string(column);
}

Result<JsonValue> parse_json(std::string_view text, RepeatedKeys repeated_keys) {
  return Parser(text, repeated_keys).parse();
}

}  // namespace ombrevo::json
