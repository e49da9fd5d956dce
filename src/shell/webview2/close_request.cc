#include "shell/webview2/close_request.h"

#include <string>

namespace ombrevo::shell::webview2 {

void add_close_guard_command(WebViewHost& host, CloseGuard& guard) {
  host.add_backend_command(std::string(kSetUnsavedMediaCommand),
                           [&guard](std::string_view args_json, AnswerLater answer) {
                             answer(*guard.answer_call(kSetUnsavedMediaCommand, args_json));
                           });
}

FailureAction handle_process_failure(ProcessFailure failure, WebViewHost& host, CloseGuard& guard) {
  FailureAction action = action_for(failure);
  if (action == FailureAction::kReloadPage) {
    guard.forget();
    host.reload_after_failure();
  } else if (action == FailureAction::kEnd) {
    // Nothing is left to save: closing must not ask about it.
    guard.forget();
  }
  return action;
}

}  // namespace ombrevo::shell::webview2
