#include "record/record_backups.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "record/clinical_record.h"
#include "record/sqlite_api.h"

namespace ombrevo::record {
namespace {

// The copy is first written under this name, then kept under its numbered one.
constexpr const char* kCopyInProgress = ".clinical-record-copy.sqlite3";
// A kept copy is changed under this name, then put back under its own.
constexpr const char* kScrubInProgress = ".clinical-record-scrub.sqlite3";

void remove_with_companions(const std::filesystem::path& file) {
  (void)platform::remove_file(file);
  for (const char* companion : {"-journal", "-wal", "-shm"}) {
    std::filesystem::path extra = file;
    extra += companion;
    (void)platform::remove_file(extra);
  }
}

// Deletes the client's trials from the SQLite file `file`, overwriting them (secure_delete), and
// rebuilds the file (VACUUM) so that no free page keeps them.
Status remove_patient_trials_from_file(const std::filesystem::path& file,
                                       std::string_view patient_id) {
  Result<const SqliteApi*> loaded = sqlite_api();
  if (!loaded) return Error(loaded.error());
  const SqliteApi* api = *loaded;
  sqlite3* db = nullptr;
  const std::string name = platform::path_to_utf8(file);
  const int opened = api->open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  struct Closer {
    const SqliteApi* api;
    sqlite3* db;
    ~Closer() {
      if (db != nullptr) api->close_v2(db);
    }
  } closer{api, db};
  if (opened != SQLITE_OK) {
    return Error(db != nullptr ? api->errmsg(db) : api->errstr(opened));
  }
  auto run = [&](const char* sql, bool bind_patient) -> Status {
    sqlite3_stmt* stmt = nullptr;
    if (api->prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return Error(api->errmsg(db));
    if (bind_patient) {
      api->bind_text(stmt, 1, patient_id.data(), static_cast<int>(patient_id.size()),
                     SQLITE_STATIC);
    }
    const int code = api->step(stmt);
    api->finalize(stmt);
    if (code != SQLITE_DONE && code != SQLITE_ROW) return Error(api->errmsg(db));
    return ok();
  };
  if (Status set = run("PRAGMA secure_delete = ON", false); !set) return set;
  if (Status deleted = run("DELETE FROM trials WHERE patient_id = ?1", true); !deleted) {
    return deleted;
  }
  return run("VACUUM", false);
}

Result<std::filesystem::path> record_backup_folder(const ClinicalRecord& clinical_record) {
  Result<std::filesystem::path> record = clinical_record.file_path();
  if (!record) return Error(record.error());
  return state::backup_folder_for(*record);
}

// Writes a copy of the record and keeps it as the next numbered copy.
Status keep_copy_of_record(ClinicalRecord& clinical_record, const std::filesystem::path& folder) {
  const std::filesystem::path in_progress = folder / kCopyInProgress;
  (void)platform::remove_file(in_progress);
  if (Status copied = clinical_record.copy_to(in_progress); !copied) return copied;
  Result<std::string> bytes = platform::read_whole_file(in_progress);
  (void)platform::remove_file(in_progress);
  if (!bytes) return Error(bytes.error());
  Result<std::filesystem::path> kept =
      state::keep_backup_copy(folder, kClinicalRecordBackups, *bytes, std::nullopt);
  if (!kept) return Error(kept.error());
  return ok();
}

}  // namespace

Status keep_daily_clinical_record_backup(ClinicalRecord& clinical_record) {
  const std::string kWhy = "Could not keep a copy of the clinical record: ";
  Result<std::filesystem::path> record = clinical_record.file_path();
  if (!record) return Error(kWhy + record.error());
  if (!platform::entry_exists(*record)) return ok();
  Result<std::filesystem::path> folder = record_backup_folder(clinical_record);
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
  if (Status kept = keep_copy_of_record(clinical_record, *folder); !kept)
    return Error(kWhy + kept.error());
  return ok();
}

Status remove_patient_from_clinical_record_backups(const ClinicalRecord& clinical_record,
                                                   std::string_view patient_id) {
  const std::string kWhy = "Could not remove the client from the backups: ";
  Result<std::filesystem::path> record = clinical_record.file_path();
  if (!record) return Error(kWhy + record.error());
  const std::filesystem::path folder = record->parent_path() / state::kBackupFolderName;
  Result<std::vector<state::StateBackup>> copies =
      state::backups_in(folder, kClinicalRecordBackups);
  if (!copies) return Error(kWhy + copies.error());
  const std::filesystem::path scratch = folder / kScrubInProgress;
  for (const state::StateBackup& copy : *copies) {
    Result<std::string> bytes = platform::read_whole_file(copy.path);
    if (!bytes) return Error(kWhy + bytes.error());
    remove_with_companions(scratch);
    bool handed = false;
    Result<bool> written = platform::write_new_file(scratch, [&]() -> std::string_view {
      if (handed) return {};
      handed = true;
      return *bytes;
    });
    if (!written || !*written) {
      remove_with_companions(scratch);
      return Error(kWhy + (written ? "the scratch name is taken" : written.error()));
    }
    Status scrubbed = remove_patient_trials_from_file(scratch, patient_id);
    Result<std::string> cleaned = scrubbed ? platform::read_whole_file(scratch)
                                           : Result<std::string>(Error(scrubbed.error()));
    remove_with_companions(scratch);
    if (!cleaned) return Error(kWhy + copy.name + ": " + cleaned.error());
    if (Status replaced = platform::replace_file_atomically(copy.path, *cleaned); !replaced) {
      return Error(kWhy + replaced.error());
    }
  }
  return ok();
}

Status restore_clinical_record_backup(ClinicalRecord& clinical_record, std::string_view name) {
  const std::string kWhy = "Could not restore clinical record: ";
  if (!state::backup_order(kClinicalRecordBackups, name)) {
    return Error(kWhy + "no backup is named \"" + std::string(name) + "\"");
  }
  Result<std::filesystem::path> record = clinical_record.file_path();
  if (!record) return Error(kWhy + record.error());
  Result<std::filesystem::path> folder = record_backup_folder(clinical_record);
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
    if (Status kept = keep_copy_of_record(clinical_record, *folder); !kept)
      return Error(kWhy + kept.error());
  }
  clinical_record.close();
  for (const char* companion : {"-wal", "-shm"}) {
    std::filesystem::path extra = *record;
    extra += companion;
    (void)platform::remove_file(extra);
  }
  if (Status written = platform::replace_file_atomically(*record, *bytes); !written) {
    return Error(kWhy + written.error());
  }
  // Opening it again checks it and brings its schema forward.
  if (Result<ConnectionSettings> opened = clinical_record.connection_settings(); !opened) {
    return Error(kWhy + opened.error());
  }
  return ok();
}

}  // namespace ombrevo::record
