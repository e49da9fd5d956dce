#include "record/trial_rules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "record/clinical_record.h"
#include "record/trial_rule_cases.h"
#include "state/json_reader.h"

namespace ombrevo::record {
namespace {

using state::JsonValue;

// The page's tests read the same table: the two sides of a trial's rules cannot drift.
JsonValue cases() {
  auto table = state::parse_json(kTrialRuleCases, state::RepeatedKeys::kReject);
  EXPECT_TRUE(table) << table.error();
  return table ? std::move(*table) : JsonValue{};
}

std::vector<std::string_view> texts(const JsonValue* list) {
  std::vector<std::string_view> out;
  if (list != nullptr) {
    for (const JsonValue& item : list->items) out.push_back(item.text);
  }
  return out;
}

TEST(TrialRules, NameTheSharedResultsPromptLevelsAndCorrectResult) {
  const JsonValue table = cases();
  EXPECT_EQ(std::vector<std::string_view>(kTrialResults.begin(), kTrialResults.end()),
            texts(table.find("results")));
  EXPECT_EQ(std::vector<std::string_view>(kTrialPromptLevels.begin(), kTrialPromptLevels.end()),
            texts(table.find("promptLevels")));
  std::vector<std::string_view> correct;
  for (std::string_view result : kTrialResults) {
    if (counts_as_correct(result)) correct.push_back(result);
  }
  EXPECT_EQ(correct, texts(table.find("correctResults")));
  for (std::string_view level : kPromptLevelOrder) EXPECT_TRUE(is_prompt_level(level)) << level;
  EXPECT_FALSE(is_trial_result("Correct"));
  EXPECT_FALSE(is_prompt_level(""));
  ASSERT_NE(table.find("maxNoteCharacters"), nullptr);
  EXPECT_EQ(table.find("maxNoteCharacters")->integer, kMaxNoteCharacters);
}

TEST(TrialRules, KeepNotesAsTheSharedTableSays) {
  const JsonValue table = cases();
  const JsonValue* notes = table.find("notes");
  ASSERT_NE(notes, nullptr);
  ASSERT_FALSE(notes->items.empty());
  for (const JsonValue& item : notes->items) {
    SCOPED_TRACE(std::string(item.find("name")->text));
    const JsonValue* given = item.find("given");
    const JsonValue* kept = item.find("kept");
    std::optional<std::string_view> note;
    if (given->type == JsonValue::Type::kString) note = given->text;
    std::optional<std::string_view> expected;
    if (kept->type == JsonValue::Type::kString) expected = kept->text;
    EXPECT_EQ(kept_note(note), expected);
  }
}

TEST(TrialRules, CountNoteLengthsAsTheSharedTableSays) {
  const JsonValue table = cases();
  const JsonValue* lengths = table.find("noteLengths");
  ASSERT_NE(lengths, nullptr);
  for (const JsonValue& item : lengths->items) {
    SCOPED_TRACE(std::string(item.find("name")->text));
    const JsonValue* padding = item.find("padding");
    const std::string pad = padding != nullptr ? std::string(padding->text) : "";
    std::string note = pad;
    for (std::int64_t i = 0; i < item.find("count")->integer; ++i) {
      note += item.find("character")->text;
    }
    note += pad;
    auto kept = kept_note(note);
    ASSERT_TRUE(kept);
    EXPECT_EQ(static_cast<std::int64_t>(count_characters(*kept)) <= kMaxNoteCharacters,
              item.find("kept")->boolean);
  }
}

#ifndef _WIN32
// A day of 23 hours and one of 25 keep their trials, at both ends of daylight saving time.
TEST(TrialRules, LocalDaysFollowTheClockAcrossDaylightSavingTime) {
  const JsonValue table = cases();
  const JsonValue* days = table.find("dayCases");
  ASSERT_NE(days, nullptr);
  const char* saved = std::getenv("TZ");
  const std::string before = saved != nullptr ? saved : "";
  // The rule itself, so that the test needs no time zone database.
  ::setenv("TZ", std::string(days->find("posixTimeZone")->text).c_str(), 1);
  ::tzset();
  for (const JsonValue& item : days->find("instants")->items) {
    EXPECT_EQ(local_day_of(item.find("instant")->text), item.find("day")->text)
        << item.find("instant")->text;
  }
  // Each day's first instant is its own, and the first of the next day is not.
  for (const JsonValue& item : days->find("days")->items) {
    EXPECT_EQ(local_day_of(item.find("from")->text), item.find("day")->text);
    EXPECT_NE(local_day_of(item.find("to")->text), item.find("day")->text);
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
