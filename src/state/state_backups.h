#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/result.h"

// Earlier workspaces: once a save has replaced the state file, the content it replaced is kept as
// a copy of its own (never a second name of the live file) in the private folder "backups" beside
// it, as "desktop-state-<number>-<UTC date and time>.json" (e.g.
// "desktop-state-42-20261214T214000Z.json"). The number grows by one with each copy and never
// goes back, so copies are ordered by when they were made even when the clock was once wrong.
// Copies named by earlier versions ("desktop-state-<UTC date and time>[-<n>].json") are still
// listed and restored, as older than every numbered one. A backup folder, or an entry in it, that
// is a symbolic link is refused. Support lists and restores them with ombrevo-invoke.
namespace ombrevo::state {

inline constexpr const char* kBackupFolderName = "backups";
// At most this many copies are kept ...
inline constexpr std::size_t kMaxStateBackups = 20;
// ... and together never more than this many times the largest of them (or of the new state).
inline constexpr std::uint64_t kStateBackupBudgetFactor = 10;

struct StateBackup {
  std::string name;            // the file name, which is also how restore_state_backup() names it
  std::string saved_at;        // "2026-12-14T21:40:00Z": when it stopped being the current state
  std::filesystem::path path;  // absolute
  std::uint64_t size = 0;
};

// The names earlier versions gave: "desktop-state-<yyyymmdd>T<hhmmss>Z.json" for
// `unix_seconds`, with "-<sequence>" before ".json" when `sequence` > 0.
std::string state_backup_name(std::int64_t unix_seconds, int sequence = 0);

// Whether `name` is a name state_backup_name() gives; its sort key (later is larger) if so.
std::optional<std::pair<std::string, int>> state_backup_sort_key(std::string_view name);

// One series of kept copies in the backup folder: "<prefix><number>-<stamp><suffix>".
struct BackupSeries {
  std::string_view prefix;  // "desktop-state-"
  std::string_view suffix;  // ".json"
  std::size_t max_copies;
};
inline constexpr BackupSeries kStateBackups{"desktop-state-", ".json", kMaxStateBackups};

// "<prefix><number>-<yyyymmdd>T<hhmmss>Z<suffix>".
std::string numbered_backup_name(const BackupSeries& series, std::uint64_t number,
                                 std::int64_t unix_seconds);

// Where a copy stands in its series: later copies compare larger. Copies of the earlier naming
// have number 0 and are ordered by their stamp and sequence.
struct BackupOrder {
  std::uint64_t number = 0;
  std::string stamp;  // "20261214T214000Z"
  int sequence = 0;
  auto operator<=>(const BackupOrder&) const = default;
};

// The order of `name` in `series` (numbered names, and for the state series also the earlier
// naming), or nullopt for any other name.
std::optional<BackupOrder> backup_order(const BackupSeries& series, std::string_view name);

// Which copies to remove, given their sizes newest first: every copy past kMaxStateBackups, and
// the oldest ones while all together exceed kStateBackupBudgetFactor times the largest of
// `new_size` and the copies' sizes. The newest copy is always kept. Answers indexes, ascending.
std::vector<std::size_t> state_backups_to_prune(
    const std::vector<std::uint64_t>& sizes_newest_first, std::uint64_t new_size);

// The backup folder beside `state_file`, created private when missing. Refused (an error) when
// it is a symbolic link or no folder.
Result<std::filesystem::path> backup_folder_for(const std::filesystem::path& state_file);

// The content of `state_file` that its next replace would lose, read before the replace;
// nullopt when there is no file to keep. Fails when the file cannot be read or the backup folder
// is refused, so that a save can refuse before it replaces anything.
Result<std::optional<std::string>> state_to_keep(const std::filesystem::path& state_file);

// Writes `content` (what the replace of `state_file` just replaced; call it only after the
// replace succeeded) as a new numbered copy, flushed, then prunes the state copies for a state
// of `new_size` bytes. Nothing is pruned when the copy could not be written. Pruning is best
// effort.
Status keep_state_backup(const std::filesystem::path& state_file, std::string_view content,
                         std::uint64_t new_size);

// Writes `content` as the next numbered copy of `series` in `folder` (an accepted backup folder)
// and, once it is written, removes the oldest copies past `series.max_copies`; with
// `new_size`, prunes by state_backups_to_prune() instead. Answers the new copy's path.
Result<std::filesystem::path> keep_backup_copy(const std::filesystem::path& folder,
                                               const BackupSeries& series, std::string_view content,
                                               std::optional<std::uint64_t> new_size);

// The copies of `series` in `folder`, newest first; none when the folder does not exist.
// Symbolic links and entries of other names are left out.
Result<std::vector<StateBackup>> backups_in(const std::filesystem::path& folder,
                                            const BackupSeries& series);

// Rewrites every kept state copy that names the client `patient_id` without that client and its
// progress records (each copy replaced atomically, its name kept). Copies that do not read as a
// workspace are left as they are. Errors: "Could not remove the client from the backups: " and
// the cause.
Status remove_patient_from_state_backups(const platform::Env& env, std::string_view patient_id);

// The copies in the backup folder of the application-data directory, newest first (none when
// the folder does not exist). Files of other names are ignored.
Result<std::vector<StateBackup>> list_state_backups(const platform::Env& env);

// Makes the copy named `name` (one of list_state_backups()'s names, nothing else) the state file
// again, after checking that it reads as a workspace state. The state it replaces is kept as a
// copy first, so a restore can itself be undone. Errors: "Could not restore app state: " and the
// cause.
Status restore_state_backup(const platform::Env& env, std::string_view name);

}  // namespace ombrevo::state
