#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The rules of one trial, which the page applies too; both sides are tested against
// page/domain/trial-rule-cases.json.
namespace ombrevo::record {

inline constexpr std::array<std::string_view, 4> kTrialResults = {"correct", "partly-correct",
                                                                  "incorrect", "no-response"};
// Ordered from the least support to the most.
inline constexpr std::array<std::string_view, 5> kTrialPromptLevels = {
    "independent", "gestural", "verbal", "model", "physical"};
// The longest note a trial or a practice day keeps, in characters (code points).
inline constexpr std::int64_t kMaxNoteCharacters = 500;

bool is_trial_result(std::string_view text);
bool is_prompt_level(std::string_view text);

// Whether the result counts as correct in every figure: "correct" only.
bool counts_as_correct(std::string_view result);

// The note as it is kept: a view of `note` without the Unicode white space around it, or nullopt
// when nothing else is left (an empty or whitespace-only note is no note). `note` is UTF-8.
std::optional<std::string_view> kept_note(std::optional<std::string_view> note);

// Characters (code points) of well-formed UTF-8 text.
std::size_t count_characters(std::string_view utf8);

}  // namespace ombrevo::record
