#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

// What a backup needs of the clinical record's SQLite file, each on a connection of its own
// that is closed again before the call returns.
namespace ombrevo::backup {

// Writes a consistent copy of the record at `source` to the new file `target` (VACUUM INTO),
// also while the window holds the record open and writes to it.
Status copy_record_consistently(const std::filesystem::path& source,
                                const std::filesystem::path& target);

// The number of trials in the record.
Result<std::int64_t> count_trials(const std::filesystem::path& record);

// Fails unless PRAGMA integrity_check answers "ok" and the record has the trials table.
Status check_record_integrity(const std::filesystem::path& record);

// Replaces every trial's take path by what `move` gives for it; a path `move` gives nullopt for
// stays as it was and is returned.
Result<std::vector<std::string>> move_take_paths(
    const std::filesystem::path& record,
    const std::function<std::optional<std::string>(std::string_view)>& move);

}  // namespace ombrevo::backup
