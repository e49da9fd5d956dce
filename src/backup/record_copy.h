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

// A consistent copy of the live record is written by record::copy_record_file().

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
