#include "shell/window_calls.h"

#include <memory>
#include <system_error>
#include <utility>

#include "bridge/shell_calls.h"
#include "json/json_writer.h"
#include "media/report_files.h"
#include "platform/utf8.h"

namespace ombrevo::shell {
namespace {

void print_report(const std::filesystem::path& path, const WindowCallActions& actions,
                  std::function<void(bridge::CommandReply)> answer) {
  auto settled = std::make_shared<bool>(false);
  actions.print_to_pdf(path, [path, answer = std::move(answer), settled](PrintOutcome outcome) {
    if (*settled) return;
    *settled = true;
    bool written = outcome.printed;
    if (written && outcome.pdf) {
      if (outcome.pdf->empty()) {
        written = false;
      } else if (Status saved = media::write_progress_report(path, *outcome.pdf); !saved) {
        return answer({false, saved.error()});  // the reservation is gone with it
      }
    }
    std::error_code error;
    if (!written || std::filesystem::file_size(path, error) == 0 || error) {
      media::discard_progress_report_file(path);
      return answer({false, std::string(kNoPdfError)});
    }
    answer({true, json::json_string(platform::path_to_utf8(path))});
  });
}

}  // namespace

bool answer_window_call(std::string_view command, std::string_view args_json,
                        const WindowCallActions& actions,
                        std::function<void(bridge::CommandReply)> answer) {
  if (command == bridge::kSaveProgressReportPdf) {
    Result<std::filesystem::path> reserved =
        bridge::prepare_progress_report(actions.env, args_json);
    if (!reserved) {
      answer({false, reserved.error()});
      return true;
    }
    print_report(*reserved, actions, std::move(answer));
    return true;
  }
  if (command == bridge::kOpenMediaFile) {
    Result<std::filesystem::path> file = bridge::prepare_open_media_file(actions.env, args_json);
    if (!file) {
      answer({false, file.error()});
    } else if (!actions.open_file(*file)) {
      answer({false, std::string(kNoViewerError)});
    } else {
      answer({true, "null"});
    }
    return true;
  }
  return false;
}

}  // namespace ombrevo::shell
