#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/env.h"
#include "platform/result.h"

// The files of the clinical record that live among a client's media: the saved progress reports
// (PDF), and which media files the window may hand to the system's viewer.
namespace ombrevo::media {

// Whether `day` is a calendar day written "YYYY-MM-DD" (four-digit year, real month and day).
bool is_calendar_day(std::string_view day);

// "progress-report-<from>-<to>.pdf", or for a later copy "progress-report-<from>-<to>-<n>.pdf".
std::string progress_report_file_name(std::string_view from, std::string_view to, int copy = 0);

// Whether `name` is one that progress_report_file_name() gives (any copy number).
bool is_progress_report_file_name(std::string_view name);

// Removes, from every client media folder in `patients_dir`, what an interrupted saving of a
// progress report left: a report of zero bytes (the reservation of a print that never ended) and
// the temporary file of its interrupted replace (".<report name>.<six letters or digits>").
// Nothing else: only plain files of exactly those names; links and folders are left alone.
void remove_interrupted_report_files(const std::filesystem::path& patients_dir);

// Creates a new, empty, private file for a progress report in the client's media folder and
// answers its path: the first free name of progress_report_file_name() for copies 0, 1, 2, …;
// an existing file is never replaced. `from`/`to` must be calendar days with `from` not after
// `to`. Errors: ensure_patient_media_directory()'s, "Could not create progress report file: " and
// the cause.
Result<std::filesystem::path> reserve_progress_report_file(const platform::Env& env,
                                                           std::string_view patient_id,
                                                           std::string_view from,
                                                           std::string_view to);

// Puts the PDF's bytes into the reserved file (atomically: a reader sees the empty reservation or
// the whole report). A failure removes the reservation. Error: "Could not save progress report: "
// and the cause.
Status write_progress_report(const std::filesystem::path& reserved, std::string_view pdf);

// "trials-<from>-<to>.csv", or for a later copy "trials-<from>-<to>-<n>.csv".
std::string trials_csv_file_name(std::string_view from, std::string_view to, int copy = 0);

// Writes an export of trials (the page's CSV text) into a new private file of the client's media
// folder, with a UTF-8 byte-order mark before the text so that spreadsheet programs read it as
// UTF-8, under the first free name of trials_csv_file_name(); an existing file is never
// replaced. Errors: ensure_patient_media_directory()'s, "Could not save trials CSV: " and the
// cause.
Result<std::filesystem::path> save_trials_csv(const platform::Env& env, std::string_view patient_id,
                                              std::string_view from, std::string_view to,
                                              std::string_view csv);

// Removes a reservation whose report was never written (best effort).
void discard_progress_report_file(const std::filesystem::path& reserved);

// The canonical path of an existing regular file inside the patient media directory, checked as
// delete_patient_media_files() checks its paths. Errors: resolve_patient_media_dir()'s,
// "Could not open media file: " and the cause, or "Refused to open a file outside the patient
// media directory.".
Result<std::filesystem::path> media_file_to_open(const platform::Env& env, std::string_view path);

}  // namespace ombrevo::media
