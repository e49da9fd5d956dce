#include <cstdio>
#include <filesystem>
#include <iostream>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "bridge/command_bridge.h"
#include "platform/app_dirs.h"
#include "platform/process.h"
#include "record/clinical_record.h"
#include "record/record_backups.h"
#include "shell/shell.h"

namespace {

std::vector<std::filesystem::path> local_file_scope() {
  std::vector<std::filesystem::path> scope;
  for (auto folder : {ombrevo::platform::resource_dir(), ombrevo::platform::app_data_dir(),
                      ombrevo::platform::local_app_data_dir()}) {
    if (folder) scope.push_back(std::move(folder.value()));
  }
  return scope;
}

// A process of the Windows GUI subsystem gets no console. Started with its standard error
// redirected, it writes there; started from a console, it writes to its parent's.
void reach_standard_error() {
#ifdef _WIN32
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error != nullptr && error != INVALID_HANDLE_VALUE) return;
  bool console = AttachConsole(ATTACH_PARENT_PROCESS) || GetConsoleWindow() != nullptr;
  if (console && std::freopen("CONOUT$", "w", stderr) != nullptr) {
    std::cerr.clear();
  }
#endif
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything can load a library: system libraries from the system folder only.
  ombrevo::platform::restrict_library_search();
  // Room for the page's connections however many other ones are open.
  ombrevo::platform::raise_open_file_limit();
  ombrevo::shell::ShellConfig config;
  config.local_file_scope = local_file_scope;
  if (auto data_dir = ombrevo::platform::app_data_dir()) config.instance_folder = data_dir.value();
  // Only the copy that owns the data folder may clear what an interrupted run left there:
  // a copy handing over must not take a temporary file from under a running save.
  config.on_data_owned = [] {
    ombrevo::bridge::clean_up_after_interrupted_runs();
    // Best effort: a copy that cannot be made now is tried again at the next start.
    (void)ombrevo::record::keep_daily_clinical_record_backup();
  };
  // A deletion whose log another reader held is folded as soon as it can be, not only at the
  // next call.
  config.on_idle = ombrevo::record::fold_owed_log;
  ombrevo::Status ran =
      ombrevo::shell::run_shell(argc, argv, config, ombrevo::bridge::answer_command);
  if (!ran) {
    reach_standard_error();
    std::cerr << ombrevo::shell::kRunFailureLead << ran.error() << "\n";
    return 101;
  }
  return 0;
}
