#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "platform/env.h"
#include "platform/result.h"

namespace ombrevo::media {

// The result of load_asset_paths, members in the order in which they are written.
struct AssetPaths {
  std::filesystem::path scenariosDir;
  std::filesystem::path thumbnailsDir;
  std::filesystem::path patientsDir;
};

// The first candidate for which the file system reports an entry (a folder or a file alike);
// a candidate that cannot be queried counts as missing.
std::optional<std::filesystem::path> find_first_existing(
    const std::vector<std::filesystem::path>& candidates);

// Locates the scenario videos and thumbnails below `resource_dir` ("public/assets/...",
// "_up_/_up_/public/assets/...", then the bare folder name) and resolves (creating) the patient
// media directory. Errors: "Could not locate bundled scenarios inside <dir>", "Could not locate
// bundled thumbnails inside <dir>", or resolve_patient_media_dir()'s.
Result<AssetPaths> load_asset_paths(const platform::Env& env,
                                    const std::filesystem::path& resource_dir);

// The same below the folder of the running executable; fails with "Could not resolve resource
// directory: " and the cause when that folder cannot be named.
Result<AssetPaths> load_asset_paths(const platform::Env& env);

}  // namespace ombrevo::media
