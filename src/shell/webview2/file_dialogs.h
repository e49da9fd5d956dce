#pragma once

#include <functional>

#include "shell/webview2/webview_host.h"

// choose_save_file and choose_open_file (shell.h) in the WebView2 window: the common item
// dialog (IFileSaveDialog, IFileOpenDialog), modal to the window, shown once the call's
// handler has returned so that the dialog's own message loop never runs inside an engine
// callback. Answers the chosen path as JSON text, null when cancelled, or
// "Could not open the file dialog: " and the system's description.
namespace ombrevo::shell::webview2 {

// Registers both commands on `host`; `owner` gives the window the dialogs belong to.
void add_file_dialog_commands(WebViewHost& host, std::function<HWND()> owner);

}  // namespace ombrevo::shell::webview2
