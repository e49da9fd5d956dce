#include "media/client_media_store.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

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

// "aux .txt" is cut at its first dot to "aux ", trimmed to "aux" and raised to "AUX", which is in
// the list. "con-1" has no dot and stays whole, so it is no match.
bool is_reserved_device_name(std::string_view id) {
  // Windows reserves these names whatever their letter case and extension ("con.webm"), and
  // ignores blanks before the extension.
  std::string base(id.substr(0, id.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) {
    // Only ASCII letters are raised, so the bytes of multi-byte UTF-8 characters stay as they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  static constexpr std::array<std::string_view, 6> kNames = {"CON", "PRN",    "AUX",
                                                             "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view name : kNames) {
    if (base == name) return true;
  }
  if (base.starts_with("COM") || base.starts_with("LPT")) {
    std::string_view number = std::string_view(base).substr(3);
    // Exactly one digit counts: "COM1" and "COM0" are reserved, while "com10" leaves "10" and
    // passes.
    if (number.size() == 1 && number[0] >= '0' && number[0] <= '9') return true;
    // Superscript one, two and three.
    if (number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3") return true;
  }
  return false;
}

// Flushes the names that a save added: the file's in its client folder, and the folders that
// the save created in their parents.
Status flush_new_names(const std::filesystem::path& file, bool new_folder, bool new_patients,
                       const platform::FlushObserver& observer) {
  const std::filesystem::path folder = file.parent_path();
  if (Status flushed = platform::flush_directory(folder, observer); !flushed) return flushed;
  if (new_folder) {
    if (Status flushed = platform::flush_directory(folder.parent_path(), observer); !flushed) {
      return flushed;
    }
  }
  if (new_patients) {
    return platform::flush_directory(folder.parent_path().parent_path(), observer);
  }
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

Result<std::filesystem::path> resolve_patient_media_dir(const platform::Env& env) {
  Result<std::filesystem::path> dir = state::resolve_app_data_dir(env);
  if (!dir) return Error(dir.error());
  std::filesystem::path patients = *dir / "patients";
  if (Status created = platform::create_directories(patients); !created) {
    return Error("Could not create patient media directory: " + created.error());
  }
  return patients;
}

Result<std::filesystem::path> ensure_patient_media_directory(const platform::Env& env,
                                                             std::string_view patient_id) {
  if (std::string fault = client_folder_name_fault(patient_id); !fault.empty()) {
    return Error("Could not create patient-specific media directory: " + fault);
  }
  Result<std::filesystem::path> patients = resolve_patient_media_dir(env);
  if (!patients) return patients;
  std::filesystem::path folder = *patients / platform::path_from_utf8(patient_id);
  if (Status created = platform::create_directories(folder); !created) {
    return Error("Could not create patient-specific media directory: " + created.error());
  }
  // Where letter cases are not told apart, "P-1" would share the folder of "p-1".
  if (std::optional<std::filesystem::path> stored = platform::stored_spelling_if_other(folder)) {
    return Error(
        "Could not create patient-specific media directory: the folder of another "
        "client id, spelled \"" +
        platform::path_to_utf8(*stored) + "\", differs from this one only in letter case");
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

// Take 0 is the plain name. Level 7, "composite", 1700000000 and "webm" give
// "level-7-composite-1700000000.webm"; take 2 puts "-2" before the dot.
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

Result<std::filesystem::path> save_patient_video(const platform::Env& env,
                                                 const SaveRequest& request) {
  // The folders this save is about to create: their names must reach the disk with the file.
  bool new_patients = false;
  bool new_folder = false;
  if (client_folder_name_fault(request.patientId).empty()) {
    if (Result<std::filesystem::path> dir = state::resolve_app_data_dir(env)) {
      const std::filesystem::path patients = *dir / "patients";
      new_patients = !platform::entry_exists(patients);
      new_folder = new_patients ||
                   !platform::entry_exists(patients / platform::path_from_utf8(request.patientId));
    }
  }
  Result<std::filesystem::path> folder = ensure_patient_media_directory(env, request.patientId);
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
    Result<bool> written = platform::write_new_file(
        file, [&] { return decoder.next(); }, env.flushed);
    if (!written) return Error("Could not save recording: " + written.error());
    if (!*written) continue;
    if (Status flushed = flush_new_names(file, new_folder, new_patients, env.flushed); !flushed) {
      (void)platform::remove_file(file);
      return Error("Could not save recording: " + flushed.error());
    }
    return file;
  }
  return Error("Could not save recording: " + platform::describe_errno(EEXIST));
}

Status delete_patient_media_files(const platform::Env& env, const std::vector<std::string>& paths) {
  Result<std::filesystem::path> patients = resolve_patient_media_dir(env);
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

Result<std::vector<MediaFileEntry>> list_patient_media_files(const platform::Env& env,
                                                             std::string_view patient_id) {
  if (std::string fault = client_folder_name_fault(patient_id); !fault.empty()) {
    return Error("Could not list patient media files: " + fault);
  }
  Result<std::filesystem::path> patients = resolve_patient_media_dir(env);
  if (!patients) return Error(patients.error());
  const std::filesystem::path folder = *patients / platform::path_from_utf8(patient_id);
  std::vector<MediaFileEntry> files;
  if (!platform::entry_exists(folder)) return files;
  Result<std::filesystem::path> root = platform::canonical(*patients);
  Result<std::filesystem::path> resolved = platform::canonical(folder);
  if (!root || !resolved) {
    return Error("Could not list patient media files: " + (root ? resolved : root).error());
  }
  // A folder that is a link out of the patient media directory is not listed.
  if (!platform::is_within(*root, *resolved) || *resolved == *root) {
    return Error("Refused to list a folder outside the patient media directory.");
  }
  std::error_code error;
  for (std::filesystem::directory_iterator it(*resolved, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code entry_error;
    if (!it->is_regular_file(entry_error) || it->is_symlink(entry_error)) continue;
    const std::uintmax_t size = it->file_size(entry_error);
    if (entry_error) continue;
    files.push_back(
        {platform::path_to_utf8(it->path().filename()), folder / it->path().filename(), size});
  }
  if (error) return Error("Could not list patient media files: " + error.message());
  std::sort(files.begin(), files.end(),
            [](const MediaFileEntry& a, const MediaFileEntry& b) { return a.name < b.name; });
  return files;
}

namespace {

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The client's folder below the canonical patient media directory, or an error text.
Result<std::filesystem::path> client_folder_to_delete(const platform::Env& env,
                                                      std::string_view patient_id) {
  if (std::string fault = client_folder_name_fault(patient_id); !fault.empty()) {
    return Error("Could not delete patient media directory: " + fault);
  }
  Result<std::filesystem::path> patients = resolve_patient_media_dir(env);
  if (!patients) return Error(patients.error());
  Result<std::filesystem::path> root = platform::canonical(*patients);
  if (!root) return Error("Could not resolve patient media directory: " + root.error());
  return *root / platform::path_from_utf8(patient_id);
}

}  // namespace

bool is_media_file_of_level(std::string_view name, std::int64_t level_id) {
  const std::string prefix = "level-" + std::to_string(level_id) + "-";
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  bool kind_found = false;
  // The longer kind first: "composite-poster-" also begins with "composite-".
  for (std::string_view kind : {"composite-poster-", "composite-", "recording-"}) {
    if (name.starts_with(kind)) {
      name.remove_prefix(kind.size());
      kind_found = true;
      break;
    }
  }
  const std::size_t dot = name.rfind('.');
  if (!kind_found || dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot + 1);
  std::string_view stamp = name.substr(0, dot);
  if (extension != "webm" && extension != "mp4" && extension != "mov" && extension != "png" &&
      extension != "jpg") {
    return false;
  }
  const std::size_t dash = stamp.find('-');
  if (dash == std::string_view::npos) return all_digits(stamp);
  return all_digits(stamp.substr(0, dash)) && all_digits(stamp.substr(dash + 1));
}

Status delete_patient_level_media(const platform::Env& env, std::string_view patient_id,
                                  std::int64_t level_id) {
  Result<std::filesystem::path> folder = client_folder_to_delete(env, patient_id);
  if (!folder) return Error(folder.error());
  Result<platform::EntryKind> kind = platform::entry_kind(*folder);
  if (!kind) return Error("Could not delete patient media directory: " + kind.error());
  if (*kind == platform::EntryKind::kMissing) return ok();
  if (*kind != platform::EntryKind::kFolder) {
    return Error("Refused to delete a folder outside the patient media directory.");
  }
  std::vector<std::filesystem::path> takes;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(*folder, error), end; !error && entry != end;
       entry.increment(error)) {
    if (is_media_file_of_level(platform::path_to_utf8(entry->path().filename()), level_id)) {
      takes.push_back(entry->path());
    }
  }
  if (error) return Error("Could not delete saved media file: " + platform::describe_error(error));
  for (const std::filesystem::path& take : takes) {
    Result<platform::EntryKind> take_kind = platform::entry_kind(take);
    if (!take_kind) return Error("Could not delete saved media file: " + take_kind.error());
    if (*take_kind != platform::EntryKind::kFile && *take_kind != platform::EntryKind::kLink) {
      continue;
    }
    if (Status removed = platform::remove_file(take); !removed) {
      return Error("Could not delete saved media file: " + removed.error());
    }
  }
  return platform::flush_directory(*folder, env.flushed);
}

Status delete_patient_media_directory(const platform::Env& env, std::string_view patient_id) {
  const std::string kWhy = "Could not delete patient media directory: ";
  Result<std::filesystem::path> client_folder = client_folder_to_delete(env, patient_id);
  if (!client_folder) return Error(client_folder.error());
  const std::filesystem::path& folder = *client_folder;
  Result<platform::EntryKind> kind = platform::entry_kind(folder);
  if (!kind) return Error(kWhy + kind.error());
  if (*kind == platform::EntryKind::kMissing) return ok();
  if (*kind != platform::EntryKind::kFolder) {
    return Error("Refused to delete a folder outside the patient media directory.");
  }
  if (Status removed = platform::remove_folder_tree(folder); !removed) {
    return Error(kWhy + removed.error());
  }
  return ok();
}

}  // namespace ombrevo::media
