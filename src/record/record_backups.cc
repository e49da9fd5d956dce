#include "record/record_backups.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "record/clinical_record.h"

namespace ombrevo::record {
namespace {

// The copy is first written under this name, then kept under its numbered one.
constexpr const char* kCopyInProgress = ".clinical-record-copy.sqlite3";

Result<std::filesystem::path> record_backup_folder() {
  Result<std::filesystem::path> record = resolve_clinical_record_path();
  if (!record) return Error(record.error());
  return state::backup_folder_for(*record);
}

// Writes a copy of the record and keeps it as the next numbered copy.
Status keep_copy_of_record(const std::filesystem::path& folder) {
  const std::filesystem::path in_progress = folder / kCopyInProgress;
  (void)platform::remove_file(in_progress);
  if (Status copied = copy_clinical_record(in_progress); !copied) return copied;
  Result<std::string> bytes = platform::read_whole_file(in_progress);
  (void)platform::remove_file(in_progress);
  if (!bytes) return Error(bytes.error());
  Result<std::filesystem::path> kept =
      state::keep_backup_copy(folder, kClinicalRecordBackups, *bytes, std::nullopt);
  if (!kept) return Error(kept.error());
  return ok();
}

}  // namespace

Status keep_daily_clinical_record_backup() {
  const std::string kWhy = "Could not keep a copy of the clinical record: ";
  Result<std::filesystem::path> record = resolve_clinical_record_path();
  if (!record) return Error(kWhy + record.error());
  if (!platform::entry_exists(*record)) return ok();
  Result<std::filesystem::path> folder = record_backup_folder();
  if (!folder) return Error(kWhy + folder.error());
  Result<std::vector<state::StateBackup>> copies =
      state::backups_in(*folder, kClinicalRecordBackups);
  if (!copies) return Error(kWhy + copies.error());
  // "2026-12-14T21:40:00Z": the first ten characters are the day.
  const std::string today =
      state::numbered_backup_name(kClinicalRecordBackups, 1, platform::unix_seconds_now());
  const std::string today_stamp = state::backup_order(kClinicalRecordBackups, today)->stamp;
  if (!copies->empty()) {
    const std::string newest =
        state::backup_order(kClinicalRecordBackups, copies->front().name)->stamp;
    if (newest.substr(0, 8) == today_stamp.substr(0, 8)) return ok();
  }
  if (Status kept = keep_copy_of_record(*folder); !kept) return Error(kWhy + kept.error());
  return ok();
}

Status restore_clinical_record_backup(std::string_view name) {
  const std::string kWhy = "Could not restore clinical record: ";
  if (!state::backup_order(kClinicalRecordBackups, name)) {
    return Error(kWhy + "no backup is named \"" + std::string(name) + "\"");
  }
  Result<std::filesystem::path> record = resolve_clinical_record_path();
  if (!record) return Error(kWhy + record.error());
  Result<std::filesystem::path> folder = record_backup_folder();
  if (!folder) return Error(kWhy + folder.error());
  Result<std::vector<state::StateBackup>> copies =
      state::backups_in(*folder, kClinicalRecordBackups);
  if (!copies) return Error(kWhy + copies.error());
  const state::StateBackup* chosen = nullptr;
  for (const state::StateBackup& copy : *copies) {
    if (copy.name == name) chosen = &copy;
  }
  if (chosen == nullptr) return Error(kWhy + "no backup is named \"" + std::string(name) + "\"");
  Result<std::string> bytes = platform::read_whole_file(chosen->path);
  if (!bytes) return Error(kWhy + bytes.error());
  if (!bytes->starts_with(std::string_view("SQLite format 3\0", 16))) {
    return Error(kWhy + "the copy is not a SQLite file");
  }
  // The record as it is now becomes a copy of its own, so the restore can be undone.
  if (platform::entry_exists(*record)) {
    if (Status kept = keep_copy_of_record(*folder); !kept) return Error(kWhy + kept.error());
  }
  close_clinical_record();
  for (const char* companion : {"-wal", "-shm"}) {
    std::filesystem::path extra = *record;
    extra += companion;
    (void)platform::remove_file(extra);
  }
  if (Status written = platform::replace_file_atomically(*record, *bytes); !written) {
    return Error(kWhy + written.error());
  }
  // Opening it again checks it and brings its schema forward.
  if (Result<ConnectionSettings> opened = connection_settings(); !opened) {
    return Error(kWhy + opened.error());
  }
  return ok();
}

}  // namespace ombrevo::record
