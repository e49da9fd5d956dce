#include "state/app_state_store.h"

#include <string>

#include "json/json_reader.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "state/state_backups.h"

namespace ombrevo::state {
namespace {

// The page's next save would replace an unreadable file; keep it under a name of its own first.
void keep_unreadable_file(const std::filesystem::path& file,
                          std::optional<std::string_view> content) {
  const std::string stem =
      "desktop-state.unreadable-" + std::to_string(platform::unix_seconds_now());
  // The stamp has a resolution of one second, so a second failure within it tries "-1", then "-2"
  // and so on. When all 100 names are taken, no copy is made.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = stem + (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ".json";
    std::filesystem::path copy = file.parent_path() / name;
    if (platform::entry_exists(copy)) continue;
    // Best effort: the load fails with its own error text either way.
    (void)platform::keep_copy(file, copy, content);
    return;
  }
}

}  // namespace

Result<std::filesystem::path> resolve_app_data_dir(const platform::Env& env) {
  Result<std::filesystem::path> dir = env.data_dir();
  if (!dir) return Error("Could not resolve app data directory: " + dir.error());
  return dir;
}

Result<std::filesystem::path> resolve_state_file_path(const platform::Env& env) {
  Result<std::filesystem::path> dir = resolve_app_data_dir(env);
  if (!dir) return dir;
  if (Status created = platform::create_directories(*dir); !created) {
    return Error("Could not create app data directory: " + created.error());
  }
  return *dir / kStateFileName;
}

namespace {

// load_app_state()'s steps, with `read` turning the parsed file into the answer.
template <typename T, typename Read>
Result<T> load_state_file(const platform::Env& env, T none, Read read) {
  Result<std::filesystem::path> path = resolve_state_file_path(env);
  if (!path) return Error(path.error());
  Result<bool> exists = platform::query_exists(*path);
  if (!exists) return Error("Could not read app state: " + exists.error());
  if (!*exists) return none;

  Result<std::string> text = platform::read_whole_file(*path);
  if (!text) {
    keep_unreadable_file(*path, std::nullopt);
    return Error("Could not read app state: " + text.error());
  }
  // The reader accepts only well-formed UTF-8, so the separate check (a pass over the whole
  // file) is needed only to tell which of the two failures a refused file is.
  Result<json::JsonValue> json = json::parse_json(*text, json::RepeatedKeys::kReject);
  if (!json && !platform::is_valid_utf8(*text)) {
    keep_unreadable_file(*path, *text);
    return Error("Could not read app state: stream did not contain valid UTF-8");
  }
  Result<T> state = json ? read(*json, *text) : Result<T>(Error(json.error()));
  if (!state) {
    keep_unreadable_file(*path, *text);
    return Error("Could not parse app state: " + state.error());
  }
  return state;
}

}  // namespace

Result<DesktopAppState> load_app_state(const platform::Env& env) {
  return load_state_file(env, DesktopAppState{}, read_app_state);
}

Result<std::string> load_app_state_as_compact_json(const platform::Env& env) {
  return load_state_file(env, write_compact_json(DesktopAppState{}),
                         read_app_state_as_compact_json);
}

Status save_app_state(const platform::Env& env, const DesktopAppState& state) {
  Result<std::filesystem::path> path = resolve_state_file_path(env);
  if (!path) return Error(path.error());
  const std::string text = write_state_file_text(state);
  Result<std::optional<std::string>> previous = state_to_keep(*path);
  if (!previous) {
    return Error("Could not write app state: could not keep the previous state: " +
                 previous.error());
  }
  if (Status written = platform::replace_file_atomically(*path, text, env.flushed); !written) {
    return Error("Could not write app state: " + written.error());
  }
  // The new state is saved; a copy of the one it replaced that cannot be written (a full disk)
  // costs the history one step and prunes nothing.
  if (*previous) (void)keep_state_backup(*path, **previous, text.size());
  return ok();
}

}  // namespace ombrevo::state
