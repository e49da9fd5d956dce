#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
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
Result<std::filesystem::path> resolve_patient_media_dir(const platform::Env& env);

// The longest client id: a folder name holds at most 255 bytes on Linux (and 255 UTF-16 units,
// never more than its UTF-8 bytes, on Windows).
inline constexpr std::size_t kMaxClientIdBytes = 255;

// Why `id` cannot name a client media folder on Linux and Windows alike, or empty when it can:
// empty, ".", "..", longer than kMaxClientIdBytes, separators, control characters, any of
// <>:"|?*, a trailing dot or blank, a device name Windows reserves (with or without extension),
// text that is not UTF-8. The page's ids (lower-case UUIDs) always pass.
std::string client_folder_name_fault(std::string_view id);

// The client media folder for `patient_id`, created when missing. An id with a
// client_folder_name_fault() is refused before anything is created (on Windows also one that
// differs from an existing folder's name only in letter case). Errors:
// resolve_patient_media_dir()'s, or "Could not create patient-specific media directory: " and the
// cause.
Result<std::filesystem::path> ensure_patient_media_directory(const platform::Env& env,
                                                             std::string_view patient_id);

// The file extension for a MIME type, compared exactly: "mov", "mp4", "jpg", "png", else "webm".
std::string_view extension_for_mime_type(std::string_view mime_type);

// Whether `kind` is one of "recording", "composite", "composite-poster".
bool is_media_kind(std::string_view kind);

// "level-<levelId>-<kind>-<seconds>.<extension>", or for a later take within the same second
// "level-<levelId>-<kind>-<seconds>-<take>.<extension>".
std::string media_file_name(std::int64_t level_id, std::string_view kind, std::int64_t seconds,
                            std::string_view extension, int take = 0);

// Decodes the request's base64 data into a new file in the client's media folder and returns the
// file's path. The file is created exclusively and never replaces another: when the name is
// taken (two saves within one second), the next free take number is appended. Before it answers,
// the file's content, its name in the client folder and the names of the client folder and of
// "patients" when this save created them are flushed to disk. A write or a flush that fails
// removes the file again. Errors as ensure_patient_media_directory(), then "Unsupported patient
// video kind", "Could not decode recording data: ...", "Could not save recording: ...". The data is
// checked whole before the file is created (no file appears when it is refused), then decoded piece
// by piece while writing, so that the bytes are never held whole beside the text.
Result<std::filesystem::path> save_patient_video(const platform::Env& env,
                                                 const SaveRequest& request);

// One file of a client media folder, as list_patient_media_files() reports it.
struct MediaFileEntry {
  std::string name;  // the file name, UTF-8
  std::filesystem::path path;
  std::uintmax_t size = 0;
};

// The plain files in `patient_id`'s client media folder, by name; links and folders are left
// out. A folder that does not exist gives an empty list and is not created. An id with a
// client_folder_name_fault() is refused. Errors: resolve_patient_media_dir()'s, "Could not list
// patient media files: " and the cause, or "Refused to list a folder outside the patient media
// directory." when the client folder resolves elsewhere.
Result<std::vector<MediaFileEntry>> list_patient_media_files(const platform::Env& env,
                                                             std::string_view patient_id);

// Deletes each listed file that exists, in order, refusing any whose canonical path lies outside
// the patient media directory. The first error ends the command; earlier deletions stay.
Status delete_patient_media_files(const platform::Env& env, const std::vector<std::string>& paths);

// Whether `name` is a name save_patient_video() gives to a file of scenario `level_id`
// ("level-<level>-<kind>-<seconds>[-<take>].<extension>", any of the three kinds).
bool is_media_file_of_level(std::string_view name, std::int64_t level_id);

// Deletes every file of scenario `level_id` in the client's media folder
// (is_media_file_of_level()), whichever take it was; other files (reports, other scenarios) stay. A
// link of such a name is removed as a link. No folder is no failure. Errors as
// delete_patient_media_directory(), and "Could not delete saved media file: " and the cause.
Status delete_patient_level_media(const platform::Env& env, std::string_view patient_id,
                                  std::int64_t level_id);

// Deletes the client's whole media folder ("patients/<patientId>") with everything in it: takes
// that no record names any more, reports, leftovers. Only that folder: an id with a
// client_folder_name_fault() is refused ("Could not delete patient media directory: " and the
// fault), and so is a folder of that name that is a link or no folder at all ("Refused to delete a
// folder outside the patient media directory."); links inside are removed as links, never
// followed. No folder is no failure. Errors: resolve_patient_media_dir()'s, "Could not resolve
// patient media directory: ...", "Could not delete patient media directory: ...".
Status delete_patient_media_directory(const platform::Env& env, std::string_view patient_id);

}  // namespace ombrevo::media
