#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "shell/shell.h"

// The close guard: the page tells the window whether it holds media that would be lost
// (an answer or a combined video not yet saved), and the window asks before it closes while it
// does. The call is answered by the window's backend, not by the command handler, since only
// the window can act on it. Each backend keeps one CloseGuard, routes calls through
// answer_call(), and on a request to close asks with the texts below when unsaved() is true.
namespace ombrevo::shell {

// set_unsaved_media {unsaved: boolean} -> null
inline constexpr std::string_view kSetUnsavedMediaCommand = "set_unsaved_media";

// The native question shown before closing with unsaved media. The keep choice is the default
// and the one that Escape picks.
inline constexpr std::string_view kCloseGuardTitle = "Ombrevo Desktop";
inline constexpr std::string_view kCloseGuardQuestion = "Discard the unsaved recording?";
inline constexpr std::string_view kCloseGuardDiscard = "Discard and close";
inline constexpr std::string_view kCloseGuardKeep = "Keep working";

class CloseGuard {
 public:
  // Answers set_unsaved_media: records the value and answers null, or fails with
  // "Invalid args ..." in the command bridge's form (the recorded value then stays as it was).
  // nullopt for any other command, which the caller hands to the command handler.
  std::optional<bridge::CommandReply> answer_call(std::string_view command,
                                                  std::string_view args_json);

  // The last value the page sent; false until it sends one.
  bool unsaved() const { return unsaved_; }
  // The page that sent it is gone (its process failed): nothing is unsaved any more.
  void forget() { unsaved_ = false; }

 private:
  bool unsaved_ = false;
};

enum class CloseChoice { kDiscard, kKeep };

// Asks the user whether to discard the unsaved media (kCloseGuardQuestion and its buttons).
using CloseAsker = std::function<CloseChoice()>;

// Whether a request to close the window goes ahead: at once when nothing is unsaved, else only
// when the user chooses to discard. Each backend shows the question its own way.
bool may_close(const CloseGuard& guard, const CloseAsker& ask);

}  // namespace ombrevo::shell
