#include "media/asset_locator.h"

#include <gtest/gtest.h>

#include "platform/app_dirs.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "testing/scratch_dir.h"

namespace ombrevo::media {
namespace {

namespace fs = std::filesystem;

class AssetLocatorTest : public testing::ScratchDirTest {
 protected:
  // Stands in for the resource folder. It is passed to load_asset_paths() explicitly, so these
  // tests do not depend on where the binary lies.
  fs::path install() const { return root() / "install"; }
  void make_dir(const char* relative) const { fs::create_directories(install() / relative); }
};

TEST_F(AssetLocatorTest, TakesTheFirstExistingCandidateOfEachKind) {
  struct Case {
    const char* name;
    std::vector<const char*> folders;
    std::vector<const char*> files;
    const char* scenarios;
    const char* thumbnails;
  };
  const Case cases[] = {
      {"first wins",
       {"public/assets/scenarios", "scenarios", "public/assets/scenario-thumbs", "scenario-thumbs"},
       {},
       "public/assets/scenarios",
       "public/assets/scenario-thumbs"},
      {"kinds chosen independently",
       {"scenarios", "_up_/_up_/public/assets/scenario-thumbs"},
       {},
       "scenarios",
       "_up_/_up_/public/assets/scenario-thumbs"},
      {"a plain file counts", {"scenario-thumbs"}, {"scenarios"}, "scenarios", "scenario-thumbs"},
  };
  for (const Case& c : cases) {
    fs::remove_all(install());
    fs::create_directories(install());
    for (const char* folder : c.folders) make_dir(folder);
    for (const char* file : c.files) write_file(install() / file, "");
    Result<AssetPaths> paths = load_asset_paths(env(), install());
    ASSERT_TRUE(paths.has_value()) << c.name << ": " << paths.error();
    EXPECT_EQ(paths->scenariosDir, install() / fs::path(c.scenarios)) << c.name;
    EXPECT_EQ(paths->thumbnailsDir, install() / fs::path(c.thumbnails)) << c.name;
    EXPECT_EQ(paths->patientsDir, patients_dir()) << c.name;
    EXPECT_TRUE(fs::is_directory(patients_dir())) << c.name;
  }
}

TEST_F(AssetLocatorTest, MissingKindsFailWithoutPaths) {
  fs::create_directories(install());
  Result<AssetPaths> paths = load_asset_paths(env(), install());
  ASSERT_FALSE(paths.has_value());
  EXPECT_EQ(paths.error(), "Could not locate bundled scenarios inside " + install().string());

  make_dir("scenarios");
  paths = load_asset_paths(env(), install());
  ASSERT_FALSE(paths.has_value());
  EXPECT_EQ(paths.error(), "Could not locate bundled thumbnails inside " + install().string());
  EXPECT_FALSE(fs::exists(patients_dir())) << "nothing is created when the search fails";
}

TEST_F(AssetLocatorTest, PatientMediaDirectoryErrorIsTheCommandsError) {
  make_dir("scenarios");
  make_dir("scenario-thumbs");
  write_file(patients_dir(), "a file, not a folder");
  Result<AssetPaths> paths = load_asset_paths(env(), install());
  ASSERT_FALSE(paths.has_value());
  EXPECT_TRUE(paths.error().starts_with("Could not create patient media directory: "))
      << paths.error();
}

TEST_F(AssetLocatorTest, SearchesBelowTheExecutablesFolder) {
  // The build may or may not have installed the scenario media beside the test binary.
  const Result<fs::path> exe_dir = platform::resource_dir();
  ASSERT_TRUE(exe_dir.has_value()) << exe_dir.error();
  Result<AssetPaths> paths = load_asset_paths(env());
  if (paths.has_value()) {
    EXPECT_TRUE(platform::is_within(*exe_dir, paths->scenariosDir)) << paths->scenariosDir;
  } else {
    EXPECT_EQ(paths.error(),
              "Could not locate bundled scenarios inside " + platform::path_to_utf8(*exe_dir));
  }
}

}  // namespace
}  // namespace ombrevo::media
