#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace ombrevo::media {

// The argument record of save_patient_video: views, typically into the command's argument text,
// which must outlive the call.
struct SaveRequest {
  std::string_view patientId;
  std::int64_t levelId = 0;
  std::string_view kind;
  std::string_view mimeType;
  std::string_view base64Data;
};

// The patient media directory ("patients" in the application-data directory), created with its
// missing parents. Errors: resolve_app_data_dir()'s, or "Could not create patient media
// directory: " and the cause.
Result<std::filesystem::path> resolve_patient_media_dir();

// The client media folder for `patient_id`, created when missing. An id that is not one plain
// folder name is refused before anything is created. Errors: resolve_patient_media_dir()'s, or
// "Could not create patient-specific media directory: " and the cause.
Result<std::filesystem::path> ensure_patient_media_directory(std::string_view patient_id);

// The file extension for a MIME type, compared exactly: "mov", "mp4", "jpg", "png", else "webm".
std::string_view extension_for_mime_type(std::string_view mime_type);

// Whether `kind` is one of "recording", "composite", "composite-poster".
bool is_media_kind(std::string_view kind);

// "level-<levelId>-<kind>-<seconds>.<extension>".
std::string media_file_name(std::int64_t level_id, std::string_view kind, std::int64_t seconds,
                            std::string_view extension);

// Decodes the request's base64 data into a new file in the client's media folder and returns the
// file's path. Errors as ensure_patient_media_directory(), then "Unsupported patient video kind",
// "Could not decode recording data: ...", "Could not save recording: ...". The data is checked
// whole before the file is created (no file appears when it is refused), then decoded piece by
// piece while writing, so that the bytes are never held whole beside the text.
Result<std::filesystem::path> save_patient_video(const SaveRequest& request);

// Deletes each listed file that exists, in order, refusing any whose canonical path lies outside
// the patient media directory. The first error ends the command; earlier deletions stay.
Status delete_patient_media_files(const std::vector<std::string>& paths);

}  // namespace ombrevo::media
