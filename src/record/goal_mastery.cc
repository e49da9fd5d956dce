#include "record/goal_mastery.h"

namespace ombrevo::record {
namespace {

std::size_t level_index(std::string_view prompt_level) {
  for (std::size_t i = 0; i < kPromptLevelOrder.size(); ++i) {
    if (kPromptLevelOrder[i] == prompt_level) return i;
  }
  return kPromptLevelOrder.size();
}

std::int64_t correct_at_level(const PracticeDay& day, std::string_view prompt_level) {
  const std::size_t limit = level_index(prompt_level);
  std::int64_t sum = 0;
  for (std::size_t i = 0; i <= limit && i < day.correctByLevel.size(); ++i) {
    sum += day.correctByLevel[i];
  }
  return sum;
}

bool meets(const PracticeDay& day, const GoalCriterion& criterion) {
  return correct_at_level(day, criterion.promptLevel) * 100 >= criterion.percent * day.trials;
}

}  // namespace

void PracticeDay::count(std::string_view result, std::string_view prompt_level) {
  trials += 1;
  const std::size_t level = level_index(prompt_level);
  if (counts_as_correct(result) && level < correctByLevel.size()) correctByLevel[level] += 1;
}

GoalProgress evaluate_goal(const std::vector<GoalPhaseDays>& phases,
                           const std::vector<PracticeDay>& days,
                           std::optional<std::string_view> end_day) {
  GoalProgress progress;
  if (phases.empty()) return progress;
  const GoalPhaseDays& first = phases.front();
  const GoalPhaseDays& current = phases.back();
  std::int64_t run = 0;
  std::int64_t below = 0;
  std::optional<std::string> below_start;
  for (const PracticeDay& day : days) {
    if (day.trials == 0 || day.day < first.startDay) continue;
    if (end_day && day.day > *end_day) continue;
    if (!progress.baseline) {
      progress.baseline =
          GoalBaseline{day.day, day.trials, correct_at_level(day, first.criterion.promptLevel)};
    }
    if (day.day < current.startDay) continue;
    if (progress.state == "not-started") progress.state = "in-progress";
    if (day.trials < current.criterion.minTrials) continue;
    const bool met = meets(day, current.criterion);
    if (!progress.masteredOn) {
      run = met ? run + 1 : 0;
      if (run >= current.criterion.days) {
        progress.masteredOn = day.day;
        progress.state = "mastered";
      }
    } else if (met) {
      below = 0;
      below_start.reset();
    } else {
      below += 1;
      if (!below_start) below_start = day.day;
    }
  }
  progress.daysMet = progress.masteredOn ? current.criterion.days : run;
  if (below >= 2) progress.belowSince = below_start;
  return progress;
}

}  // namespace ombrevo::record
