/*
 * Answers the page's report and media-file commands by joining the core's checks to the functions
 * in ReportActions. A call first has the core prepare a path, and gets the core's error if that
 * fails. Opening a file is settled at once, while a report is answered when its print completes.
 */
#include "shell/webview2/report_commands.h"

#include <memory>
#include <utility>

#include "bridge/shell_calls.h"
#include "media/report_files.h"
#include "platform/utf8.h"
#include "state/records.h"

namespace ombrevo::shell::webview2 {

PaperSize paper_for_measure(std::wstring_view measure) { return measure == L"1" ? kLetter : kA4; }

void add_report_commands(WebViewHost& host, ReportActions actions) {
  // The handlers outlive this call, so both share one copy of the actions on the heap.
  auto shared = std::make_shared<ReportActions>(std::move(actions));
  host.add_backend_command(
      std::string(bridge::kSaveProgressReportPdf),
      [shared](std::string_view args_json, AnswerLater answer) {
        Result<std::filesystem::path> reserved = bridge::prepare_progress_report(args_json);
        if (!reserved) {
          answer({false, reserved.error()});
          return;
        }
        std::filesystem::path path = *reserved;
        auto settled = std::make_shared<bool>(false);
        shared->print_to_pdf(path, [path, answer, settled](bool printed) {
          if (*settled) return;
          *settled = true;
          std::error_code error;
          // An engine that claims success may have left the reserved file empty. When the size
          // cannot be read, file_size gives a huge number, not 0, so `error` is tested after it.
          if (!printed || std::filesystem::file_size(path, error) == 0 || error) {
            media::discard_progress_report_file(path);
            answer({false, "Could not print progress report: the engine produced no PDF"});
            return;
          }
          answer({true, state::json_string(platform::path_to_utf8(path))});
        });
      });
  host.add_backend_command(std::string(bridge::kOpenMediaFile), [shared](std::string_view args_json,
                                                                         AnswerLater answer) {
    Result<std::filesystem::path> file = bridge::prepare_open_media_file(args_json);
    if (!file) {
      answer({false, file.error()});
      return;
    }
    if (!shared->open_file(*file)) {
      answer({false, "Could not open media file: the system has no viewer for it"});
      return;
    }
    answer({true, "null"});
  });
}

}  // namespace ombrevo::shell::webview2
