#include "shell/call_order.h"

#include <gtest/gtest.h>

namespace ombrevo::shell {
namespace {

TEST(CallTickets, ReadFromTheQuery) {
  struct Case {
    const char* query;
    std::optional<CallTicket> ticket;
  };
  const Case cases[] = {
      {"call=ab3.1", CallTicket{"ab3", 1, 0, 1, false}},
      {"call=ab3.42&part=2&parts=5", CallTicket{"ab3", 42, 2, 5, false}},
      {"parts=5&part=0&call=x.7", CallTicket{"x", 7, 0, 5, false}},
      {"call=x.7&skip=1", CallTicket{"x", 7, 0, 1, true}},
      {"", std::nullopt},
      {"call=x.0", std::nullopt},
      {"call=x.07", std::nullopt},
      {"call=.7", std::nullopt},
      {"call=X.7", std::nullopt},
      {"call=x.7&call=x.8", std::nullopt},
      {"call=x.-1", std::nullopt},
      {"call=x.7&part=5&parts=5", std::nullopt},
      {"call=x.7&part=1", std::nullopt},
      {"call=x.7&parts=0&part=0", std::nullopt},
      {"call=x.7&other=1", std::nullopt},
      {"call=x.7&skip=1&part=0&parts=2", std::nullopt},
      {"call=x.99999999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_call_ticket(c.query), c.ticket) << c.query;
  }
  EXPECT_EQ(query_of("/invoke/x?call=a.1#f"), "call=a.1");
  EXPECT_EQ(query_of("/invoke/x"), "");
}

CallTicket ticket(const char* page, std::uint64_t number) { return {page, number, 0, 1, false}; }

TEST(CallOrder, RunsCallsInThePagesOrderWhateverOrderTheyArriveIn) {
  // Each step: a call arriving (or given up), and what may run then.
  struct Step {
    const char* page;
    std::uint64_t number;  // 0: no ticket
    bool give_up;
    std::vector<int> run;
    std::vector<int> refused;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"in order", {{"a", 1, false, {1}, {}}, {"a", 2, false, {2}, {}}}},
      {"a small call waits for an earlier large one",
       {{"a", 2, false, {}, {}}, {"a", 3, false, {}, {}}, {"a", 1, false, {1, 2, 3}, {}}}},
      {"a call without a ticket runs at once",
       {{"a", 2, false, {}, {}}, {"", 0, false, {0}, {}}, {"a", 1, false, {1, 2}, {}}}},
      {"a call given up lets the later ones go, and is refused when it comes after all",
       {{"a", 2, false, {}, {}}, {"a", 1, true, {2}, {}}, {"a", 1, false, {}, {1}}}},
      {"a repeated number is refused", {{"a", 1, false, {1}, {}}, {"a", 1, false, {}, {1}}}},
      {"a new page releases what the gone one left waiting, then starts at 1",
       {{"a", 3, false, {}, {}},
        {"b", 2, false, {3}, {}},
        {"b", 1, false, {1, 2}, {}},
        {"a", 4, false, {4}, {}}}},
  };
  for (const Case& c : cases) {
    CallOrder<int> order;
    for (const Step& step : c.steps) {
      std::optional<CallTicket> t;
      if (step.number > 0) t = ticket(step.page, step.number);
      CallOrder<int>::Released released =
          step.give_up ? order.give_up(*t) : order.arrive(t, static_cast<int>(step.number));
      EXPECT_EQ(released.run, step.run) << c.name << ", call " << step.number;
      EXPECT_EQ(released.refused, step.refused) << c.name << ", call " << step.number;
    }
  }
}

TEST(BodyParts, JoinsPartsInTurnAndRefusesAMissingOrRepeatedOne) {
  using Step = BodyParts::Step;
  struct Part {
    std::uint32_t part, parts;
    const char* bytes;
    Step step;
  };
  struct Case {
    const char* name;
    std::vector<Part> parts;
    const char* joined;     // when the last step completes
    const char* error_has;  // when the last step refuses
  };
  const Case cases[] = {
      {"three in turn",
       {{0, 3, "ab", Step::kTaken}, {1, 3, "cd", Step::kTaken}, {2, 3, "e", Step::kComplete}},
       "abcde",
       ""},
      {"a missing part",
       {{0, 3, "ab", Step::kTaken}, {2, 3, "e", Step::kRefused}},
       "",
       "1 is missing"},
      {"a repeated part",
       {{0, 3, "ab", Step::kTaken}, {0, 3, "ab", Step::kRefused}},
       "",
       "came twice"},
      {"not from the first", {{1, 3, "cd", Step::kRefused}}, "", "came first"},
      {"counts that disagree",
       {{0, 3, "ab", Step::kTaken}, {1, 4, "cd", Step::kRefused}},
       "",
       "disagree"},
      {"a refused call starts again only from its first part",
       {{0, 2, "ab", Step::kTaken},
        {0, 2, "ab", Step::kRefused},
        {1, 2, "cd", Step::kRefused},
        {0, 2, "xy", Step::kTaken},
        {1, 2, "z", Step::kComplete}},
       "xyz",
       ""},
  };
  for (const Case& c : cases) {
    BodyParts parts;
    BodyParts::Outcome outcome;
    for (const Part& part : c.parts) {
      outcome = parts.add({"p", 9, part.part, part.parts, false}, part.bytes);
      ASSERT_EQ(outcome.step, part.step) << c.name << ", part " << part.part;
    }
    if (outcome.step == Step::kComplete) {
      EXPECT_EQ(outcome.body, c.joined) << c.name;
    }
    if (outcome.step == Step::kRefused) {
      EXPECT_NE(outcome.error.find(c.error_has), std::string::npos)
          << c.name << ": " << outcome.error;
      EXPECT_TRUE(outcome.error.starts_with("The call's body did not arrive whole: "));
    }
    EXPECT_EQ(parts.open(), outcome.step == Step::kTaken ? 1u : 0u) << c.name;
  }
  // Parts of two calls may interleave; an over-long part is refused.
  BodyParts parts;
  EXPECT_EQ(parts.add({"p", 1, 0, 2, false}, "a").step, Step::kTaken);
  EXPECT_EQ(parts.add({"p", 2, 0, 2, false}, "b").step, Step::kTaken);
  EXPECT_EQ(parts.add({"p", 1, 1, 2, false}, "c").body, "ac");
  EXPECT_EQ(parts.add({"p", 2, 1, 2, false}, std::string(kMaxBodyPart + 1, 'x')).step,
            Step::kRefused);
  // A new page drops what an earlier one left half sent.
  EXPECT_EQ(parts.add({"p", 3, 0, 2, false}, "a").step, Step::kTaken);
  EXPECT_EQ(parts.add({"q", 1, 0, 2, false}, "a").step, Step::kTaken);
  EXPECT_EQ(parts.open(), 1u);
}

}  // namespace
}  // namespace ombrevo::shell
