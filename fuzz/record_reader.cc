// Reads arbitrary text as the state file would be read. Whatever is accepted must write out and
// read back to an equal record, in both layouts.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "state/json_reader.h"
#include "state/records.h"

namespace {

using namespace ombrevo::state;

void expect_reads_back(const DesktopAppState& state, const std::string& text) {
  auto json = parse_json(text, RepeatedKeys::kReject);
  if (!json) std::abort();
  auto back = read_app_state(*json, text);
  if (!back || !(*back == state)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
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
