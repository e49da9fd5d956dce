#pragma once

#include <filesystem>
#include <string_view>

#include "platform/env.h"
#include "platform/result.h"

// The core half of the two calls that the window's backend answers itself, because only the
// web view can print the page and only the desktop can show a file:
//   save_progress_report_pdf {patientId, from, to}: the backend prints the page into the file
//     that prepare_progress_report() reserved and answers its path;
//   open_media_file {path}: the backend hands the file that prepare_open_media_file() checked to
//     the system's viewer and answers null.
// Arguments are read as the commands read theirs (exact names, strict types, unknown members
// ignored), except that a repeated member makes the argument text unreadable.
namespace ombrevo::bridge {

inline constexpr std::string_view kSaveProgressReportPdf = "save_progress_report_pdf";
inline constexpr std::string_view kOpenMediaFile = "open_media_file";

// Reads {patientId, from, to} and reserves a new report file (media::reserve_progress_report_file).
// Errors: "Invalid args `<name>` for command `save_progress_report_pdf`: <why>", or the
// reservation's.
Result<std::filesystem::path> prepare_progress_report(const platform::Env& env,
                                                      std::string_view args_json);

// Reads {path} and checks it (media::media_file_to_open).
Result<std::filesystem::path> prepare_open_media_file(const platform::Env& env,
                                                      std::string_view args_json);

}  // namespace ombrevo::bridge
