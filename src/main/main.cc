#include <filesystem>
#include <iostream>
#include <vector>

#ifdef OMBREVO_WITH_BACKUP
#include "backup/backup.h"
#include "backup/backup_jobs.h"
#endif
#include "bridge/command_bridge.h"
#include "platform/app_dirs.h"
#include "platform/console.h"
#include "platform/env.h"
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

}  // namespace

int main(int argc, char** argv) {
  // Before anything can load a library: system libraries from the system folder only.
  ombrevo::platform::restrict_library_search();
  // Room for the page's connections however many other ones are open.
  ombrevo::platform::raise_open_file_limit();
  // The system's folders and clock, made once and handed to everything below.
  const ombrevo::platform::Env env = ombrevo::platform::system_env();
  // The window's commands, and the clinical record they keep open for the window's life.
  ombrevo::bridge::CommandBridge bridge(env);
  ombrevo::record::ClinicalRecord& record = bridge.clinical_record();
  ombrevo::shell::ShellConfig config;
  config.env = env;
  config.local_file_scope = local_file_scope;
  if (auto data_dir = env.data_dir()) config.instance_folder = data_dir.value();
  // Only the copy that owns the data folder may clear what an interrupted run left there:
  // a copy handing over must not take a temporary file from under a running save.
  config.on_data_owned = [&env, &record] {
    ombrevo::bridge::clean_up_after_interrupted_runs(env);
    // Best effort: a copy that cannot be made now is tried again at the next start.
    (void)ombrevo::record::keep_daily_clinical_record_backup(record);
  };
#ifdef OMBREVO_WITH_BACKUP
  // A restore cut off mid-swap is finished before the lock would create an empty data folder.
  ombrevo::backup::finish_interrupted_restore(config.instance_folder);
  config.on_data_owned = [&env, &record, folder = config.instance_folder] {
    ombrevo::bridge::clean_up_after_interrupted_runs(env);
    (void)ombrevo::record::keep_daily_clinical_record_backup(record);
    ombrevo::backup::remove_backup_leftovers(folder);
  };
#endif
  // A deletion whose log another reader held is folded as soon as it can be, not only at the
  // next call.
  config.on_idle = [&record] { record.fold_owed_log(); };
  ombrevo::shell::CommandHandler handler = [&bridge](std::string_view command,
                                                     std::string_view args_json) {
    return bridge.answer(command, args_json);
  };
#ifdef OMBREVO_WITH_BACKUP
  // Backups and restores of the whole data folder, run beside the window.
  // The window's lock, shared so that a restore can let it go while it swaps the folder.
  config.data_lock = std::make_shared<std::optional<ombrevo::platform::DataFolderLock>>();
  ombrevo::backup::BackupJobs backup_jobs([folder = config.instance_folder] { return folder; },
                                          [&record] { record.close(); }, config.data_lock);
  config.on_idle = [&record, &backup_jobs] {
    record.fold_owed_log();
    backup_jobs.swap_if_staged();
  };
  handler = [&backup_jobs, &bridge](std::string_view command, std::string_view args_json) {
    if (auto answered = backup_jobs.answer(command, args_json)) return *answered;
    return bridge.answer(command, args_json);
  };
#endif
  ombrevo::Status ran = ombrevo::shell::run_shell(argc, argv, config, handler);
  if (!ran) {
    ombrevo::platform::reach_standard_error();
    std::cerr << ombrevo::shell::kRunFailureLead << ran.error() << "\n";
    return 101;
  }
  return 0;
}
