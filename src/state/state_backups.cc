#include "state/state_backups.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "json/json_reader.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/utf8.h"
#include "state/app_state_store.h"
#include "state/records.h"

namespace ombrevo::state {
namespace {

constexpr std::string_view kPrefix = "desktop-state-";
constexpr std::string_view kSuffix = ".json";
// "20261214T214000Z"
constexpr std::size_t kStampSize = 16;

// Accepts ASCII digits whatever the locale, and refuses empty text, on which the sequence check in
// state_backup_sort_key() relies.
bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Cuts at fixed offsets, so `stamp` must already have the 16-character shape that
// state_backup_sort_key() checks; a much shorter text would make substr() throw.
std::string saved_at_text(std::string_view stamp) {
  // "20261214T214000Z" -> "2026-12-14T21:40:00Z"
  std::string text;
  text.append(stamp.substr(0, 4)).append("-").append(stamp.substr(4, 2)).append("-");
  text.append(stamp.substr(6, 2)).append("T").append(stamp.substr(9, 2)).append(":");
  text.append(stamp.substr(11, 2)).append(":").append(stamp.substr(13, 2)).append("Z");
  return text;
}

}  // namespace

std::string state_backup_name(std::int64_t unix_seconds, int sequence) {
  using namespace std::chrono;
  const sys_seconds at{seconds{unix_seconds}};
  // Rounding down, not toward zero, keeps the time of day from going negative before 1970: -1
  // becomes 23:59:59 on 1969-12-31. For 1797284400 the day is number 20801 and 78000 seconds
  // remain, which is 21:40:00.
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss<seconds> time{at - day};
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  std::string name = std::string(kPrefix) + stamp;
  // The first copy of a second carries no number, so sequence 0 and the plain name are the same
  // thing.
  if (sequence > 0) name += "-" + std::to_string(sequence);
  return name + std::string(kSuffix);
}

// The stamp has a fixed width, so comparing it as text is comparing by time. The sequence is
// compared as a number, since as text "-10" would sort before "-2".
std::optional<std::pair<std::string, int>> state_backup_sort_key(std::string_view name) {
  // The prefix contains no dot, so it cannot overlap the suffix in a short name and the length
  // computed below cannot wrap around.
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
  std::string_view rest =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  if (rest.size() < kStampSize) return std::nullopt;
  std::string_view stamp = rest.substr(0, kStampSize);
  if (!all_digits(stamp.substr(0, 8)) || stamp[8] != 'T' || !all_digits(stamp.substr(9, 6)) ||
      stamp[15] != 'Z') {
    return std::nullopt;
  }
  std::string_view sequence = rest.substr(kStampSize);
  if (sequence.empty()) return std::pair{std::string(stamp), 0};
  // The order of these tests matters: a lone "-" fails all_digits() before sequence[1] is read. At
  // most four digits remain, so stoi() cannot overflow, and refusing a leading zero leaves one
  // spelling per number. With only digits and fixed characters accepted, no path separator gets
  // through.
  if (sequence[0] != '-' || sequence.size() > 5 || !all_digits(sequence.substr(1)) ||
      sequence[1] == '0') {
    return std::nullopt;
  }
  return std::pair{std::string(stamp), std::stoi(std::string(sequence.substr(1)))};
}

std::vector<std::size_t> state_backups_to_prune(
    const std::vector<std::uint64_t>& sizes_newest_first, std::uint64_t new_size) {
  std::uint64_t largest = new_size;
  // Measuring against the largest size means that a workspace that suddenly shrinks does not push
  // out its earlier, larger copies.
  for (std::uint64_t size : sizes_newest_first) largest = std::max(largest, size);
  const std::uint64_t budget = kStateBackupBudgetFactor * largest;
  std::vector<std::size_t> prune;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < sizes_newest_first.size(); ++i) {
    // Pruned copies stay in the total, so once the budget is passed every older copy goes too.
    // With twelve copies of 10 bytes and a new state of 10 the budget is 100: indexes 0 to 9 reach
    // exactly 100 and stay, 10 and 11 go.
    total += sizes_newest_first[i];
    if (i > 0 && (i >= kMaxStateBackups || total > budget)) prune.push_back(i);
  }
  return prune;
}

std::string numbered_backup_name(const BackupSeries& series, std::uint64_t number,
                                 std::int64_t unix_seconds) {
  // The stamp of the earlier naming, between the prefix and the suffix.
  const std::string dated = state_backup_name(unix_seconds);
  const std::string_view stamp = std::string_view(dated).substr(kPrefix.size(), kStampSize);
  return std::string(series.prefix) + std::to_string(number) + "-" + std::string(stamp) +
         std::string(series.suffix);
}

