#include "media/client_media_store.h"

#include <array>
#include <cerrno>

#include "media/base64.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/utf8.h"
#include "state/app_state_store.h"

namespace ombrevo::media {
namespace {

// How many numbered takes one name may get before a save gives up.
constexpr int kMaxTakes = 1000;

bool is_reserved_device_name(std::string_view id) {
  // Windows reserves these names whatever their letter case and extension ("con.webm"), and
  // ignores blanks before the extension.
  std::string base(id.substr(0, id.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  static constexpr std::array<std::string_view, 6> kNames = {"CON", "PRN",    "AUX",
                                                             "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view name : kNames) {
    if (base == name) return true;
  }
  if (base.starts_with("COM") || base.starts_with("LPT")) {
    std::string_view number = std::string_view(base).substr(3);
    if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
    // Superscript one, two and three.
    if (number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3") return true;
  }
  return false;
}

// Flushes the names that a save added: the file's in its client folder, and the folders that
// the save created in their parents.
Status flush_new_names(const std::filesystem::path& file, bool new_folder, bool new_patients) {
  const std::filesystem::path folder = file.parent_path();
  if (Status flushed = platform::flush_directory(folder); !flushed) return flushed;
  if (new_folder) {
    if (Status flushed = platform::flush_directory(folder.parent_path()); !flushed) return flushed;
  }
  if (new_patients) return platform::flush_directory(folder.parent_path().parent_path());
  return ok();
}

}  // namespace

std::string client_folder_name_fault(std::string_view id) {
  if (id.empty()) return "the client id is empty";
  if (!platform::is_valid_utf8(id)) return "the client id is not valid UTF-8 text";
  if (id.size() > kMaxClientIdBytes) {
    return "the client id is " + std::to_string(id.size()) +
           " bytes long, longer than a folder name may be (" + std::to_string(kMaxClientIdBytes) +
           ")";
  }
  if (id == "." || id == "..") return "the client id names a relative folder";
  if (id.find_first_of("/\\") != std::string_view::npos) {
    return "the client id is not one plain folder name";
  }
  for (char c : id) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return "the client id holds a control character";
    }
  }
  if (std::size_t at = id.find_first_of("<>:\"|?*"); at != std::string_view::npos) {
    return "the client id holds \"" + std::string(1, id[at]) +
           "\", which Windows does not allow in a folder name";
  }
  if (id.back() == '.' || id.back() == ' ') {
    return "the client id ends with a dot or a blank, which Windows drops from folder names";
  }
  if (is_reserved_device_name(id)) {
    return "the client id is a device name that Windows reserves (CON, PRN, AUX, NUL, COM1, "
           "LPT1 and the like)";
  }
  return {};
}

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
  if (std::string fault = client_folder_name_fault(patient_id); !fault.empty()) {
    return Error("Could not create patient-specific media directory: " + fault);
  }
  Result<std::filesystem::path> patients = resolve_patient_media_dir();
  if (!patients) return patients;
  std::filesystem::path folder = *patients / platform::path_from_utf8(patient_id);
  if (Status created = platform::create_directories(folder); !created) {
    return Error("Could not create patient-specific media directory: " + created.error());
  }
#ifdef _WIN32
  // Windows does not tell letter cases apart: "P-1" would share the folder of "p-1".
  if (Result<std::filesystem::path> stored = platform::canonical(folder);
      stored && stored->filename().native() != folder.filename().native()) {
    return Error(
        "Could not create patient-specific media directory: the folder of another "
        "client id, spelled \"" +
        platform::path_to_utf8(stored->filename()) +
        "\", differs from this one only in letter case");
  }
#endif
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
                            std::string_view extension, int take) {
  std::string name = "level-";
  name += std::to_string(level_id);
  name += '-';
  name += kind;
  name += '-';
  name += std::to_string(seconds);
  if (take > 0) {
    name += '-';
    name += std::to_string(take);
  }
  name += '.';
  name += extension;
  return name;
}

Result<std::filesystem::path> save_patient_video(const SaveRequest& request) {
  // The folders this save is about to create: their names must reach the disk with the file.
  bool new_patients = false;
  bool new_folder = false;
  if (client_folder_name_fault(request.patientId).empty()) {
    if (Result<std::filesystem::path> dir = state::resolve_app_data_dir()) {
      const std::filesystem::path patients = *dir / "patients";
      new_patients = !platform::entry_exists(patients);
      new_folder = new_patients ||
                   !platform::entry_exists(patients / platform::path_from_utf8(request.patientId));
    }
  }
  Result<std::filesystem::path> folder = ensure_patient_media_directory(request.patientId);
  if (!folder) return folder;
  std::string_view extension = extension_for_mime_type(request.mimeType);
  if (!is_media_kind(request.kind)) return Error("Unsupported patient video kind");
  const std::int64_t seconds = platform::unix_seconds_now();

  if (Status valid = check_base64_strict(request.base64Data); !valid) {
    return Error("Could not decode recording data: " + valid.error());
  }
  // A save never replaces an earlier take: a taken name gets the next number.
  for (int take = 0; take < kMaxTakes; ++take) {
    std::filesystem::path file =
        *folder / media_file_name(request.levelId, request.kind, seconds, extension, take);
    Base64PieceDecoder decoder(request.base64Data);
    Result<bool> written = platform::write_new_file(file, [&] { return decoder.next(); });
    if (!written) return Error("Could not save recording: " + written.error());
    if (!*written) continue;
    if (Status flushed = flush_new_names(file, new_folder, new_patients); !flushed) {
      (void)platform::remove_file(file);
      return Error("Could not save recording: " + flushed.error());
    }
    return file;
  }
  return Error("Could not save recording: " + platform::describe_errno(EEXIST));
}

Status delete_patient_media_files(const std::vector<std::string>& paths) {
  Result<std::filesystem::path> patients = resolve_patient_media_dir();
  if (!patients) return Error(patients.error());
  Result<std::filesystem::path> root = platform::canonical(*patients);
  if (!root) return Error("Could not resolve patient media directory: " + root.error());

  for (const std::string& entry : paths) {
    using Outcome = platform::ConfinedRemoval::Outcome;
    platform::ConfinedRemoval removal =
        platform::remove_file_within(*root, platform::path_from_utf8(entry));
    switch (removal.outcome) {
      case Outcome::kRemoved:
      case Outcome::kMissing:
        break;
      case Outcome::kOutside:
        return Error("Refused to delete a file outside the patient media directory.");
      case Outcome::kResolveFailed:
        return Error("Could not resolve saved media path: " + removal.error);
      case Outcome::kRemoveFailed:
        return Error("Could not delete saved media file: " + removal.error);
    }
  }
  return ok();
}

}  // namespace ombrevo::media
