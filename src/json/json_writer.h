#pragma once

#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ombrevo::json {

// Appends `text` as a JSON string: quotation mark, backslash and control characters escaped,
// everything else (non-ASCII included) as it is.
void append_json_string(std::string& out, std::string_view text);

// `text` as a JSON string literal, quotes included (append_json_string() into a new text).
std::string json_string(std::string_view text);

// Writes one JSON value piece by piece, either compact (no white space) or laid out with
// two-space indentation, one member or element per line, ": " after a member name, and an empty
// array or object as "[]" or "{}". The caller keeps the structure well formed: element() before
// each array item, key() before each member.
class Writer {
 public:
  explicit Writer(bool pretty) : pretty_(pretty) {}

  void begin(char bracket) {
    out_ += bracket;
    first_.push_back(true);
  }
  void end(char bracket) {
    bool empty = first_.back();
    first_.pop_back();
    if (pretty_ && !empty) newline();
    out_ += bracket;
  }
  void key(std::string_view name) {
    element();
    append_json_string(out_, name);
    out_ += pretty_ ? ": " : ":";
  }
  void element() {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
    if (pretty_) newline();
  }
  void string(std::string_view text) { append_json_string(out_, text); }
  void optional_string(std::nullopt_t) { out_ += "null"; }
  template <typename Text>
  void optional_string(const std::optional<Text>& text) {
    if (text) {
      string(*text);
    } else {
      out_ += "null";
    }
  }
  void boolean(bool value) { out_ += value ? "true" : "false"; }
  void integer(std::int64_t value) {
    char digits[24];
    auto written = std::to_chars(std::begin(digits), std::end(digits), value);
    out_.append(digits, written.ptr);
  }

  // Room for `size` bytes at once: a text of tens of MiB grown by doubling would be copied and
  // its memory mapped afresh several times.
  void reserve(std::size_t size) { out_.reserve(size); }

  std::string take() { return std::move(out_); }

 private:
  void newline() {
    out_ += '\n';
    out_.append(2 * first_.size(), ' ');
  }

  bool pretty_;
  std::string out_;
  std::vector<bool> first_;
};

}  // namespace ombrevo::json
