#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "bridge/command_bridge.h"
#include "platform/data_lock.h"

// The window's backup and restore commands. A backup or a restore runs on a thread of its own,
// so that the window stays usable while gigabytes go through; the page starts it, asks for its
// progress and may cancel a backup. One job at a time.
//
//   start_backup {destination, passphrase}   null; the job writes the file (write_backup())
//   read_backup_summary {source, passphrase} {"backup":<summary>,"current":{clients,trials,videos}}
//   start_restore {source, passphrase}       null; the job stages the restore (stage_restore())
//                                            and the UI thread swaps the folders at its next
//                                            command or idle moment (apply_staged_restore())
//   backup_job_status                        {"kind","running","done","total","result","error"}
//   cancel_backup_job                        null
//   last_backup_time                         the time of the last backup (ISO 8601) or null
//
// The passphrase is only ever held in memory, and wiped once the job has used it. For the swap
// this process closes the clinical record's connection and lets go of the data folder's lock
// (on Windows no folder with an open file in it can be renamed), then takes the lock on the
// folder in place again; the next command opens the restored record, and the page reloads. From a
// restore's start until the page loads the state again, the commands that write the data folder are
// refused, so that nothing the page still shows is written over the restored data.
namespace ombrevo::backup {

class BackupJobs {
 public:
  // `data_dir` gives the application-data directory when a job starts; `release_record` closes
  // the window's clinical record for the swap of a restore. `held_lock` is where this process
  // keeps the data folder's lock (the shell's, ShellConfig::data_lock); null: it holds none, and
  // the first restore keeps the lock on the restored folder here.
  explicit BackupJobs(std::function<std::filesystem::path()> data_dir,
                      std::function<void()> release_record = {},
                      std::shared_ptr<std::optional<platform::DataFolderLock>> held_lock = {});
  ~BackupJobs();  // waits for a running job (a backup is cancelled first)
  BackupJobs(const BackupJobs&) = delete;
  BackupJobs& operator=(const BackupJobs&) = delete;

  // The answer to one of the commands above; nullopt for any other command. Runs on the UI
  // thread, and swaps a staged restore's folders first (every command then sees the folder in
  // place).
  std::optional<bridge::CommandReply> answer(std::string_view command, std::string_view args_json);
  // The same swap, for the UI thread's idle moments: a staged restore is put in place even when
  // the page asks nothing (its region closed meanwhile).
  void swap_if_staged();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ombrevo::backup
