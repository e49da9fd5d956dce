// Reads arbitrary text as the state file would be read. Whatever is accepted must write out and
// read back to an equal record, in both layouts. Every text is also given to nlohmann-json as an
// oracle: both must agree on whether it is JSON and on what it holds.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>

#include "json/json_reader.h"
#include "state/records.h"

namespace {

using namespace ombrevo::json;
using namespace ombrevo::state;

void expect_reads_back(const DesktopAppState& state, const std::string& text) {
  auto json = parse_json(text, RepeatedKeys::kReject);
  if (!json) std::abort();
  auto back = read_app_state(*json, text);
  if (!back || !(*back == state)) std::abort();
}

bool same(const JsonValue& ours, const nlohmann::json& oracle) {
  using Type = JsonValue::Type;
  switch (oracle.type()) {
    case nlohmann::json::value_t::null:
      return ours.type == Type::kNull;
    case nlohmann::json::value_t::boolean:
      return ours.type == Type::kBool && ours.boolean == oracle.get<bool>();
    case nlohmann::json::value_t::number_integer:
      return ours.type == Type::kInteger && ours.integer == oracle.get<std::int64_t>();
    case nlohmann::json::value_t::number_unsigned: {
      const auto value = oracle.get<std::uint64_t>();
      if (value > static_cast<std::uint64_t>(INT64_MAX)) return ours.type == Type::kNumber;
      return ours.type == Type::kInteger && ours.integer == static_cast<std::int64_t>(value);
    }
    case nlohmann::json::value_t::number_float:
      return ours.type == Type::kNumber;
    case nlohmann::json::value_t::string:
      return ours.type == Type::kString && ours.text == oracle.get_ref<const std::string&>();
    case nlohmann::json::value_t::array:
      if (ours.type != Type::kArray || ours.items.size() != oracle.size()) return false;
      for (std::size_t i = 0; i < ours.items.size(); ++i) {
        if (!same(ours.items[i], oracle[i])) return false;
      }
      return true;
    case nlohmann::json::value_t::object: {
      // The oracle keeps the last of repeated members, as kLastWins does.
      if (ours.type != Type::kObject) return false;
      if (std::set<std::string_view>(ours.keys.begin(), ours.keys.end()).size() != oracle.size()) {
        return false;
      }
      for (const auto& [key, value] : oracle.items()) {
        const JsonValue* member = ours.find(key);
        if (member == nullptr || !same(*member, value)) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

int depth(const nlohmann::json& value) {
  int deepest = 0;
  if (value.is_structured()) {
    for (const auto& item : value) deepest = std::max(deepest, depth(item));
    return deepest + 1;
  }
  return 0;
}

void compare_with_oracle(std::string_view text) {
  auto ours = parse_json(text, RepeatedKeys::kLastWins);
  if (!ours && ours.error().find(" at line ") == std::string::npos) std::abort();
  // The oracle skips a byte-order mark and stops at a zero byte; the reader refuses both.
  if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) {
    if (ours) std::abort();
    return;
  }
  const nlohmann::json oracle = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (oracle.is_discarded()) {
    if (ours) std::abort();
    return;
  }
  if (!ours) {
    // Valid JSON is refused only for its depth.
    if (!ours.error().starts_with("nesting deeper") || depth(oracle) <= kMaxJsonDepth) {
      std::abort();
    }
    return;
  }
  if (!same(*ours, oracle)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  compare_with_oracle(text);
  for (RepeatedKeys keys : {RepeatedKeys::kReject, RepeatedKeys::kLastWins}) {
    auto json = parse_json(text, keys);
    if (!json) continue;
    auto state = read_app_state(*json, text);
    if (!state) continue;
    expect_reads_back(*state, write_state_file_text(*state));
    expect_reads_back(*state, write_compact_json(*state));
  }
  return 0;
}
