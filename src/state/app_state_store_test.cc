#include "state/app_state_store.h"

#include <gtest/gtest.h>

#include "testing/scratch_dir.h"

namespace ombrevo::state {
namespace {

namespace fs = std::filesystem;

class AppStateStoreTest : public testing::ScratchDirTest {
 protected:
  fs::path state_file() const { return app_dir() / "desktop-state.json"; }
  std::vector<std::string> unreadable_copies() const {
    std::vector<std::string> names;
    // The iterator throws if the directory is missing, so call this only after something has
    // created it.
    for (const auto& entry : fs::directory_iterator(app_dir())) {
      std::string name = entry.path().filename().string();
      if (name.starts_with("desktop-state.unreadable-")) names.push_back(name);
    }
    return names;
  }
};

TEST_F(AppStateStoreTest, FirstLoadCreatesTheFolderButNoFile) {
  Result<DesktopAppState> state = load_app_state(env());
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_EQ(*state, DesktopAppState{});
  EXPECT_TRUE(fs::is_directory(app_dir()));
  EXPECT_FALSE(fs::exists(state_file()));
}

TEST_F(AppStateStoreTest, SaveThenLoadKeepsEverything) {
  DesktopAppState state;
  state.patients.push_back({"b", "Ünal", "7", "", "c", "u"});
  state.patients.push_back({"a", "Ann", std::nullopt, "x", "c", "u"});
  state.progress.push_back({"a", 3, false, {}, {}, {}, {}, {}, {}});
  ASSERT_TRUE(save_app_state(env(), state).has_value());
  EXPECT_EQ(read_file(state_file()), write_state_file_text(state));
  Result<DesktopAppState> back = load_app_state(env());
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, state);
  // Only the state file: no temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(app_dir()), fs::directory_iterator()), 1);
}

TEST_F(AppStateStoreTest, UnreadableFilesFailAndAreKeptBesideIt) {
  struct Case {
    const char* name;
    std::string content;
    const char* error_prefix;
  };
  const Case cases[] = {
      {"empty", "", "Could not parse app state: "},
      {"byte-order mark", "\xEF\xBB\xBF{\"patients\":[],\"progress\":[]}",
       "Could not parse app state: "},
      {"not UTF-8", "{\"patients\":[{\"name\":\"\xFF\"}],\"progress\":[]}",
       "Could not read app state: "},
      // Wherever the ill-formed byte is, and whatever else is wrong, it is a read failure.
      {"not UTF-8 in a member name", "{\"patients\":[],\"progress\":[],\"\xC3\":1}",
       "Could not read app state: "},
      {"not UTF-8 in an unknown member", "{\"patients\":[],\"progress\":[],\"x\":\"\xED\xA0\x80\"}",
       "Could not read app state: "},
      {"not UTF-8 after a syntax error", "{\"patients\":[],,\"x\":\"\xFF\"}",
       "Could not read app state: "},
      {"not UTF-8 after the object", "{\"patients\":[],\"progress\":[]} \xFF",
       "Could not read app state: "},
  };
  for (const Case& c : cases) {
    fs::remove_all(app_dir());
    write_file(state_file(), c.content);
    for (int load = 0; load < 2; ++load) {
      Result<DesktopAppState> state = load_app_state(env());
      ASSERT_FALSE(state.has_value()) << c.name;
      EXPECT_TRUE(state.error().starts_with(c.error_prefix)) << c.name << ": " << state.error();
    }
    // Two failed loads in the same second keep two copies; neither replaces the other.
    std::vector<std::string> copies = unreadable_copies();
    ASSERT_EQ(copies.size(), 2u) << c.name;
    for (const std::string& copy : copies) {
      EXPECT_EQ(read_file(app_dir() / copy), c.content) << c.name;
    }
    // The page's next save replaces the file; the copies stay.
    ASSERT_TRUE(save_app_state(env(), DesktopAppState{}).has_value());
    EXPECT_EQ(unreadable_copies().size(), 2u) << c.name;
  }
}

TEST_F(AppStateStoreTest, ParseErrorNamesLineAndColumn) {
  write_file(state_file(), "{\n  \"patients\": [],\n  \"progress\": [1]\n}");
  Result<DesktopAppState> state = load_app_state(env());
  ASSERT_FALSE(state.has_value());
  EXPECT_EQ(state.error(),
            "Could not parse app state: expected a `DesktopPatientProgress` object at line 3, "
            "column 16");
}

TEST_F(AppStateStoreTest, FailingQueryIsAReadFailureNotAbsence) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege that a Windows user does not have by default";
#endif
  fs::create_directories(app_dir());
  fs::create_symlink("desktop-state.json", state_file());  // a link to itself: ELOOP
  Result<DesktopAppState> state = load_app_state(env());
  ASSERT_FALSE(state.has_value());
  EXPECT_TRUE(state.error().starts_with("Could not read app state: ")) << state.error();
}

TEST_F(AppStateStoreTest, FolderInPlaceOfTheFile) {
  fs::create_directories(state_file());
  Result<DesktopAppState> loaded = load_app_state(env());
  ASSERT_FALSE(loaded.has_value());
  EXPECT_TRUE(loaded.error().starts_with("Could not read app state: ")) << loaded.error();
  EXPECT_TRUE(unreadable_copies().empty()) << "a folder is neither linked nor copied";

  Status saved = save_app_state(env(), DesktopAppState{});
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().starts_with("Could not write app state: ")) << saved.error();
  EXPECT_TRUE(fs::is_directory(state_file()));
  // The failed save took its temporary file away again.
  EXPECT_EQ(std::distance(fs::directory_iterator(app_dir()), fs::directory_iterator()), 1);
}

TEST_F(AppStateStoreTest, FolderErrors) {
  // A file where the application-data directory should be.
  write_file(app_dir(), "x");
  Result<DesktopAppState> loaded = load_app_state(env());
  ASSERT_FALSE(loaded.has_value());
  EXPECT_TRUE(loaded.error().starts_with("Could not create app data directory: "))
      << loaded.error();

  env().app_data_dir.reset();  // the system names no folder
  Status saved = save_app_state(env(), DesktopAppState{});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "Could not resolve app data directory: unknown path");
}

}  // namespace
}  // namespace ombrevo::state
