/*
 * Connects one CloseGuard to the window: the page's calls go to the guard, and may_close()
 * consults it.
 */
#include "shell/webview2/close_request.h"

#include <string>

namespace ombrevo::shell::webview2 {

void add_close_guard_command(WebViewHost& host, CloseGuard& guard) {
  host.add_backend_command(std::string(kSetUnsavedMediaCommand),
                           [&guard](std::string_view args_json, AnswerLater answer) {
                             answer(*guard.answer_call(kSetUnsavedMediaCommand, args_json));
                           });
}

bool may_close(const CloseGuard& guard, const CloseAsker& ask) {
  // The order matters: ask() runs only when media is unsaved.
  return !guard.unsaved() || ask() == CloseChoice::kDiscard;
}

}  // namespace ombrevo::shell::webview2
