/*
 * Keeps dated copies of the state file, lists them and puts one back. A copy's name carries its
 * whole order: state_backup_name() builds it and state_backup_sort_key() is the one place that
 * takes it apart, for listing, numbering, pruning and restoring alike. Keeping a copy has to come
 * before the state file is replaced, since it takes whatever the file holds at that moment. A
 * restore follows the same path: it checks the chosen copy, keeps the current state, then replaces
 * it. Nothing is cached; each call reads the folder afresh.
 */
#include "state/state_backups.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/utf8.h"
#include "state/app_state_store.h"
#include "state/json_reader.h"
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

namespace {

Result<std::vector<StateBackup>> backups_in(const std::filesystem::path& folder) {
  std::vector<std::pair<std::pair<std::string, int>, StateBackup>> found;
  std::error_code error;
  std::filesystem::directory_iterator entry(folder, error), end;
  // A folder not yet created means no copies; any other failure to open it is reported.
  if (error == std::errc::no_such_file_or_directory) return std::vector<StateBackup>{};
  if (error) return Error(platform::describe_error(error));
  for (; !error && entry != end; entry.increment(error)) {
    const std::string name = platform::path_to_utf8(entry->path().filename());
    std::optional<std::pair<std::string, int>> key = state_backup_sort_key(name);
    std::error_code ignored;
    if (!key || !entry->is_regular_file(ignored)) continue;
    StateBackup backup{name, saved_at_text(key->first), entry->path(), 0};
    backup.size = entry->file_size(ignored);
    found.emplace_back(std::move(*key), std::move(backup));
  }
  // The loop also stops when reading on fails, so this tells a complete list from a broken one.
  if (error) return Error(platform::describe_error(error));
  // Descending by key, hence newest first, the order state_backups_to_prune() expects.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<StateBackup> backups;
  for (auto& [key, backup] : found) backups.push_back(std::move(backup));
  return backups;
}

}  // namespace

Status keep_state_backup(const std::filesystem::path& state_file, std::uint64_t new_size) {
  Result<bool> exists = platform::query_exists(state_file);
  if (!exists) return Error(exists.error());
  // Only a file has a state to keep; anything else in its place makes the replace fail anyway.
  std::error_code ignored;
  if (!*exists || !std::filesystem::is_regular_file(state_file, ignored)) return ok();
  const std::filesystem::path folder = state_file.parent_path() / kBackupFolderName;
  if (Status created = platform::create_directories(folder); !created) return created;
  (void)platform::make_directory_private(folder);

  // A later copy within the same second takes the next number after the highest there, so
  // that names keep their order even after older ones were pruned.
  const std::int64_t now = platform::unix_seconds_now();
  const std::string first_name = state_backup_name(now);
  // Taken from the finished name so that it matches the stamps found in the folder character for
  // character.
  const std::string stamp = state_backup_sort_key(first_name)->first;
  int sequence = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    auto key = state_backup_sort_key(platform::path_to_utf8(entry->path().filename()));
    // With the plain name there the next copy gets "-1"; with the plain name and "-3" it gets
    // "-4", not the free "-1".
    if (key && key->first == stamp) sequence = std::max(sequence, key->second + 1);
  }
  if (error) return Error(platform::describe_error(error));
  const std::filesystem::path copy = folder / state_backup_name(now, sequence);
  // A second name of the current file costs no room: the replace gives the state file a new
  // one. Where the file system has no such names, a copy of the bytes.
  if (Status linked = platform::keep_copy(state_file, copy, std::nullopt); !linked) {
    Result<std::string> text = platform::read_whole_file(state_file);
    if (!text) return Error(text.error());
    if (Status copied = platform::keep_copy(state_file, copy, *text); !copied) return copied;
  }
  if (Status flushed = platform::flush_directory(folder); !flushed) return flushed;

  Result<std::vector<StateBackup>> backups = backups_in(folder);
  // The copy is already in place, so failing to list the folder merely skips the pruning.
  if (!backups) return ok();
  std::vector<std::uint64_t> sizes;
  for (const StateBackup& backup : *backups) sizes.push_back(backup.size);
  // `sizes` has the order of `backups`, so the indexes fit both. The new copy is in the list and
  // counts toward both limits.
  for (std::size_t index : state_backups_to_prune(sizes, new_size)) {
    (void)platform::remove_file((*backups)[index].path);
  }
  return ok();
}

Result<std::vector<StateBackup>> list_state_backups() {
  Result<std::filesystem::path> dir = resolve_app_data_dir();
  if (!dir) return Error(dir.error());
  Result<std::vector<StateBackup>> backups = backups_in(*dir / kBackupFolderName);
  if (!backups) return Error("Could not list app state backups: " + backups.error());
  return backups;
}

Status restore_state_backup(std::string_view name) {
  const std::string kWhy = "Could not restore app state: ";
  // Checked before any path is built, because `name` is joined to the backup folder below.
  if (!state_backup_sort_key(name))
    return Error(kWhy + "no backup is named \"" + std::string(name) + "\"");
  Result<std::filesystem::path> state_file = resolve_state_file_path();
  if (!state_file) return Error(state_file.error());
  const std::filesystem::path copy =
      state_file->parent_path() / kBackupFolderName / platform::path_from_utf8(name);
  // The whole copy is held in memory from here on, so the pruning in keep_state_backup() may
  // remove its file without harming the restore.
  Result<std::string> text = platform::read_whole_file(copy);
  if (!text) return Error(kWhy + text.error());
  if (!platform::is_valid_utf8(*text)) return Error(kWhy + "stream did not contain valid UTF-8");
  Result<JsonValue> json = parse_json(*text, RepeatedKeys::kReject);
  if (!json) return Error(kWhy + json.error());
  // The record is read just to check it; what gets written is the copy's own text, byte for byte.
  if (Result<DesktopAppState> state = read_app_state(*json, *text); !state) {
    return Error(kWhy + state.error());
  }
  // Must precede the replace, or the state being replaced would be lost. A failure here leaves the
  // state file as it was.
  if (Status kept = keep_state_backup(*state_file, text->size()); !kept) {
    return Error(kWhy + kept.error());
  }
  if (Status written = platform::replace_file_atomically(*state_file, *text); !written) {
    return Error(kWhy + written.error());
  }
  return ok();
}

}  // namespace ombrevo::state
