#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/trial_rules.h"

// The mastery rule of a goal, over the practice days of its scenario; the page applies the same
// rule, and both are tested against page/domain/goal-mastery-cases.json.
//
// A day meets the criterion when at least `percent` % of its trials were correct at a prompt
// level no more supportive than `promptLevel` (independent, gestural, verbal, model, physical).
// A day with fewer than `minTrials` trials neither counts nor breaks the run. The goal is
// mastered on the day that completes `days` consecutive days met; mastery is kept, but two or
// more days below the criterion at the end mark it below criterion since the first of them. A
// change of criterion is a new phase whose run starts afresh on its own start day.
namespace ombrevo::record {

// The prompt levels from the least support to the most, as a trial names them.
inline constexpr const auto& kPromptLevelOrder = kTrialPromptLevels;

struct GoalCriterion {
  std::int64_t percent = 80;
  std::string promptLevel = "independent";
  std::int64_t days = 3;
  std::int64_t minTrials = 5;
};

// A criterion from its local start day ("YYYY-MM-DD") on, until the next phase starts.
struct GoalPhaseDays {
  std::string startDay;
  GoalCriterion criterion;
};

// One practice day: its trials, and how many were correct at each prompt level.
struct PracticeDay {
  std::string day;
  std::int64_t trials = 0;
  std::array<std::int64_t, kPromptLevelOrder.size()> correctByLevel{};

  void count(std::string_view result, std::string_view prompt_level);
};

struct GoalBaseline {
  std::string day;
  std::int64_t trials = 0;
  std::int64_t correct = 0;

  bool operator==(const GoalBaseline&) const = default;
};

struct GoalProgress {
  std::string state = "not-started";  // "not-started", "in-progress", "mastered"
  std::int64_t daysMet = 0;
  std::optional<std::string> masteredOn;
  std::optional<std::string> belowSince;
  std::optional<GoalBaseline> baseline;

  bool operator==(const GoalProgress&) const = default;
};

// The progress from the phases (oldest first) and the practice days (ascending, one entry per
// day); days after `end_day` are left out.
GoalProgress evaluate_goal(const std::vector<GoalPhaseDays>& phases,
                           const std::vector<PracticeDay>& days,
                           std::optional<std::string_view> end_day);

}  // namespace ombrevo::record
