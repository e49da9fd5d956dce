#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "bridge/command_bridge.h"

// The window's backup and restore commands. A backup or a restore runs on a thread of its own,
// so that the window stays usable while gigabytes go through; the page starts it, asks for its
// progress and may cancel a backup. One job at a time.
//
//   start_backup {destination, passphrase}   null; the job writes the file (write_backup())
//   read_backup_summary {source, passphrase} {"backup":<summary>,"current":{clients,trials,videos}}
//   start_restore {source, passphrase}       null; the job restores (restore_backup()), the
//                                            window holding the data folder itself (not on
//                                            Windows: kRestoreNeedsClosedWindow)
//   backup_job_status                        {"kind","running","done","total","result","error"}
//   cancel_backup_job                        null
//   last_backup_time                         the time of the last backup (ISO 8601) or null
//
// The passphrase is only ever held in memory, and wiped once the job has used it. After a
// restore this process takes the lock on the restored folder (the one it held went aside with
// the old folder) and closes the clinical record's connection, so that the next command opens
// the restored record; the page then reloads. From a restore's start until the page loads the
// state again, the commands that write the data folder are refused, so that nothing the page
// still shows is written over the restored data.
namespace ombrevo::backup {

inline constexpr const char* kRestoreNeedsClosedWindow =
    "On Windows, close Ombrevo Desktop first and restore with ombrevo-invoke restore.";

class BackupJobs {
 public:
  // `data_dir` gives the application-data directory when a job starts; `release_record` closes
  // the window's clinical record once a restore has replaced it.
  explicit BackupJobs(std::function<std::filesystem::path()> data_dir,
                      std::function<void()> release_record = {});
  ~BackupJobs();  // waits for a running job (a backup is cancelled first)
  BackupJobs(const BackupJobs&) = delete;
  BackupJobs& operator=(const BackupJobs&) = delete;

  // The answer to one of the commands above; nullopt for any other command.
  std::optional<bridge::CommandReply> answer(std::string_view command, std::string_view args_json);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ombrevo::backup
