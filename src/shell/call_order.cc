#include "shell/call_order.h"

#include <algorithm>
#include <charconv>

namespace ombrevo::shell {
namespace {

template <typename Number>
std::optional<Number> parse_number(std::string_view text) {
  Number value = 0;
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_page_name(std::string_view text) {
  return !text.empty() && text.size() <= 32 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  });
}

}  // namespace

std::string_view query_of(std::string_view target) {
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return {};
  std::string_view query = target.substr(question + 1);
  return query.substr(0, query.find('#'));
}

std::optional<CallTicket> parse_call_ticket(std::string_view query) {
  CallTicket ticket;
  bool numbered = false, has_part = false, has_parts = false;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view name = pair.substr(0, equals);
    const std::string_view value = pair.substr(equals + 1);
    if (name == "call" && !numbered) {
      const std::size_t dot = value.find('.');
      if (dot == std::string_view::npos || !is_page_name(value.substr(0, dot))) {
        return std::nullopt;
      }
      auto number = parse_number<std::uint64_t>(value.substr(dot + 1));
      if (!number || *number == 0) return std::nullopt;
      ticket.page = std::string(value.substr(0, dot));
      ticket.number = *number;
      numbered = true;
    } else if (name == "part" && !has_part) {
      auto part = parse_number<std::uint32_t>(value);
      if (!part) return std::nullopt;
      ticket.part = *part;
      has_part = true;
    } else if (name == "parts" && !has_parts) {
      auto parts = parse_number<std::uint32_t>(value);
      if (!parts || *parts == 0) return std::nullopt;
      ticket.parts = *parts;
      has_parts = true;
    } else if (name == "skip" && value == "1" && !ticket.skip) {
      ticket.skip = true;
    } else {
      return std::nullopt;
    }
  }
  if (!numbered || has_part != has_parts || ticket.part >= ticket.parts) return std::nullopt;
  if (ticket.skip && has_parts) return std::nullopt;
  return ticket;
}

BodyParts::Outcome BodyParts::add(const CallTicket& ticket, std::string_view part) {
  if (ticket.page != page_) {
    open_.clear();
    page_ = ticket.page;
  }
  const auto key = std::pair{ticket.page, ticket.number};
  auto refuse = [&](std::string why) {
    open_.erase(key);
    return Outcome{Step::kRefused, {}, "The call's body did not arrive whole: " + why};
  };
  if (part.size() > kMaxBodyPart) return refuse("a part is longer than 16 MiB");
  auto joining = open_.find(key);
  if (joining == open_.end()) {
    if (ticket.part != 0) return refuse("part " + std::to_string(ticket.part) + " came first");
    if (ticket.parts < 2) return refuse("a body in parts needs two or more");
    joining = open_.emplace(key, Joining{ticket.parts, 0, {}}).first;
  } else if (ticket.parts != joining->second.parts) {
    return refuse("its parts disagree on how many there are");
  } else if (ticket.part != joining->second.next) {
    return refuse(ticket.part < joining->second.next
                      ? "part " + std::to_string(ticket.part) + " came twice"
                      : "part " + std::to_string(joining->second.next) + " is missing");
  }
  Joining& body = joining->second;
  if (body.body.size() + part.size() > kMaxJoinedBody) return refuse("it is longer than 1 GiB");
  body.body.append(part);
  if (++body.next < body.parts) return Outcome{Step::kTaken, {}, {}};
  Outcome complete{Step::kComplete, std::move(body.body), {}};
  open_.erase(joining);
  return complete;
}

}  // namespace ombrevo::shell
