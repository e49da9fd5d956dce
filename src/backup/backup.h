#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup_format.h"
#include "backup/sealed_stream.h"
#include "platform/result.h"

// Encrypted backups of a whole data folder, and their restore on this or another computer.
//
// A backup file is the sealed stream of sealed_stream.h around an entry stream:
//   'S' u32 length, summary JSON     (what the restore screen shows before anything is read)
//   'F' u32 length, path, u64 size, the bytes       (one per file, path relative, "/" separated)
//   'M' u32 length, manifest JSON    (the summary's members and every entry's path, size and
//                                     SHA-256, in the order of the entries)
// and nothing after the manifest. The entries are the state file as saved, a consistent copy of
// the clinical record, and every file below patients/. The device identifier, the lock, the
// state file's own earlier copies and everything else stay behind.
namespace ombrevo::backup {

struct BackupSummary {
  std::uint32_t formatVersion = kFormatVersion;
  std::string appVersion;
  std::string createdAt;  // ISO 8601 UTC, seconds
  std::string sourceDataDir;
  PathSystem sourceSystem = PathSystem::kLinux;
  std::int64_t clients = 0;
  std::int64_t trials = 0;
  std::int64_t videos = 0;
  std::uint64_t totalBytes = 0;  // of every entry, unencrypted
};

// The summary as compact JSON, members in the order above ("sourceSystem" as its name).
std::string summary_json(const BackupSummary& summary);

// Bytes done and bytes in all, told after every chunk.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

struct BackupOptions {
  KdfLimits limits = moderate_limits();
  Progress progress;
  // Checked between chunks; once true the backup stops and leaves nothing under the final name.
  const std::atomic<bool>* cancel = nullptr;
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

struct WrittenBackup {
  std::filesystem::path path;
  BackupSummary summary;
};

inline constexpr const char* kCancelled = "The backup was cancelled.";

// The file in the data folder that holds the time of the last backup written from it.
inline constexpr const char* kLastBackupFileName = "last-backup.txt";

// Writes a backup of `data_dir` into `destination`: a folder (the file is then named
// backup_file_name() of the day, numbered when taken) or a file name (numbered before its
// extension when taken; an existing file is never replaced). The file is written under a
// temporary name ".ombrevo-backup-XXXXXX.partial" beside it, flushed, and only then renamed;
// a failure or cancel removes it. Private (600 on Linux). Once it is in place, its time
// (createdAt) is kept in kLastBackupFileName in `data_dir`. Errors: kPassphraseTooShort,
// kCancelled, "Could not read the data folder: ...", "Could not write the backup: ...".
Result<WrittenBackup> write_backup(const std::filesystem::path& data_dir,
                                   const std::filesystem::path& destination,
                                   std::string_view passphrase, const BackupOptions& options = {});

// The time of the last backup written from `data_dir` (ISO 8601 UTC), or nullopt when none was.
std::optional<std::string> last_backup_time(const std::filesystem::path& data_dir);

// The summary of the backup `file`, reading no further than it. Errors: kWrongPassphrase,
// kDamaged, kNewerVersion, "Could not open the backup: ...".
Result<BackupSummary> read_backup_summary(const std::filesystem::path& file,
                                          std::string_view passphrase);

struct RestoreOptions {
  Progress progress;
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
  // The caller (the window) holds the data folder's lock itself: no other process may, and
  // the lock is not taken again here.
  bool folder_held_by_this_process = false;
  // For tests: told "staged", "ready" and "set aside" after each step of the swap has reached
  // the disk, so that a test can stop the restore there as a crash would.
  std::function<void(std::string_view step)> after_step;
};

struct RestoreOutcome {
  BackupSummary summary;
  std::filesystem::path keptAside;  // the replaced data folder; empty when there was none
  std::vector<std::string> pathsLeftAsTheyWere;  // media paths outside the old data folder
};

// The outcome as compact JSON: {"summary":{...},"keptAside":..,"pathsLeftAsTheyWere":[..]}.
std::string restore_outcome_json(const RestoreOutcome& outcome);

// Replaces `data_dir` with the content of the backup `file`. Everything is first decrypted into
// "<data_dir>.restoring-<UTC time>" beside it and checked there (every entry's size and SHA-256
// against the manifest, the state file's strict reading, the record's integrity check); media
// paths below the backed-up data folder are moved below `data_dir`; this computer's device
// identifier is kept. Only then is the current folder renamed to
// "<data_dir>.before-restore-<UTC time>" and the restored one put in its place, in steps that a
// crash at any moment leaves whole (finish_interrupted_restore()). Errors, with nothing changed:
// kWindowOpen while another process holds the data folder, kWrongPassphrase, kDamaged,
// kNewerVersion, "Could not open the backup: ...", "Could not restore the backup: ...".
Result<RestoreOutcome> restore_backup(const std::filesystem::path& file,
                                      std::string_view passphrase,
                                      const std::filesystem::path& data_dir,
                                      const RestoreOptions& options = {});

// A restore in two steps, for a caller that must close what it holds in the data folder
// between them (the window): stage_restore() does all of restore_backup() up to the swap (the
// restored folder, whole and checked, waits beside `data_dir`; nothing current is changed, and
// it takes no lock: the caller holds the folder), apply_staged_restore() the swap.
struct StagedRestore {
  std::filesystem::path ready;  // the restored folder
  std::filesystem::path aside;  // where the current folder goes
  BackupSummary summary;
  std::vector<std::string> pathsLeftAsTheyWere;
};

// Errors as restore_backup()'s but kWindowOpen, with nothing changed and nothing left beside.
Result<StagedRestore> stage_restore(const std::filesystem::path& file, std::string_view passphrase,
                                    const std::filesystem::path& data_dir,
                                    const RestoreOptions& options = {});

// Takes the swap guard of `data_dir` (platform/swap_guard.h), runs `let_go` (which closes what
// this process holds open in the folder, its lock included), sets the current folder aside and
// puts the restored one in its place, then runs `take_again` (which takes the lock on the folder
// now in place) before the guard is released, whatever the outcome. On failure ("Could not
// restore the backup: ...") the current folder is in place as it was and the restored one
// removed.
Result<RestoreOutcome> apply_staged_restore(const StagedRestore& staged,
                                            const std::filesystem::path& data_dir,
                                            const RestoreOptions& options,
                                            const std::function<void()>& let_go,
                                            const std::function<void()>& take_again = {});

// To run at start-up before anything may create `data_dir`: when a restore was cut off between
// setting the old folder aside and putting the restored one in its place, puts it in place.
void finish_interrupted_restore(const std::filesystem::path& data_dir);

// To run once this process owns `data_dir`: removes restore folders that never became whole
// and the temporary file of a backup that was cut off (named in "backup-in-progress" in the
// data folder).
void remove_backup_leftovers(const std::filesystem::path& data_dir);

}  // namespace ombrevo::backup
