#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

// Earlier workspaces: before each replace of the state file its previous content is kept in the
// private folder "backups" beside it, as "desktop-state-<UTC date and time>.json" (e.g.
// "desktop-state-20261214T214000Z.json"; "...Z-2.json" for a second one within that second).
// Support lists and restores them with ombrevo-invoke.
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

// "desktop-state-<yyyymmdd>T<hhmmss>Z.json" for `unix_seconds`, with "-<sequence>" before
// ".json" when `sequence` > 0.
std::string state_backup_name(std::int64_t unix_seconds, int sequence = 0);

// Whether `name` is a name state_backup_name() gives; its sort key (later is larger) if so.
std::optional<std::pair<std::string, int>> state_backup_sort_key(std::string_view name);

// Which copies to remove, given their sizes newest first: every copy past kMaxStateBackups, and
// the oldest ones while all together exceed kStateBackupBudgetFactor times the largest of
// `new_size` and the copies' sizes. The newest copy is always kept. Answers indexes, ascending.
std::vector<std::size_t> state_backups_to_prune(
    const std::vector<std::uint64_t>& sizes_newest_first, std::uint64_t new_size);

// Keeps the current content of `state_file` (when there is one) as a new copy in the backup
// folder beside it, created private when missing, and prunes the folder for a new state of
// `new_size` bytes. A copy that cannot be kept is an error; pruning is best effort.
Status keep_state_backup(const std::filesystem::path& state_file, std::uint64_t new_size);

// The copies in the backup folder of the application-data directory, newest first (none when
// the folder does not exist). Files of other names are ignored.
Result<std::vector<StateBackup>> list_state_backups();

// Makes the copy named `name` (one of list_state_backups()'s names, nothing else) the state file
// again, after checking that it reads as a workspace state. The state it replaces is kept as a
// copy first, so a restore can itself be undone. Errors: "Could not restore app state: " and the
// cause.
Status restore_state_backup(std::string_view name);

}  // namespace ombrevo::state
