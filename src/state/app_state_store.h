#pragma once

#include <filesystem>

#include "platform/env.h"
#include "platform/result.h"
#include "state/records.h"

namespace ombrevo::state {

inline constexpr const char* kStateFileName = "desktop-state.json";

// The application-data directory that `env` names. Creates nothing. Fails with "Could not resolve
// app data directory: unknown path".
Result<std::filesystem::path> resolve_app_data_dir(const platform::Env& env);

// The path of the state file; creates the application-data directory and its missing parents.
// Fails with the error of resolve_app_data_dir() or "Could not create app data directory: ...".
Result<std::filesystem::path> resolve_state_file_path(const platform::Env& env);

// The state stored in the state file, or the default state when there is no file (which is then
// not created). A file that exists but cannot be read or parsed is kept beside it as
// "desktop-state.unreadable-<seconds>.json" (never replacing an earlier copy) before the command
// fails with "Could not read app state: ..." or "Could not parse app state: ...".
Result<DesktopAppState> load_app_state(const platform::Env& env);

// write_compact_json() of what load_app_state() returns, or its error, without building the
// records in between: the answer of the load_app_state command.
Result<std::string> load_app_state_as_compact_json(const platform::Env& env);

// Replaces the state file's whole content with `state`, atomically: after a failure
// ("Could not write app state: ...") the file holds its previous content. Once the replace has
// succeeded, the content it replaced is kept as a copy in the backup folder (state_backups.h); a
// failed save keeps and prunes nothing. A backup folder that is refused fails the save before
// anything is replaced; a copy that cannot be written after the replace does not fail it.
Status save_app_state(const platform::Env& env, const DesktopAppState& state);

}  // namespace ombrevo::state
