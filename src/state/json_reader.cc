#include "state/json_reader.h"

#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <unordered_set>

namespace ombrevo::state {
namespace {

// A pointer iterator that publishes how far the JSON lexer has read, so that the tree builder
// can place errors that the library itself does not report (types, repeated members, depth).
class TrackingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator() = default;
  TrackingIterator(const char* at, const char** read_up_to) : at_(at), read_up_to_(read_up_to) {}
  reference operator*() const { return *at_; }
  TrackingIterator& operator++() {
    *read_up_to_ = ++at_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_ = nullptr;
  const char** read_up_to_ = nullptr;
};

using Json = nlohmann::json;

class TreeBuilder final : public nlohmann::json_sax<Json> {
 public:
  TreeBuilder(std::string_view source, const char* const* read_up_to, RepeatedKeys repeated_keys)
      : source_(source), read_up_to_(read_up_to), repeated_keys_(repeated_keys) {}

  bool null() override { return add(make(JsonValue::Type::kNull)); }
  bool boolean(bool value) override {
    JsonValue v = make(JsonValue::Type::kBool);
    v.boolean = value;
    return add(std::move(v));
  }
  bool number_integer(number_integer_t value) override {
    JsonValue v = make(JsonValue::Type::kInteger);
    v.integer = value;
    return add(std::move(v));
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return add(make(JsonValue::Type::kNumber));
    }
    JsonValue v = make(JsonValue::Type::kInteger);
    v.integer = static_cast<std::int64_t>(value);
    return add(std::move(v));
  }
  bool number_float(number_float_t, const string_t&) override {
    return add(make(JsonValue::Type::kNumber));
  }
  bool string(string_t& value) override {
    JsonValue v = make(JsonValue::Type::kString);
    v.text = std::move(value);
    return add(std::move(v));
  }
  bool binary(binary_t&) override { return fail("unexpected binary value"); }

  bool start_object(std::size_t) override { return open(JsonValue::Type::kObject); }
  bool key(string_t& name) override {
    Level& level = levels_.back();
    if (repeated_keys_ == RepeatedKeys::kReject && is_repeated(level, name)) {
      return fail("repeated member `" + name + "`");
    }
    level.value.keys.push_back(std::move(name));
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(JsonValue::Type::kArray); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& error) override {
    // The library's text reads "[json.exception.parse_error.101] parse error at line 1, ...".
    std::string_view what = error.what();
    if (auto end_of_tag = what.find("] "); end_of_tag != std::string_view::npos) {
      what.remove_prefix(end_of_tag + 2);
    }
    error_ = std::string(what);
    // Some of its errors (a number too large for a double) name no place.
    if (error_.find(" at line ") == std::string::npos) {
      error_ += " at " + describe_position(source_, position);
    }
    return false;
  }

  std::optional<JsonValue>& root() { return root_; }
  std::string& error() { return error_; }

 private:
  struct Level {
    JsonValue value;
    std::unordered_set<std::string> index;  // member names, kept once an object grows large
  };
  static constexpr std::size_t kLinearSearchLimit = 16;

  std::size_t offset() const { return static_cast<std::size_t>(*read_up_to_ - source_.data()); }

  JsonValue make(JsonValue::Type type) const {
    JsonValue v;
    v.type = type;
    v.offset = offset();
    // The lexer learns that a number has ended by reading one character past it; point at the
    // number's last character instead.
    if ((type == JsonValue::Type::kInteger || type == JsonValue::Type::kNumber) && v.offset > 0 &&
        std::string_view("0123456789+-.eE").find(source_[v.offset - 1]) == std::string_view::npos) {
      --v.offset;
    }
    return v;
  }

  bool is_repeated(Level& level, const std::string& name) {
    std::vector<std::string>& keys = level.value.keys;
    if (keys.size() < kLinearSearchLimit) {
      for (const std::string& k : keys) {
        if (k == name) return true;
      }
      return false;
    }
    if (level.index.empty()) level.index.insert(keys.begin(), keys.end());
    return !level.index.insert(name).second;
  }

  bool open(JsonValue::Type type) {
    if (levels_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
      return fail("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    }
    levels_.push_back(Level{make(type), {}});
    return true;
  }

  bool close() {
    JsonValue done = std::move(levels_.back().value);
    levels_.pop_back();
    // Growth leaves up to twice the room needed; a large state holds a great many small objects.
    done.items.shrink_to_fit();
    done.keys.shrink_to_fit();
    return add(std::move(done));
  }

  bool add(JsonValue value) {
    if (levels_.empty()) {
      root_ = std::move(value);
    } else {
      levels_.back().value.items.push_back(std::move(value));
    }
    return true;
  }

  bool fail(const std::string& what) {
    error_ = what + " at " + describe_position(source_, offset());
    return false;
  }

  std::string_view source_;
  const char* const* read_up_to_;
  RepeatedKeys repeated_keys_;
  std::vector<Level> levels_;
  std::optional<JsonValue> root_;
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
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = offset > line_start ? offset - line_start : 1;
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

Result<JsonValue> parse_json(std::string_view text, RepeatedKeys repeated_keys) {
  // The library would skip a byte-order mark silently; the text must not have one.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return Error("unexpected byte-order mark at " + describe_position(text, 1));
  }
  const char* read_up_to = text.data();
  TreeBuilder builder(text, &read_up_to, repeated_keys);
  TrackingIterator first(text.data(), &read_up_to);
  TrackingIterator last(text.data() + text.size(), &read_up_to);
  bool parsed = Json::sax_parse(first, last, &builder);
  if (!parsed || !builder.root()) {
    if (builder.error().empty()) return Error("invalid JSON");
    return Error(std::move(builder.error()));
  }
  return std::move(*builder.root());
}

}  // namespace ombrevo::state
