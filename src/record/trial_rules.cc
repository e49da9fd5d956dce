#include "record/trial_rules.h"

#include "platform/utf8.h"

namespace ombrevo::record {

bool is_trial_result(std::string_view text) {
  for (std::string_view result : kTrialResults) {
    if (text == result) return true;
  }
  return false;
}

bool is_prompt_level(std::string_view text) {
  for (std::string_view level : kTrialPromptLevels) {
    if (text == level) return true;
  }
  return false;
}

bool counts_as_correct(std::string_view result) { return result == kTrialResults[0]; }

std::optional<std::string_view> kept_note(std::optional<std::string_view> note) {
  if (!note) return std::nullopt;
  std::string_view trimmed = platform::trim_unicode_whitespace(*note);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::size_t count_characters(std::string_view utf8) {
  std::size_t count = 0;
  for (char c : utf8) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace ombrevo::record
