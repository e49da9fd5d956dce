#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The pure rules of a backup file: the texts the clinician reads, which names an archive may
// hold, how a saved media path moves from the backed-up computer's data folder to this one's, and
// the file names a backup is written under. No file system, no cryptography.
namespace ombrevo::backup {

// The newest layout this build writes and reads; a file that says more is refused, never read.
inline constexpr std::uint32_t kFormatVersion = 1;

inline constexpr const char* kWrongPassphrase = "This passphrase does not open the backup.";
inline constexpr const char* kDamaged =
    "This backup is damaged and cannot be restored. Nothing on this computer was changed.";
inline constexpr const char* kNewerVersion =
    "This backup was made by a newer version of Ombrevo Desktop.";
inline constexpr const char* kWindowOpen = "Close Ombrevo Desktop first.";
inline constexpr const char* kPassphraseTooShort =
    "The passphrase must have at least 10 characters.";
inline constexpr std::size_t kMinPassphraseCharacters = 10;

// The system a data folder lives on; it decides how its paths are spelled.
enum class PathSystem : std::uint8_t { kLinux, kWindows };

// "linux" or "windows", as the manifest names them.
std::string_view system_name(PathSystem system);
std::optional<PathSystem> parse_system_name(std::string_view name);
// The system this build runs on.
PathSystem this_system();

// Whether `path` may name an entry of an archive: relative, "/" between its components, each a
// plain name (no "", ".", "..", no backslash, colon, control character, no trailing dot or
// blank), and either "desktop-state.json", "clinical-record.sqlite3" or a file below
// "patients/<client>/". Anything else is refused before a byte of it is written.
bool is_allowed_entry_path(std::string_view path);

// `path` moved from the data folder `old_root` (spelled for `old_system`) into `new_root`
// (spelled for `new_system`): the part below the old folder keeps its names, its separators
// become the new system's. Windows paths compare without regard to letter case and take both
// separators; Linux ones compare exactly. nullopt when `path` does not lie below `old_root`
// (it is then kept as it was).
std::optional<std::string> move_media_path(std::string_view path, std::string_view old_root,
                                           PathSystem old_system, std::string_view new_root,
                                           PathSystem new_system);

// "ombrevo-backup-<date>.ombrevo-backup" for `number` 0, else "ombrevo-backup-<date>-<n>...".
std::string backup_file_name(std::string_view date, int number);

// Counts as at least kMinPassphraseCharacters characters (UTF-8 code points, not bytes).
bool passphrase_long_enough(std::string_view passphrase);

}  // namespace ombrevo::backup
