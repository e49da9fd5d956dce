#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_bridge.h"
#include "platform/data_lock.h"
#include "platform/env.h"
#include "platform/result.h"

// The desktop web-view shell: one window whose whole client area is a web view showing the
// embedded page. A backend (one folder per toolkit, e.g. qt/) implements run_shell() and
// must provide:
//   - the window: label, title and initial inner size from ShellConfig, resizable, system
//     placed, the compiled-in application icon, no menu;
//   - the page origin: a private origin answered from embedded_page() (page_files.h), with
//     answer_page_request() deciding which file answers a path;
//   - the bridge object window.__OMBREVO_HOST__ placed before any page script runs, with
//     invoke() delivering each call to the CommandHandler on the UI thread, one at a time in
//     arrival order, each answered once, and convertFileSrc() producing URLs that the
//     backend answers with resolve_local_file() against ShellConfig::local_file_scope,
//     byte ranges (decide_range()) and a CORS header for the page origin;
//   - engine policy: camera and microphone for the page origin only, every other permission
//     denied, no navigation away from the page origin, no persistent web storage;
//   - one copy per ShellConfig::instance_folder: the copy that holds the folder's
//     platform::DataFolderLock (platform/data_lock.h) owns it. Before its window opens, a later
//     copy asks the owner, at platform::handover_location(), to show and focus its window and,
//     once answered, ends with success; when the owner cannot be asked within 3 s, it shows a
//     small message ("Ombrevo Desktop is already open.") instead of a window and ends with
//     success. A lock left by a killed copy delays nothing. When the folder cannot be used at
//     all (another account's, a folder or link planted as its lock file), the copy opens no
//     window: it shows platform::data_folder_refusal() in a message and fails with that text. Qt
//     listens on a local socket (qt/single_instance.h); WebView2 on a named pipe.
//   - native file dialogs: the calls kChooseSaveFile {title, suggestedName} and kChooseOpenFile
//     {title}, which the backend answers itself once the clinician has chosen (the dialog is
//     modal to the window): the chosen absolute path as a JSON string, or null when the dialog
//     was cancelled. Both offer backup files ("*.ombrevo-backup") first and all files second.
//     Qt uses QFileDialog; WebView2 the common item dialog.
namespace ombrevo::shell {

// How the application's report of a failed run begins, followed by the failure's description
// (on standard error, and where that reaches no one in a dialog of the window's backend).
inline constexpr std::string_view kRunFailureLead = "error while running Ombrevo Desktop: ";

inline constexpr std::string_view kChooseSaveFile = "choose_save_file";
inline constexpr std::string_view kChooseOpenFile = "choose_open_file";

// Runs one call from the page synchronously on the UI thread and answers it.
using CommandHandler =
    std::function<bridge::CommandReply(std::string_view command, std::string_view args_json)>;

struct ShellConfig {
  std::string window_label = "main";
  std::string title = "Ombrevo Desktop";
  int inner_width = 1440;  // logical pixels
  int inner_height = 920;  // logical pixels
  std::string entry_page = "index.html";
  // Folders the local-file URL mapping may serve from, each with everything below it. Asked
  // on every request, so folders created while the application runs are taken in.
  std::function<std::vector<std::filesystem::path>()> local_file_scope;
  // The folder one running copy owns (the application-data folder); empty: no such rule.
  std::filesystem::path instance_folder;
  // Runs once this copy owns instance_folder (at once when that is empty), before the window
  // opens; never in a copy that hands over or is refused, since another copy then runs on
  // the same folder or the folder is not this copy's to change.
  std::function<void()> on_data_owned;
  // Where the shell keeps the data folder's lock once this copy owns instance_folder, so that a
  // restore can let it go for the moment it swaps the folder, and take it again; null: the
  // shell keeps the lock itself.
  std::shared_ptr<std::optional<platform::DataFolderLock>> data_lock;
  // Runs every few seconds on the UI thread between calls (cheap when there is nothing to do).
  std::function<void()> on_idle;
  // The surroundings of the calls the window answers itself (where the client folders are).
  platform::Env env;
};

// Creates the window with its web view, loads the entry page and runs the event loop until
// the window is closed. Returns at once, with success, when a copy already running on
// `config.instance_folder` has taken over. Fails with a description when the window, the web view
// or the bridge transport cannot be created.
Status run_shell(int argc, char** argv, const ShellConfig& config, const CommandHandler& handler);

}  // namespace ombrevo::shell
