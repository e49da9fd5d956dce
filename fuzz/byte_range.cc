// Decides arbitrary Range headers for arbitrary file sizes (the first 8 input bytes). A partial
// answer must lie inside the file; an unsatisfiable one must really start past its end; blanks
// around the value change nothing; and every plain "bytes=first-last" form must get exactly
// the bytes it names, clamped to the file and to kMaxRangeAnswer bytes from its first byte.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "shell/http_message.h"

namespace {

using ombrevo::shell::decide_range;
using ombrevo::shell::kMaxRangeAnswer;
using ombrevo::shell::RangeDecision;
using ombrevo::shell::RangeKind;

void check(bool condition) {
  if (!condition) std::abort();
}

bool same(const RangeDecision& a, const RangeDecision& b) {
  return a.kind == b.kind && (a.kind != RangeKind::kPartial ||
                              (a.range.first == b.range.first && a.range.last == b.range.last));
}

std::optional<std::uint64_t> digits(std::string_view s) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return {};
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc()) return {};
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  std::uint64_t file_size = 0;
  std::memcpy(&file_size, data, 8);
  if (data[0] & 1) file_size %= 4096;  // small files too, where the edges are
  std::string_view header(reinterpret_cast<const char*>(data + 8), size - 8);

  RangeDecision decision = decide_range(header, file_size);
  if (decision.kind == RangeKind::kPartial) {
    check(decision.range.first <= decision.range.last && decision.range.last < file_size);
    check(decision.range.last - decision.range.first < kMaxRangeAnswer);
  }
  check(same(decision, decide_range(" \t" + std::string(header) + "\t ", file_size)));
  check(decide_range(std::nullopt, file_size).kind == RangeKind::kWhole);

  // The plain form against plain arithmetic.
  if (header.starts_with("bytes=")) {
    std::string_view ranges = header.substr(6);
    std::size_t dash = ranges.find('-');
    if (dash != std::string_view::npos) {
      auto first = digits(ranges.substr(0, dash));
      auto last = digits(ranges.substr(dash + 1));
      if (first && last && *first <= *last) {
        if (*first >= file_size) {
          check(decision.kind == RangeKind::kUnsatisfiable);
        } else {
          check(decision.kind == RangeKind::kPartial && decision.range.first == *first &&
                decision.range.last == *first + std::min({*last - *first, file_size - 1 - *first,
                                                          kMaxRangeAnswer - 1}));
        }
      }
      if (dash == 0 && last && *last > 0 && file_size > 0) {
        std::uint64_t first_byte = file_size - std::min(*last, file_size);
        check(decision.kind == RangeKind::kPartial && decision.range.first == first_byte &&
              decision.range.last ==
                  first_byte + std::min(file_size - 1 - first_byte, kMaxRangeAnswer - 1));
      }
    }
  }
  if (decision.kind == RangeKind::kUnsatisfiable) check(header.find('-') != std::string_view::npos);
  return 0;
}
