#include "shell/http_message.h"

#include "state/records.h"

#include <algorithm>
#include <charconv>

namespace ombrevo::shell {
namespace {

// Folds only ASCII letters, so the result does not depend on the locale. The size test must come
// first, because std::equal reads as many characters from `b` as `a` has.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Strips spaces and tabs only; a carriage return at the edge of a value stays and is then refused
// by has_control_char.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Field values and targets carry no control characters but tab: a stray CR or NUL is refused,
// not passed on.
bool has_control_char(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    // Without the cast, bytes from 0x80 up could be negative where char is signed and would be
    // refused as control characters.
    auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t') || u == 0x7f;
  });
}

// The whole text must be digits: from_chars takes no sign or leading space for an unsigned type,
// stops early at the "x" of "9x", and reports a number beyond 64 bits as an error.
std::optional<std::uint64_t> parse_digits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Unknown";
  }
}

}  // namespace

std::optional<std::string_view> HttpRequestHead::header(std::string_view name) const {
  // The view returned points into this object's own string, so it must not outlive the head or a
  // change to its headers.
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

HeadParse parse_request_head(std::string_view buffer, std::size_t max_head_size) {
  HeadParse result;
  std::size_t end = buffer.find("\r\n\r\n");
  // A line feed without its carriage return would never meet the blank line searched for:
  // refuse it as soon as it arrives instead of waiting for more.
  std::string_view searched = buffer.substr(0, std::min(end, buffer.size()));
  // When the blank line has arrived, the search stops before it, so line feeds in a body behind
  // the head are not judged.
  for (std::size_t lf = searched.find('\n'); lf != std::string_view::npos;
       lf = searched.find('\n', lf + 1)) {
    if (lf == 0 || searched[lf - 1] != '\r') {
      result.status = HeadStatus::kInvalid;
      return result;
    }
  }
  if (end == std::string_view::npos) {
    // A buffer of exactly max_head_size bytes still counts as incomplete; one byte more without a
    // blank line is invalid.
    result.status = buffer.size() > max_head_size ? HeadStatus::kInvalid : HeadStatus::kIncomplete;
    return result;
  }
  // The four bytes of the blank line count towards the limit too.
  if (end + 4 > max_head_size) {
    result.status = HeadStatus::kInvalid;
    return result;
  }
  // Set ahead of the checks so that each early return below reports a malformed head; only the end
  // of the function changes it. The head may be partly filled on such a return.
  result.status = HeadStatus::kInvalid;
  std::string_view head = buffer.substr(0, end);
  std::size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  std::size_t sp1 = request_line.find(' ');
  // Searching from both ends puts any extra space into the target, where it is refused. Equal
  // positions mean a single space, as in "GET /", so the version is missing.
  std::size_t sp2 = request_line.rfind(' ');
  if (sp1 == std::string_view::npos || sp1 == sp2) return result;
  std::string_view method = request_line.substr(0, sp1);
  std::string_view target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = request_line.substr(sp2 + 1);
  if (method.empty() || !std::all_of(method.begin(), method.end(), is_token_char)) return result;
  if (target.empty() || target.front() != '/' || target.find(' ') != std::string_view::npos ||
      has_control_char(target)) {
    return result;
  }
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return result;
  result.head.method = method;
  result.head.target = target;

  // Without header lines line_end is npos, and adding 2 would wrap round to 1 and read the request
  // line as a header.
  std::string_view rest = line_end == std::string_view::npos ? "" : head.substr(line_end + 2);
  while (!rest.empty()) {
    std::size_t next = rest.find("\r\n");
    std::string_view line = rest.substr(0, next);
    rest = next == std::string_view::npos ? "" : rest.substr(next + 2);
    std::size_t colon = line.find(':');
    // A continuation line is not joined to the one before: it fails here without a colon, or below
    // because its name would start with white space.
    if (colon == 0 || colon == std::string_view::npos) return result;
    std::string_view name = line.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), is_token_char)) return result;
    std::string_view value = trim(line.substr(colon + 1));
    if (has_control_char(value)) return result;
    result.head.headers.emplace_back(name, value);
  }
  result.status = HeadStatus::kComplete;
  result.size = end + 4;
  return result;
}

RangeDecision decide_range(std::optional<std::string_view> range_header, std::uint64_t size) {
  RangeDecision whole;
  if (!range_header) return whole;
  std::string_view ranges = trim(*range_header);
  if (ranges.size() < 6 || !iequals(ranges.substr(0, 6), "bytes=")) return whole;
  ranges = trim(ranges.substr(6));
  if (ranges.find(',') != std::string_view::npos) return whole;
  std::size_t dash = ranges.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view first_text = trim(ranges.substr(0, dash));
  std::string_view last_text = trim(ranges.substr(dash + 1));
  RangeDecision unsatisfiable{RangeKind::kUnsatisfiable, {}};

  if (first_text.empty()) {
    auto suffix = parse_digits(last_text);
    if (!suffix) return whole;
    if (*suffix == 0 || size == 0) return unsatisfiable;
    std::uint64_t length = std::min(*suffix, size);
    std::uint64_t first = size - length;
    return {RangeKind::kPartial, {first, first + std::min(length, kMaxRangeAnswer) - 1}};
  }
  auto first = parse_digits(first_text);
  if (!first) return whole;
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!last_text.empty()) {
    auto given = parse_digits(last_text);
    if (!given || *given < *first) return whole;
    last = std::min(*given, last);
  }
  if (*first >= size) return unsatisfiable;
  // Counted from the first byte, which cannot overflow: last - first < size.
  return {RangeKind::kPartial, {*first, *first + std::min(last - *first, kMaxRangeAnswer - 1)}};
}

std::string response_head(int status,
                          const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) + "\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  out += "\r\n";
  return out;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Collects the differing bits of all bytes and has no early exit, so the position of the first
  // difference does not change the number of steps.
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff = static_cast<unsigned char>(
        diff | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
  }
  return diff == 0;
}

}  // namespace ombrevo::shell