namespace {

bool is_stamp(std::string_view stamp) {
  return stamp.size() == kStampSize && all_digits(stamp.substr(0, 8)) && stamp[8] == 'T' &&
         all_digits(stamp.substr(9, 6)) && stamp[15] == 'Z';
}

}  // namespace

std::optional<BackupOrder> backup_order(const BackupSeries& series, std::string_view name) {
  if (series.prefix == kPrefix && series.suffix == kSuffix) {
    if (auto legacy = state_backup_sort_key(name)) {
      return BackupOrder{0, std::move(legacy->first), legacy->second};
    }
  }
  if (!name.starts_with(series.prefix) || !name.ends_with(series.suffix)) return std::nullopt;
  std::string_view rest =
      name.substr(series.prefix.size(), name.size() - series.prefix.size() - series.suffix.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view number = rest.substr(0, dash);
  // Up to 19 digits always fit; no leading zero, so each number has one name.
  if (!all_digits(number) || number.size() > 19 || number[0] == '0') return std::nullopt;
  const std::string_view stamp = rest.substr(dash + 1);
  if (!is_stamp(stamp)) return std::nullopt;
  return BackupOrder{std::stoull(std::string(number)), std::string(stamp), 0};
}

namespace {

bool is_link_entry(const std::filesystem::path& path) {
  std::error_code ignored;
  return std::filesystem::symlink_status(path, ignored).type() ==
         std::filesystem::file_type::symlink;
}

}  // namespace

Result<std::vector<StateBackup>> backups_in(const std::filesystem::path& folder,
                                            const BackupSeries& series) {
  if (is_link_entry(folder)) return Error("the backup folder is a symbolic link");
  std::vector<std::pair<BackupOrder, StateBackup>> found;
  std::error_code error;
  std::filesystem::directory_iterator entry(folder, error), end;
  if (error == std::errc::no_such_file_or_directory) return std::vector<StateBackup>{};
  if (error) return Error(platform::describe_error(error));
  for (; !error && entry != end; entry.increment(error)) {
    const std::string name = platform::path_to_utf8(entry->path().filename());
    std::optional<BackupOrder> order = backup_order(series, name);
    std::error_code ignored;
    // symlink_status(): a link is never taken for the file it names.
    if (!order || entry->symlink_status(ignored).type() != std::filesystem::file_type::regular) {
      continue;
    }
    StateBackup backup{name, saved_at_text(order->stamp), entry->path(), 0};
    backup.size = entry->file_size(ignored);
    found.emplace_back(std::move(*order), std::move(backup));
  }
  if (error) return Error(platform::describe_error(error));
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<StateBackup> backups;
  for (auto& [order, backup] : found) backups.push_back(std::move(backup));
  return backups;
}

Result<std::filesystem::path> backup_folder_for(const std::filesystem::path& state_file) {
  const std::filesystem::path folder = state_file.parent_path() / kBackupFolderName;
  if (is_link_entry(folder)) return Error("the backup folder is a symbolic link");
  if (Status created = platform::create_directories(folder); !created)
    return Error(created.error());
  (void)platform::make_directory_private(folder);
  return folder;
}

Result<std::optional<std::string>> state_to_keep(const std::filesystem::path& state_file) {
  Result<bool> exists = platform::query_exists(state_file);
  if (!exists) return Error(exists.error());
  // Only a file has a state to keep; anything else in its place makes the replace fail anyway.
  std::error_code ignored;
  if (!*exists || !std::filesystem::is_regular_file(state_file, ignored)) {
    return std::optional<std::string>();
  }
  if (Result<std::filesystem::path> folder = backup_folder_for(state_file); !folder) {
    return Error(folder.error());
  }
  Result<std::string> text = platform::read_whole_file(state_file);
  if (!text) return Error(text.error());
  return std::optional<std::string>(std::move(*text));
}

Result<std::filesystem::path> keep_backup_copy(const std::filesystem::path& folder,
                                               const BackupSeries& series, std::string_view content,
                                               std::optional<std::uint64_t> new_size) {
  Result<std::vector<StateBackup>> existing = backups_in(folder, series);
  if (!existing) return Error(existing.error());
  std::uint64_t number = 0;
  for (const StateBackup& backup : *existing) {
    number = std::max(number, backup_order(series, backup.name)->number);
  }
  const std::int64_t now = platform::unix_seconds_now();
  std::filesystem::path copy;
  // A name taken meanwhile (another copy of the application) moves on to the next number.
  for (int attempt = 0; copy.empty(); ++attempt) {
    if (attempt == 100) return Error("no free backup name");
    const std::filesystem::path candidate =
        folder / platform::path_from_utf8(numbered_backup_name(series, ++number, now));
    bool handed = false;
    Result<bool> created = platform::write_new_file(candidate, [&]() -> std::string_view {
      if (handed) return {};
      handed = true;
      return content;
    });
    if (!created) return Error(created.error());
    if (*created) copy = candidate;
  }
  if (Status flushed = platform::flush_directory(folder); !flushed) return Error(flushed.error());

  // Pruned only now that the new copy is safely there.
  Result<std::vector<StateBackup>> backups = backups_in(folder, series);
  if (!backups) return copy;
  std::vector<std::size_t> prune;
  if (new_size) {
    std::vector<std::uint64_t> sizes;
    for (const StateBackup& backup : *backups) sizes.push_back(backup.size);
    prune = state_backups_to_prune(sizes, *new_size);
  } else {
    for (std::size_t i = series.max_copies; i < backups->size(); ++i) prune.push_back(i);
  }
  for (std::size_t index : prune) (void)platform::remove_file((*backups)[index].path);
  return copy;
}

Status keep_state_backup(const std::filesystem::path& state_file, std::string_view content,
                         std::uint64_t new_size) {
  Result<std::filesystem::path> folder = backup_folder_for(state_file);
  if (!folder) return Error(folder.error());
  Result<std::filesystem::path> copy = keep_backup_copy(*folder, kStateBackups, content, new_size);
  if (!copy) return Error(copy.error());
  return ok();
}

Result<std::vector<StateBackup>> list_state_backups(const platform::Env& env) {
  Result<std::filesystem::path> dir = resolve_app_data_dir(env);
  if (!dir) return Error(dir.error());
  Result<std::vector<StateBackup>> backups = backups_in(*dir / kBackupFolderName, kStateBackups);
  if (!backups) return Error("Could not list app state backups: " + backups.error());
  return backups;
}

Status restore_state_backup(const platform::Env& env, std::string_view name) {
  const std::string kWhy = "Could not restore app state: ";
  if (!backup_order(kStateBackups, name))
    return Error(kWhy + "no backup is named \"" + std::string(name) + "\"");
  Result<std::filesystem::path> state_file = resolve_state_file_path(env);
  if (!state_file) return Error(state_file.error());
  const std::filesystem::path folder = state_file->parent_path() / kBackupFolderName;
  const std::filesystem::path copy = folder / platform::path_from_utf8(name);
  if (is_link_entry(folder) || is_link_entry(copy)) {
    return Error(kWhy + "the backup is a symbolic link: " + std::string(name));
  }
  Result<std::string> text = platform::read_whole_file(copy);
  if (!text) return Error(kWhy + text.error());
  if (!platform::is_valid_utf8(*text)) return Error(kWhy + "stream did not contain valid UTF-8");
  Result<json::JsonValue> json = json::parse_json(*text, json::RepeatedKeys::kReject);
  if (!json) return Error(kWhy + json.error());
  if (Result<DesktopAppState> state = read_app_state(*json, *text); !state) {
    return Error(kWhy + state.error());
  }
  Result<std::optional<std::string>> previous = state_to_keep(*state_file);
  if (!previous) return Error(kWhy + previous.error());
  if (Status written = platform::replace_file_atomically(*state_file, *text); !written) {
    return Error(kWhy + written.error());
  }
  if (*previous) {
    if (Status kept = keep_state_backup(*state_file, **previous, text->size()); !kept) {
      return Error(
          kWhy + "the copy is back, but the state it replaced could not be kept: " + kept.error());
    }
  }
  return ok();
}

Status remove_patient_from_state_backups(const platform::Env& env, std::string_view patient_id) {
  const std::string kWhy = "Could not remove the client from the backups: ";
  Result<std::filesystem::path> dir = resolve_app_data_dir(env);
  if (!dir) return Error(dir.error());
  Result<std::vector<StateBackup>> backups = backups_in(*dir / kBackupFolderName, kStateBackups);
  if (!backups) return Error(kWhy + backups.error());
  for (const StateBackup& backup : *backups) {
    Result<std::string> text = platform::read_whole_file(backup.path);
    if (!text) return Error(kWhy + text.error());
    if (!platform::is_valid_utf8(*text)) continue;
    Result<json::JsonValue> json = json::parse_json(*text, json::RepeatedKeys::kReject);
    if (!json) continue;
    Result<DesktopAppState> state = read_app_state(*json, *text);
    if (!state) continue;
    const auto names_client = [&](const DesktopPatient& p) { return p.id == patient_id; };
    const auto of_client = [&](const DesktopPatientProgress& p) {
      return p.patientId == patient_id;
    };
    const std::size_t removed =
        std::erase_if(state->patients, names_client) + std::erase_if(state->progress, of_client);
    const bool was_active = state->activePatientId == patient_id;
    if (removed == 0 && !was_active) continue;
    if (was_active) state->activePatientId.reset();
    if (Status written =
            platform::replace_file_atomically(backup.path, write_state_file_text(*state));
        !written) {
      return Error(kWhy + written.error());
    }
  }
  return ok();
}

}  // namespace ombrevo::state
