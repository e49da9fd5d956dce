#include "record/goal_mastery.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "json/json_reader.h"
#include "record/clinical_record.h"
#include "record/goal_mastery_cases.h"

namespace ombrevo::record {
namespace {

using json::JsonValue;

std::optional<std::string> optional_text(const JsonValue* value) {
  if (value == nullptr || value->type != JsonValue::Type::kString) return std::nullopt;
  return std::string(value->text);
}

std::vector<GoalPhaseDays> phases_of(const JsonValue& list) {
  std::vector<GoalPhaseDays> phases;
  for (const JsonValue& item : list.items) {
    GoalPhaseDays phase;
    phase.startDay = std::string(item.find("startDay")->text);
    phase.criterion.percent = item.find("percent")->integer;
    phase.criterion.promptLevel = std::string(item.find("promptLevel")->text);
    phase.criterion.days = item.find("days")->integer;
    phase.criterion.minTrials = item.find("minTrials")->integer;
    phases.push_back(std::move(phase));
  }
  return phases;
}

std::vector<PracticeDay> days_of(const JsonValue& list) {
  std::vector<PracticeDay> days;
  for (const JsonValue& item : list.items) {
    PracticeDay day;
    day.day = std::string(item.find("day")->text);
    for (const JsonValue& entry : item.find("trials")->items) {
      for (std::int64_t i = 0; i < entry.items[2].integer; ++i) {
        day.count(entry.items[0].text, entry.items[1].text);
      }
    }
    days.push_back(std::move(day));
  }
  return days;
}

GoalProgress expected_of(const JsonValue& value) {
  GoalProgress progress;
  progress.state = std::string(value.find("state")->text);
  progress.daysMet = value.find("daysMet")->integer;
  progress.masteredOn = optional_text(value.find("masteredOn"));
  progress.belowSince = optional_text(value.find("belowSince"));
  const JsonValue* baseline = value.find("baseline");
  if (baseline->type == JsonValue::Type::kObject) {
    progress.baseline =
        GoalBaseline{std::string(baseline->find("day")->text), baseline->find("trials")->integer,
                     baseline->find("correct")->integer};
  }
  return progress;
}

// The page's tests read the same table: the two sides of the rule cannot drift.
TEST(GoalMastery, FollowsTheSharedCaseTable) {
  auto table = json::parse_json(kGoalMasteryCases, json::RepeatedKeys::kReject);
  ASSERT_TRUE(table) << table.error();
  const JsonValue* cases = table->find("cases");
  ASSERT_NE(cases, nullptr);
  ASSERT_FALSE(cases->items.empty());
  for (const JsonValue& item : cases->items) {
    SCOPED_TRACE(std::string(item.find("name")->text));
    const JsonValue* end = item.find("endDay");
    std::optional<std::string_view> end_day;
    if (end != nullptr && end->type == JsonValue::Type::kString) end_day = end->text;
    EXPECT_EQ(evaluate_goal(phases_of(*item.find("phases")), days_of(*item.find("days")), end_day),
              expected_of(*item.find("expect")));
  }
}

#ifndef _WIN32
// The page's tests read the same instants: a day of 25 hours and one of 23 keep their trials.
TEST(GoalMastery, LocalDaysFollowTheClockAcrossDaylightSavingTime) {
  auto table = json::parse_json(kGoalMasteryCases, json::RepeatedKeys::kReject);
  ASSERT_TRUE(table) << table.error();
  const JsonValue* cases = table->find("dayCases");
  ASSERT_NE(cases, nullptr);
  const char* saved = std::getenv("TZ");
  const std::string before = saved != nullptr ? saved : "";
  // The rule itself, so that the test needs no time zone database.
  ::setenv("TZ", std::string(cases->find("posixTimeZone")->text).c_str(), 1);
  ::tzset();
  for (const JsonValue& item : cases->find("instants")->items) {
    EXPECT_EQ(local_day_of(item.find("instant")->text), item.find("day")->text)
        << item.find("instant")->text;
  }
  if (saved != nullptr) {
    ::setenv("TZ", before.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}
#endif

}  // namespace
}  // namespace ombrevo::record
