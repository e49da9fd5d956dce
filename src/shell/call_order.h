#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Bridge calls in the order the page made them, whatever order their bodies arrive in, and long
// bodies that travel in parts. Toolkit-free: both backends feed their calls through these.
namespace ombrevo::shell {

// A call's place, from its URL's query: "call=<page>.<number>" (the page's bridge numbers its
// calls 1, 2, ... in the order invoke() was called; <page> is drawn afresh at each page load),
// with "&part=<i>&parts=<k>" for part i of a body sent in k parts, or "&skip=1" when the page
// gave up a call that it may not have delivered.
struct CallTicket {
  std::string page;
  std::uint64_t number = 0;
  std::uint32_t part = 0;
  std::uint32_t parts = 1;
  bool skip = false;
  bool operator==(const CallTicket&) const = default;
};

// The ticket in `query` (the URL's part after "?", without it), or nullopt when it carries none
// or a malformed one: such a call runs in arrival order, as before calls were numbered.
std::optional<CallTicket> parse_call_ticket(std::string_view query);

// The query of `target` (after the first "?", before any "#"), or empty.
std::string_view query_of(std::string_view target);

// The page sends bodies longer than this in parts ...
inline constexpr std::size_t kBodyPartThreshold = std::size_t{64} << 20;
// ... of at most this size each.
inline constexpr std::size_t kMaxBodyPart = std::size_t{16} << 20;
// No call's joined body is longer.
inline constexpr std::size_t kMaxJoinedBody = std::size_t{1} << 30;

// Puts numbered calls into the page's order. `Call` is the backend's handle of one call.
template <typename Call>
class CallOrder {
 public:
  struct Released {
    std::vector<Call> run;      // may run now, in this order
    std::vector<Call> refused;  // came after the page gave them up: answer, do not run
  };

  // A call whose body is whole. Without a ticket it runs at once. A call of a new page first
  // releases whatever the earlier page left waiting (in its order), since that page will send
  // nothing more.
  Released arrive(const std::optional<CallTicket>& ticket, Call call) {
    Released released;
    if (!ticket) {
      released.run.push_back(std::move(call));
      return released;
    }
    if (!follow_page(ticket->page, released)) {
      released.run.push_back(std::move(call));  // a call of a page that has gone: no order left
      return released;
    }
    if (ticket->number < next_ || given_up_.contains(ticket->number) ||
        waiting_.contains(ticket->number)) {
      released.refused.push_back(std::move(call));
      return released;
    }
    waiting_.emplace(ticket->number, std::move(call));
    advance(released);
    return released;
  }

  // The page gave up call `ticket.number` (it could not send it, or its part was refused): later
  // calls no longer wait for it. A number already here, or already run, is not affected.
  Released give_up(const CallTicket& ticket) {
    Released released;
    if (!follow_page(ticket.page, released)) return released;
    if (ticket.number >= next_ && !waiting_.contains(ticket.number)) {
      given_up_.insert(ticket.number);
    }
    advance(released);
    return released;
  }

  // Calls that wait for an earlier one.
  std::size_t waiting() const { return waiting_.size(); }

 private:
  // False when `page` is one that has gone; otherwise makes it the current page.
  bool follow_page(const std::string& page, Released& released) {
    if (page == page_) return true;
    if (gone_pages_.contains(page)) return false;
    for (auto& [number, call] : waiting_) released.run.push_back(std::move(call));
    waiting_.clear();
    given_up_.clear();
    if (!page_.empty()) gone_pages_.insert(std::move(page_));
    page_ = page;
    next_ = 1;
    return true;
  }

  void advance(Released& released) {
    for (;;) {
      if (given_up_.erase(next_) > 0) {
        ++next_;
        continue;
      }
      auto next = waiting_.find(next_);
      if (next == waiting_.end()) return;
      released.run.push_back(std::move(next->second));
      waiting_.erase(next);
      ++next_;
    }
  }

  std::string page_;
  std::set<std::string> gone_pages_;
  std::uint64_t next_ = 1;
  std::map<std::uint64_t, Call> waiting_;
  std::set<std::uint64_t> given_up_;
};

// Joins the parts of long bodies. Parts of one call must come one after another, each once: the
// page sends part i + 1 only after the host took part i.
class BodyParts {
 public:
  enum class Step { kTaken, kComplete, kRefused };
  struct Outcome {
    Step step = Step::kRefused;
    std::string body;   // the joined body, when kComplete
    std::string error;  // why, when kRefused
  };

  // Takes part `ticket.part` of `ticket.parts`. A part out of turn (missing before it, or
  // repeated), one over kMaxBodyPart, or a body over kMaxJoinedBody is refused, and the parts
  // taken so far of that call are dropped.
  // Parts of an earlier page's calls are dropped once a part of a new page comes.
  Outcome add(const CallTicket& ticket, std::string_view part);

  // Drops what was taken of the call (the page gave it up).
  void drop(const CallTicket& ticket) { open_.erase(std::pair{ticket.page, ticket.number}); }

  // Calls with some parts taken.
  std::size_t open() const { return open_.size(); }

 private:
  struct Joining {
    std::uint32_t parts = 0;
    std::uint32_t next = 0;
    std::string body;
  };
  std::string page_;
  std::map<std::pair<std::string, std::uint64_t>, Joining> open_;
};

}  // namespace ombrevo::shell
