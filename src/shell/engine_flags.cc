/*
 * Splits the flag text into words at white space and looks for one that is the switch itself or
 * the switch followed by "=".
 */
#include "shell/engine_flags.h"

namespace ombrevo::shell {

bool engine_gpu_disabled(std::string_view engine_flags) {
  constexpr std::string_view kSwitch = "--disable-gpu";
  constexpr std::string_view kSpace = " \t\r\n";
  std::string_view rest = engine_flags;
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(kSpace);
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    // For the last word find_first_of gives npos, and substr then takes everything left.
    const std::string_view word = rest.substr(0, rest.find_first_of(kSpace));
    rest.remove_prefix(word.size());
    if (word.substr(0, kSwitch.size()) != kSwitch) continue;
    // The size test comes first, so the index is read only when the word has a character after the
    // switch.
    if (word.size() == kSwitch.size() || word[kSwitch.size()] == '=') return true;
  }
  return false;
}

}  // namespace ombrevo::shell
