#pragma once

#include <filesystem>
#include <string_view>

#include "platform/result.h"
#include "record/clinical_record.h"
#include "state/state_backups.h"

// Earlier copies of the clinical record: at most one a day, made when the window starts, kept in
// the state's backup folder as "clinical-record-<number>-<UTC date and time>.sqlite3" (numbered
// like the state's copies, so ordered by when they were made); the last 7 are kept.
namespace ombrevo::record {

inline constexpr std::size_t kMaxClinicalRecordBackups = 7;
inline constexpr state::BackupSeries kClinicalRecordBackups{"clinical-record-", ".sqlite3",
                                                            kMaxClinicalRecordBackups};

// Each works on the copies beside the file of `clinical_record`.
//
// Keeps a consistent copy of the clinical record (ClinicalRecord::copy_to()) unless the newest copy
// was made on the same UTC day by the clock, or there is no record yet; then prunes to the last
// 7. Errors: "Could not keep a copy of the clinical record: " and the cause.
Status keep_daily_clinical_record_backup(ClinicalRecord& clinical_record);

// Deletes the client's trials from every kept copy of the clinical record (each copy compacted,
// so that nothing of them stays in it, and replaced atomically under its name). Errors: "Could not
// remove the client from the backups: " and the cause.
Status remove_patient_from_clinical_record_backups(const ClinicalRecord& clinical_record,
                                                   std::string_view patient_id);

// Makes the copy named `name` (a name the backup folder's listing gives, nothing else) the
// clinical record again, after checking that SQLite opens it as one. The record it replaces is
// kept as a copy first, and `clinical_record` opens the restored file again. The window must be
// closed. Errors: "Could not restore clinical record: "
// and the cause.
Status restore_clinical_record_backup(ClinicalRecord& clinical_record, std::string_view name);

}  // namespace ombrevo::record
