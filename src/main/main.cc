#include <cstdio>
#include <filesystem>
#include <iostream>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#ifdef OMBREVO_WITH_BACKUP
#include "backup/backup.h"
#include "backup/backup_jobs.h"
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
#ifdef OMBREVO_WITH_BACKUP
  // A restore cut off mid-swap is finished before the lock would create an empty data folder.
  ombrevo::backup::finish_interrupted_restore(config.instance_folder);
  config.on_data_owned = [folder = config.instance_folder] {
    ombrevo::bridge::clean_up_after_interrupted_runs();
    (void)ombrevo::record::keep_daily_clinical_record_backup();
    ombrevo::backup::remove_backup_leftovers(folder);
  };
#endif
  // A deletion whose log another reader held is folded as soon as it can be, not only at the
  // next call.
  config.on_idle = ombrevo::record::fold_owed_log;
  ombrevo::shell::CommandHandler handler = ombrevo::bridge::answer_command;
#ifdef OMBREVO_WITH_BACKUP
  // Backups and restores of the whole data folder, run beside the window.
  // The window's lock, shared so that a restore can let it go while it swaps the folder.
  config.data_lock = std::make_shared<std::optional<ombrevo::platform::DataFolderLock>>();
  ombrevo::backup::BackupJobs backup_jobs([folder = config.instance_folder] { return folder; },
                                          config.data_lock);
  config.on_idle = [&backup_jobs] {
    ombrevo::record::fold_owed_log();
    backup_jobs.swap_if_staged();
  };
  handler = [&backup_jobs](std::string_view command, std::string_view args_json) {
    if (auto answered = backup_jobs.answer(command, args_json)) return *answered;
    return ombrevo::bridge::answer_command(command, args_json);
  };
#endif
  ombrevo::Status ran = ombrevo::shell::run_shell(argc, argv, config, handler);
  if (!ran) {
    reach_standard_error();
    std::cerr << ombrevo::shell::kRunFailureLead << ran.error() << "\n";
    return 101;
  }
  return 0;
}
