#include "media/asset_locator.h"

#include "media/client_media_store.h"
#include "platform/app_dirs.h"
#include "platform/files.h"
#include "platform/utf8.h"

namespace ombrevo::media {
namespace {

// The order is the precedence: an asset folder under "public" hides a bare one of the same name.
std::vector<std::filesystem::path> candidates(const std::filesystem::path& root, const char* leaf) {
  return {root / "public" / "assets" / leaf, root / "_up_" / "_up_" / "public" / "assets" / leaf,
          root / leaf};
}

}  // namespace

std::optional<std::filesystem::path> find_first_existing(
    const std::vector<std::filesystem::path>& candidates) {
  for (const std::filesystem::path& candidate : candidates) {
    if (platform::entry_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

Result<AssetPaths> load_asset_paths(const platform::Env& env,
                                    const std::filesystem::path& resource_dir) {
  auto scenarios = find_first_existing(candidates(resource_dir, "scenarios"));
  if (!scenarios) {
    return Error("Could not locate bundled scenarios inside " +
                 platform::path_to_utf8(resource_dir));
  }
  auto thumbnails = find_first_existing(candidates(resource_dir, "scenario-thumbs"));
  if (!thumbnails) {
    return Error("Could not locate bundled thumbnails inside " +
                 platform::path_to_utf8(resource_dir));
  }
  Result<std::filesystem::path> patients = resolve_patient_media_dir(env);
  if (!patients) return Error(patients.error());
  return AssetPaths{*scenarios, *thumbnails, *patients};
}

Result<AssetPaths> load_asset_paths(const platform::Env& env) {
  Result<std::filesystem::path> resource_dir = platform::resource_dir();
  if (!resource_dir) return Error("Could not resolve resource directory: " + resource_dir.error());
  return load_asset_paths(env, *resource_dir);
}

}  // namespace ombrevo::media
