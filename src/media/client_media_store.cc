#include "media/client_media_store.h"

#include "media/base64.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "state/app_state_store.h"

namespace ombrevo::media {
namespace {

// Why `id` cannot name a client media folder, or empty when it can.
std::string_view folder_name_fault(std::string_view id) {
  if (id.empty()) return "the client id is empty";
  if (id == "." || id == "..") return "the client id names a relative folder";
  if (id.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return "the client id is not one plain folder name";
  }
  return {};
}

}  // namespace

Result<std::filesystem::path> resolve_patient_media_dir() {
  Result<std::filesystem::path> dir = state::resolve_app_data_dir();
  if (!dir) return Error(dir.error());
  std::filesystem::path patients = *dir / "patients";
  if (Status created = platform::create_directories(patients); !created) {
    return Error("Could not create patient media directory: " + created.error());
  }
  return patients;
}

Result<std::filesystem::path> ensure_patient_media_directory(std::string_view patient_id) {
  if (std::string_view fault = folder_name_fault(patient_id); !fault.empty()) {
    return Error("Could not create patient-specific media directory: " + std::string(fault));
  }
  Result<std::filesystem::path> patients = resolve_patient_media_dir();
  if (!patients) return patients;
  std::filesystem::path folder = *patients / patient_id;
  if (Status created = platform::create_directories(folder); !created) {
    return Error("Could not create patient-specific media directory: " + created.error());
  }
  return folder;
}

std::string_view extension_for_mime_type(std::string_view mime_type) {
  if (mime_type == "video/quicktime") return "mov";
  if (mime_type == "video/mp4") return "mp4";
  if (mime_type == "image/jpeg") return "jpg";
  if (mime_type == "image/png") return "png";
  return "webm";
}

bool is_media_kind(std::string_view kind) {
  return kind == "recording" || kind == "composite" || kind == "composite-poster";
}

std::string media_file_name(std::int64_t level_id, std::string_view kind, std::int64_t seconds,
                            std::string_view extension) {
  std::string name = "level-" + std::to_string(level_id) + "-";
  name += kind;
  name += "-" + std::to_string(seconds) + ".";
  name += extension;
  return name;
}

Result<std::filesystem::path> save_patient_video(const SaveRequest& request) {
  Result<std::filesystem::path> folder = ensure_patient_media_directory(request.patientId);
  if (!folder) return folder;
  std::string_view extension = extension_for_mime_type(request.mimeType);
  if (!is_media_kind(request.kind)) return Error("Unsupported patient video kind");
  std::filesystem::path file = *folder / media_file_name(request.levelId, request.kind,
                                                         platform::unix_seconds_now(), extension);

  if (Status valid = check_base64_strict(request.base64Data); !valid) {
    return Error("Could not decode recording data: " + valid.error());
  }
  Base64PieceDecoder decoder(request.base64Data);
  if (Status written = platform::write_whole_file(file, [&] { return decoder.next(); }); !written) {
    return Error("Could not save recording: " + written.error());
  }
  return file;
}

Status delete_patient_media_files(const std::vector<std::string>& paths) {
  Result<std::filesystem::path> patients = resolve_patient_media_dir();
  if (!patients) return Error(patients.error());
  Result<std::filesystem::path> root = platform::canonical(*patients);
  if (!root) return Error("Could not resolve patient media directory: " + root.error());

  for (const std::string& entry : paths) {
    if (!platform::entry_exists(entry)) continue;
    Result<std::filesystem::path> target = platform::canonical(entry);
    if (!target) return Error("Could not resolve saved media path: " + target.error());
    if (!platform::is_within(*root, *target)) {
      return Error("Refused to delete a file outside the patient media directory.");
    }
    if (Status removed = platform::remove_file(*target); !removed) {
      return Error("Could not delete saved media file: " + removed.error());
    }
  }
  return ok();
}

}  // namespace ombrevo::media
