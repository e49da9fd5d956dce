#pragma once

#include <functional>

#include "shell/close_guard.h"
#include "shell/webview2/webview_host.h"
#include "shell/webview2/window_policy.h"

// The close guard in the WebView2 window: the page's set_unsaved_media call is the window's
// own command, and a request to close asks first while media is unsaved. The native question
// (TaskDialogIndirect) is thin glue in webview2_shell.cc; the decision lives here.
namespace ombrevo::shell::webview2 {

// The close question's decision is shared with the other backends (shell/close_guard.h).
using shell::CloseAsker;
using shell::CloseChoice;
using shell::may_close;

// Registers set_unsaved_media on `host`, answered at once by `guard` (which must outlive it).
void add_close_guard_command(WebViewHost& host, CloseGuard& guard);

// Acts on a failed engine process: with the page's process gone, the unsaved flag is cleared
// (that media is lost) and the page reloaded; the caller ends the application on kEnd. Returns
// what action_for() decided.
FailureAction handle_process_failure(ProcessFailure failure, WebViewHost& host, CloseGuard& guard);

}  // namespace ombrevo::shell::webview2
