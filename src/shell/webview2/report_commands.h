#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "shell/webview2/webview_host.h"

// save_progress_report_pdf and open_media_file in the WebView2 window (bridge/shell_calls.h):
// the core reserves and checks the files, the engine prints and the system opens. The engine
// and the system are reached through ReportActions, so that the logic is tested with fakes.
namespace ombrevo::shell::webview2 {

// Paper size in inches, as the engine's print settings take it.
struct PaperSize {
  double width = 0;
  double height = 0;
  bool operator==(const PaperSize&) const = default;
};
inline constexpr PaperSize kA4{8.27, 11.69};
inline constexpr PaperSize kLetter{8.5, 11.0};

// The paper of the user's region from the locale's measurement system (LOCALE_IMEASURE: "0"
// metric, "1" U.S.): Letter for U.S., A4 otherwise.
PaperSize paper_for_measure(std::wstring_view measure);

struct ReportActions {
  // Prints the page as it shows now into `path` (replacing its bytes); calls `printed` once,
  // later, with whether a PDF was written.
  std::function<void(const std::filesystem::path& path, std::function<void(bool)> printed)>
      print_to_pdf;
  // Hands `file` to the system's viewer; false when the system could not.
  std::function<bool(const std::filesystem::path& file)> open_file;
  // Where the client folders are.
  platform::Env env;
};

// Registers both commands on `host`: the report is answered once printed (its path as JSON
// text, or an error with the reserved file discarded); calls behind it wait for it.
void add_report_commands(WebViewHost& host, ReportActions actions);

}  // namespace ombrevo::shell::webview2
