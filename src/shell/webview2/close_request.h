#pragma once

#include <functional>

#include "shell/close_guard.h"
#include "shell/webview2/webview_host.h"
#include "shell/webview2/window_policy.h"

// The close guard in the WebView2 window: the page's set_unsaved_media call is the window's
// own command, and a request to close asks first while media is unsaved. The native question
// (TaskDialogIndirect) is thin glue in webview2_shell.cc; the decision lives here.
namespace ombrevo::shell::webview2 {

enum class CloseChoice { kDiscard, kKeep };

// Asks the user whether to discard the unsaved media (kCloseGuardQuestion and its buttons).
using CloseAsker = std::function<CloseChoice()>;

// Registers set_unsaved_media on `host`, answered at once by `guard` (which must outlive it).
void add_close_guard_command(WebViewHost& host, CloseGuard& guard);

// Whether a request to close the window goes ahead: at once when nothing is unsaved, else only
// when the user chooses to discard.
bool may_close(const CloseGuard& guard, const CloseAsker& ask);

// Acts on a failed engine process: with the page's process gone, the unsaved flag is cleared
// (that media is lost) and the page reloaded; the caller ends the application on kEnd. Returns
// what action_for() decided.
FailureAction handle_process_failure(ProcessFailure failure, WebViewHost& host, CloseGuard& guard);

}  // namespace ombrevo::shell::webview2
