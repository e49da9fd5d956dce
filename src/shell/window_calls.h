#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/command_bridge.h"
#include "platform/env.h"

// The calls only the window answers, written once for every backend: save_progress_report_pdf
// (the core reserves the file, the engine prints into it, a failed print leaves no file) and
// open_media_file (the core checks the file, the system opens it). A backend supplies the engine
// and the system as WindowCallActions; its own queue keeps the calls in order (the next call
// waits until this one is answered), and its own timer gives up on a print that never ends.
namespace ombrevo::shell {

// What the engine gave back for one print.
struct PrintOutcome {
  bool printed = false;
  // The PDF's bytes, for an engine that hands them over (they are written into the reserved
  // file); none for an engine that wrote the file itself.
  std::optional<std::string> pdf;
};

struct WindowCallActions {
  // Prints the page as it shows now into `path` (or for it, see PrintOutcome); `done` may be
  // called more than once (a timeout, then the engine's late answer): the first call counts.
  std::function<void(const std::filesystem::path& path, std::function<void(PrintOutcome)> done)>
      print_to_pdf;
  // Hands `file` to the system's viewer; false when the system could not.
  std::function<bool(const std::filesystem::path& file)> open_file;
  // Where the client folders are that a report is written into and a file is opened from.
  platform::Env env;
};

inline constexpr std::string_view kNoPdfError =
    "Could not print progress report: the engine produced no PDF";
inline constexpr std::string_view kNoViewerError =
    "Could not open media file: the system has no viewer for it";

// Answers `command` when it is one of the two, exactly once through `answer` (now, or once the
// print is done): the report's path as JSON text, null for an opened file, or the error text.
// Returns false, answering nothing, for any other command.
bool answer_window_call(std::string_view command, std::string_view args_json,
                        const WindowCallActions& actions,
                        std::function<void(bridge::CommandReply)> answer);

}  // namespace ombrevo::shell
