#include "shell/webview2/report_commands.h"

#include <memory>
#include <utility>

#include "bridge/shell_calls.h"
#include "shell/window_calls.h"

namespace ombrevo::shell::webview2 {

PaperSize paper_for_measure(std::wstring_view measure) { return measure == L"1" ? kLetter : kA4; }

void add_report_commands(WebViewHost& host, ReportActions actions) {
  // The engine prints into the reserved file itself.
  auto calls = std::make_shared<WindowCallActions>();
  calls->print_to_pdf = [print = std::move(actions.print_to_pdf)](
                            const std::filesystem::path& path,
                            std::function<void(PrintOutcome)> done) {
    print(path, [done = std::move(done)](bool printed) { done({printed, std::nullopt}); });
  };
  calls->open_file = std::move(actions.open_file);
  calls->env = std::move(actions.env);
  for (std::string_view command : {bridge::kSaveProgressReportPdf, bridge::kOpenMediaFile}) {
    host.add_backend_command(std::string(command),
                             [calls, command](std::string_view args_json, AnswerLater answer) {
                               answer_window_call(command, args_json, *calls, std::move(answer));
                             });
  }
}

}  // namespace ombrevo::shell::webview2
