#include "state/state_backups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#ifdef __linux__
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#endif

#include "state/app_state_store.h"
#include "testing/scratch_dir.h"

namespace ombrevo::state {
namespace {

namespace fs = std::filesystem;

TEST(StateBackupNames, DatedAndOrdered) {
  EXPECT_EQ(state_backup_name(0), "desktop-state-19700101T000000Z.json");
  EXPECT_EQ(state_backup_name(1797284400, 0), "desktop-state-20261214T214000Z.json");
  EXPECT_EQ(state_backup_name(1797284400, 12), "desktop-state-20261214T214000Z-12.json");
  // A later second sorts after every sequence of the one before.
  EXPECT_LT(state_backup_sort_key(state_backup_name(1797284400, 12)),
            state_backup_sort_key(state_backup_name(1797284401)));
  // A copy without a number counts as sequence 0 and so comes before any numbered one of its
  // second.
  EXPECT_LT(state_backup_sort_key(state_backup_name(1797284400)),
            state_backup_sort_key(state_backup_name(1797284400, 2)));
  // Near misses: a missing stamp, a letter among the digits, sequence 0, text after the suffix,
  // and paths that leave the folder or hide behind a correct beginning.
  for (const char* other : {"desktop-state.json", "desktop-state-20261214T214000Z.json.tmp",
                            "desktop-state-20261214T214000Z-0.json", "../desktop-state.json",
                            "desktop-state-20261214T214000Z-1/../x.json",
                            "desktop-state-2026121XT214000Z.json", "desktop-state-.json"}) {
    EXPECT_FALSE(state_backup_sort_key(other).has_value()) << other;
  }
}

TEST(StateBackupNames, NumberedCopiesOrderByNumberNotByTheClock) {
  EXPECT_EQ(numbered_backup_name(kStateBackups, 42, 1797284400),
            "desktop-state-42-20261214T214000Z.json");
  // Newest last: a legacy name is older than every numbered one, and a copy made while the
  // clock was years ahead is still older than the next number.
  const char* oldest_first[] = {
      "desktop-state-20261214T214000Z.json", "desktop-state-20991231T235959Z-3.json",
      "desktop-state-1-20991231T235959Z.json", "desktop-state-2-20991231T235959Z.json",
      "desktop-state-10-19700101T000000Z.json"};
  for (std::size_t i = 1; i < std::size(oldest_first); ++i) {
    auto earlier = backup_order(kStateBackups, oldest_first[i - 1]);
    auto later = backup_order(kStateBackups, oldest_first[i]);
    ASSERT_TRUE(earlier && later) << oldest_first[i];
    EXPECT_LT(*earlier, *later) << oldest_first[i - 1] << " / " << oldest_first[i];
  }
  for (const char* other :
       {"desktop-state-0-20261214T214000Z.json", "desktop-state-01-20261214T214000Z.json",
        "desktop-state--20261214T214000Z.json", "desktop-state-7-20261214T214000Z.json.tmp",
        "desktop-state-7-2026121XT214000Z.json", "desktop-state-x-20261214T214000Z.json",
        "desktop-state-99999999999999999999-20261214T214000Z.json",
        "clinical-record-7-20261214T214000Z.json"}) {
    EXPECT_FALSE(backup_order(kStateBackups, other).has_value()) << other;
  }
}

TEST(StateBackupPruning, ByCountAndByTotalSize) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> sizes;
    std::uint64_t new_size;
    std::vector<std::size_t> pruned;
  };
  // Parentheses make 22 elements of value 1; braces would make the two elements 22 and 1.
  const std::vector<std::uint64_t> twenty_two_small(22, 1);
  // The count row has a new state of 100, so its budget of 1000 is far off and the limit of twenty
  // alone decides. In the last row the budget is also 1000: the small copy and nine large ones
  // make 901, and the next brings 1001, so indexes 10 and 11 go.
  const Case cases[] = {
      {"nothing to prune", {5, 5, 5}, 5, {}},
      {"count: past twenty", twenty_two_small, 100, {20, 21}},
      {"size: ten times the state", std::vector<std::uint64_t>(12, 10), 10, {10, 11}},
      // A workspace that shrank keeps its earlier, larger states within ten of the largest.
      {"shrunk state keeps the large copies", {1, 1, 100, 100, 100}, 1, {}},
      {"one huge copy is still kept when newest", {1000, 1, 1}, 1, {}},
      {"a small newest copy keeps ten of the large ones",
       {1, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100},
       1,
       {10, 11}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(state_backups_to_prune(c.sizes, c.new_size), c.pruned) << c.name;
  }
}

class StateBackupsTest : public testing::ScratchDirTest {
 protected:
  // The name goes into the id as well, so states of different clients differ in content, and names
  // of equal length give files of equal size.
  static DesktopAppState with_client(const std::string& name) {
    DesktopAppState state;
    state.patients.push_back({"id-" + name, name, std::nullopt, "", "c", "u"});
    return state;
  }
  fs::path state_file() const { return app_dir() / "desktop-state.json"; }
};

TEST_F(StateBackupsTest, EachSaveKeepsThePreviousStateAndARestoreBringsItBack) {
  ASSERT_TRUE(save_app_state(env(), with_client("Ann")).has_value());
  EXPECT_FALSE(fs::exists(app_dir() / "backups"));  // nothing to keep yet
  const std::string ann = read_file(state_file());
  ASSERT_TRUE(save_app_state(env(), with_client("Bo")).has_value());
  const std::string bo = read_file(state_file());
  ASSERT_TRUE(save_app_state(env(), DesktopAppState{}).has_value());

  Result<std::vector<StateBackup>> backups = list_state_backups(env());
  ASSERT_TRUE(backups.has_value()) << backups.error();
  ASSERT_EQ(backups->size(), 2u);
  EXPECT_EQ(read_file((*backups)[0].path), bo);  // newest first
  EXPECT_EQ(read_file((*backups)[1].path), ann);
  EXPECT_EQ((*backups)[1].size, ann.size());
  EXPECT_EQ((*backups)[0].saved_at.size(), 20u);
#ifndef _WIN32
  EXPECT_EQ(fs::status(app_dir() / "backups").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status((*backups)[1].path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif

  const std::string emptied = read_file(state_file());
  ASSERT_TRUE(restore_state_backup(env(), (*backups)[1].name).has_value());
  EXPECT_EQ(read_file(state_file()), ann);
  Result<DesktopAppState> loaded = load_app_state(env());
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(*loaded, with_client("Ann"));
  // The restore kept what it replaced: it can be undone.
  backups = list_state_backups(env());
  ASSERT_TRUE(backups.has_value());
  ASSERT_EQ(backups->size(), 3u);
  EXPECT_EQ(read_file((*backups)[0].path), emptied);
}

TEST_F(StateBackupsTest, RestoreRefusesOtherNamesAndCopiesThatDoNotRead) {
  ASSERT_TRUE(save_app_state(env(), with_client("Ann")).has_value());
  const std::string current = read_file(state_file());
  write_file(app_dir() / "backups" / "desktop-state-20261214T214000Z.json", "{\"patients\":");
  write_file(app_dir() / "elsewhere.json", current);
  for (const char* name : {"desktop-state-20261214T214000Z.json", "../elsewhere.json",
                           "desktop-state-20200101T000000Z.json", ""}) {
    Status restored = restore_state_backup(env(), name);
    ASSERT_FALSE(restored.has_value()) << name;
    EXPECT_TRUE(restored.error().starts_with("Could not restore app state: ")) << restored.error();
    EXPECT_EQ(read_file(state_file()), current) << name;
  }
}

TEST_F(StateBackupsTest, ManySavesKeepTenCopiesOfAStateOfOneSize) {
  for (int i = 0; i < 25; ++i) {
    ASSERT_TRUE(save_app_state(env(), with_client("C" + std::to_string(100 + i))).has_value());
  }
  Result<std::vector<StateBackup>> backups = list_state_backups(env());
  ASSERT_TRUE(backups.has_value());
  EXPECT_EQ(backups->size(), 10u);
  EXPECT_NE(read_file((*backups)[0].path).find("C123"), std::string::npos)
      << read_file((*backups)[0].path) << (*backups)[0].name;
  EXPECT_NE(read_file((*backups)[9].path).find("C114"), std::string::npos);
}

TEST_F(StateBackupsTest, ACopyMadeWhileTheClockWasAheadDoesNotPushOutNewerOnes) {
  const std::string old_state = R"({"patients":[],"progress":[]})";
  for (int i = 1; i <= 20; ++i) {
    write_file(
        app_dir() / "backups" / ("desktop-state-" + std::to_string(i) + "-20991231T000000Z.json"),
        old_state);
  }
  write_file(app_dir() / "backups" / "desktop-state-20991231T000000Z.json", old_state);
  ASSERT_TRUE(save_app_state(env(), with_client("Ann")).has_value());
  ASSERT_TRUE(save_app_state(env(), with_client("Bo")).has_value());

  Result<std::vector<StateBackup>> backups = list_state_backups(env());
  ASSERT_TRUE(backups.has_value()) << backups.error();
  ASSERT_EQ(backups->size(), kMaxStateBackups);
  // The first save had nothing to keep; the second kept Ann's state as the next number.
  EXPECT_EQ((*backups)[0].name.substr(0, 17), "desktop-state-21-");
  EXPECT_NE(read_file((*backups)[0].path).find("id-Ann"), std::string::npos);
  EXPECT_EQ((*backups)[1].name.substr(0, 17), "desktop-state-20-");
  // The oldest ones went: the legacy copy and the first numbers.
  for (const StateBackup& backup : *backups) {
    EXPECT_NE(backup.name, "desktop-state-20991231T000000Z.json");
    EXPECT_NE(backup.name, "desktop-state-1-20991231T000000Z.json");
  }
}

#ifndef _WIN32
TEST_F(StateBackupsTest, SymbolicLinksInTheBackupsAreRefused) {
  ASSERT_TRUE(save_app_state(env(), with_client("Ann")).has_value());
  const fs::path elsewhere = root() / "elsewhere";
  fs::create_directories(elsewhere);
  write_file(elsewhere / "planted.json", read_file(state_file()));

  // An entry that links out is neither listed nor restored.
  fs::create_directories(app_dir() / "backups");
  fs::create_symlink(elsewhere / "planted.json",
                     app_dir() / "backups" / "desktop-state-5-20261214T214000Z.json");
  Result<std::vector<StateBackup>> backups = list_state_backups(env());
  ASSERT_TRUE(backups.has_value());
  EXPECT_TRUE(backups->empty());
  EXPECT_FALSE(restore_state_backup(env(), "desktop-state-5-20261214T214000Z.json").has_value());

  // A backup folder that links out makes the save refuse before it replaces anything.
  fs::remove_all(app_dir() / "backups");
  fs::create_directory_symlink(elsewhere, app_dir() / "backups");
  const std::string before = read_file(state_file());
  Status saved = save_app_state(env(), with_client("Bo"));
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().starts_with("Could not write app state: ")) << saved.error();
  EXPECT_EQ(read_file(state_file()), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
}
#endif

#ifdef __linux__
// The application-data folder on a small file system of its own, so that the disk can be filled.
class StateBackupsOnAFullDiskTest : public StateBackupsTest {
 protected:
  void SetUp() override {
    StateBackupsTest::SetUp();
    if (HasFatalFailure()) return;
    fs::create_directories(app_dir());
    if (::mount("tmpfs", app_dir().c_str(), "tmpfs", 0, "size=256k,mode=700") != 0) {
      GTEST_SKIP() << "needs a small tmpfs (root, as in CI): " << std::strerror(errno);
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(app_dir().c_str(), MNT_DETACH);
    StateBackupsTest::TearDown();
  }
  void fill_disk() const {
    std::ofstream filler(app_dir() / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }
  static ino_t inode(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
  }
  bool mounted_ = false;
};

TEST_F(StateBackupsOnAFullDiskTest, FailedSavesKeepAndPruneNothingAndCopiesAreNotTheLiveFile) {
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(save_app_state(env(), with_client("Saved" + std::to_string(i))).has_value());
  }
  Result<std::vector<StateBackup>> before = list_state_backups(env());
  ASSERT_TRUE(before.has_value());
  ASSERT_EQ(before->size(), 7u);
  std::vector<std::string> contents;
  for (const StateBackup& backup : *before) contents.push_back(read_file(backup.path));

  fill_disk();
  for (int i = 0; i < 25; ++i) {
    Status saved = save_app_state(env(), with_client("Lost" + std::to_string(i)));
    ASSERT_FALSE(saved.has_value()) << "save " << i << " found room";
    EXPECT_TRUE(saved.error().starts_with("Could not write app state: ")) << saved.error();
  }

  Result<std::vector<StateBackup>> after = list_state_backups(env());
  ASSERT_TRUE(after.has_value());
  ASSERT_EQ(after->size(), before->size());
  std::set<ino_t> inodes{inode(state_file())};
  for (std::size_t i = 0; i < after->size(); ++i) {
    EXPECT_EQ((*after)[i].name, (*before)[i].name);
    EXPECT_EQ(read_file((*after)[i].path), contents[i]) << (*after)[i].name;
    EXPECT_NE(read_file((*after)[i].path).find("Saved" + std::to_string(6 - i)), std::string::npos);
    EXPECT_TRUE(inodes.insert(inode((*after)[i].path)).second) << (*after)[i].name;
  }
  // Editing the live file in place changes no copy.
  fs::remove(app_dir() / "filler");
  std::ofstream(state_file(), std::ios::binary | std::ios::in) << "{\"edited\"";
  for (std::size_t i = 0; i < after->size(); ++i) {
    EXPECT_EQ(read_file((*after)[i].path), contents[i]) << (*after)[i].name;
  }
}
#endif

TEST_F(StateBackupsTest, RemovingAClientRewritesEveryCopyWithoutIt) {
  DesktopAppState both = with_client("Ann");
  both.patients.push_back({"id-Bo", "Bo", std::nullopt, "", "c", "u"});
  both.progress.push_back({"id-Ann", 3, true, std::nullopt, std::nullopt, std::nullopt,
                           "/x/level-3-composite-1.webm", std::nullopt, std::nullopt});
  both.activePatientId = "id-Ann";
  ASSERT_TRUE(save_app_state(env(), both).has_value());
  ASSERT_TRUE(save_app_state(env(), both).has_value());
  ASSERT_TRUE(save_app_state(env(), with_client("Bo")).has_value());
  write_file(app_dir() / "backups" / "desktop-state-20261214T214000Z.json", "not a state id-Ann");
  Result<std::vector<StateBackup>> before = list_state_backups(env());
  ASSERT_TRUE(before.has_value());
  ASSERT_EQ(before->size(), 3u);

  ASSERT_TRUE(remove_patient_from_state_backups(env(), "id-Ann").has_value());
  Result<std::vector<StateBackup>> after = list_state_backups(env());
  ASSERT_TRUE(after.has_value());
  ASSERT_EQ(after->size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ((*after)[i].name, (*before)[i].name);
    const std::string text = read_file((*after)[i].path);
    EXPECT_EQ(text.find("id-Ann"), std::string::npos) << text;
    EXPECT_EQ(text.find("level-3-composite"), std::string::npos) << text;
    EXPECT_NE(text.find("id-Bo"), std::string::npos) << text;
  }
  // A copy that does not read as a workspace is left alone.
  EXPECT_EQ(read_file((*after)[2].path), "not a state id-Ann");
}

}  // namespace
}  // namespace ombrevo::state
