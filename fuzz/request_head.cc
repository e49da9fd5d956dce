// Parses arbitrary bytes as a request head. A complete head must be well formed and end at its
// first blank line; a head that will turn out complete is never refused while it is still
// arriving; a refusal of the bytes so far stays a refusal whatever follows; and no input past
// the size limit is left waiting for more.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/http_message.h"

namespace {

using ombrevo::shell::HeadParse;
using ombrevo::shell::HeadStatus;
using ombrevo::shell::parse_request_head;

constexpr std::size_t kMaxHead = 512;

void check(bool condition) {
  if (!condition) std::abort();
}

bool has_line_break(std::string_view s) {
  return s.find('\r') != std::string_view::npos || s.find('\n') != std::string_view::npos;
}

void check_complete(std::string_view text, const HeadParse& parsed) {
  check(parsed.size >= 4 && parsed.size <= text.size() && parsed.size <= kMaxHead);
  std::string_view head = text.substr(0, parsed.size);
  check(head.substr(head.size() - 4) == "\r\n\r\n");
  check(head.find("\r\n\r\n") == head.size() - 4);
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (head[i] == '\n') check(i > 0 && head[i - 1] == '\r');
  }
  const auto& h = parsed.head;
  check(!h.method.empty() && h.method.find(' ') == std::string::npos && !has_line_break(h.method));
  check(!h.target.empty() && h.target.front() == '/');
  check(h.target.find(' ') == std::string::npos && !has_line_break(h.target));
  for (const auto& [name, value] : h.headers) {
    check(!name.empty() && name.find(':') == std::string::npos && !has_line_break(name));
    check(!has_line_break(value));
    if (!value.empty()) {
      check(value.front() != ' ' && value.front() != '\t');
      check(value.back() != ' ' && value.back() != '\t');
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  HeadParse whole = parse_request_head(text, kMaxHead);
  if (text.size() > kMaxHead) check(whole.status != HeadStatus::kIncomplete);
  if (whole.status == HeadStatus::kComplete) check_complete(text, whole);

  // The same bytes arriving in two pieces: the first piece alone must not decide otherwise.
  std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  HeadParse early = parse_request_head(text.substr(0, cut), kMaxHead);
  if (whole.status == HeadStatus::kComplete) {
    if (cut < whole.size) {
      check(early.status == HeadStatus::kIncomplete);
    } else {
      check(early.status == HeadStatus::kComplete && early.size == whole.size);
      check(early.head.target == whole.head.target && early.head.headers == whole.head.headers);
    }
  }
  if (early.status == HeadStatus::kInvalid) check(whole.status == HeadStatus::kInvalid);
  return 0;
}
