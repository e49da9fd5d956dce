/*
 * Checks the backup names and the pruning rule on plain values, then the whole cycle of saving,
 * listing and restoring in a scratch directory. The file tests go through save_app_state(), so
 * they also show that an ordinary save keeps the previous state. They compare file contents rather
 * than names, because the names depend on the clock.
 */
#include "state/state_backups.h"

#include <gtest/gtest.h>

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
  ASSERT_TRUE(save_app_state(with_client("Ann")).has_value());
  EXPECT_FALSE(fs::exists(app_dir() / "backups"));  // nothing to keep yet
  const std::string ann = read_file(state_file());
  ASSERT_TRUE(save_app_state(with_client("Bo")).has_value());
  const std::string bo = read_file(state_file());
  ASSERT_TRUE(save_app_state(DesktopAppState{}).has_value());

  Result<std::vector<StateBackup>> backups = list_state_backups();
  ASSERT_TRUE(backups.has_value()) << backups.error();
  // Three saves leave two copies, since the first had nothing to replace. The saves may fall
  // within one second, in which case the order rests on the sequence number.
  ASSERT_EQ(backups->size(), 2u);
  EXPECT_EQ(read_file((*backups)[0].path), bo);  // newest first
  EXPECT_EQ(read_file((*backups)[1].path), ann);
  EXPECT_EQ((*backups)[1].size, ann.size());
  EXPECT_EQ((*backups)[0].saved_at.size(), 20u);
#ifndef _WIN32
  // Masking with perms::all leaves out bits beyond it, so the comparison is about the access
  // rights: the owner alone may enter the folder and read or write the copies.
  EXPECT_EQ(fs::status(app_dir() / "backups").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status((*backups)[1].path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif

  // Read before the restore overwrites it, to compare with the copy the restore must leave behind.
  const std::string emptied = read_file(state_file());
  ASSERT_TRUE(restore_state_backup((*backups)[1].name).has_value());
  EXPECT_EQ(read_file(state_file()), ann);
  Result<DesktopAppState> loaded = load_app_state();
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(*loaded, with_client("Ann"));
  // The restore kept what it replaced: it can be undone.
  backups = list_state_backups();
  ASSERT_TRUE(backups.has_value());
  ASSERT_EQ(backups->size(), 3u);
  EXPECT_EQ(read_file((*backups)[0].path), emptied);
}

TEST_F(StateBackupsTest, RestoreRefusesOtherNamesAndCopiesThatDoNotRead) {
  ASSERT_TRUE(save_app_state(with_client("Ann")).has_value());
  const std::string current = read_file(state_file());
  // A proper name with JSON that breaks off, so the refusal has to come from reading the content.
  write_file(app_dir() / "backups" / "desktop-state-20261214T214000Z.json", "{\"patients\":");
  // The reverse case: valid content outside the backup folder, so the refusal has to come from the
  // name.
  write_file(app_dir() / "elsewhere.json", current);
  for (const char* name : {"desktop-state-20261214T214000Z.json", "../elsewhere.json",
                           "desktop-state-20200101T000000Z.json", ""}) {
    Status restored = restore_state_backup(name);
    ASSERT_FALSE(restored.has_value()) << name;
    EXPECT_TRUE(restored.error().starts_with("Could not restore app state: ")) << restored.error();
    // A refused restore must leave the current state untouched, whichever step refused it.
    EXPECT_EQ(read_file(state_file()), current) << name;
  }
}

TEST_F(StateBackupsTest, ManySavesKeepTenCopiesOfAStateOfOneSize) {
  for (int i = 0; i < 25; ++i) {
    // C100 to C124 have the same length, so all states have one size and the budget of ten times
    // the largest holds exactly ten copies, well before the limit of twenty.
    ASSERT_TRUE(save_app_state(with_client("C" + std::to_string(100 + i))).has_value());
  }
  Result<std::vector<StateBackup>> backups = list_state_backups();
  ASSERT_TRUE(backups.has_value());
  EXPECT_EQ(backups->size(), 10u);
  // C124 is the current state and has no copy yet, so the newest copy is C123 and the tenth is
  // C114.
  EXPECT_NE(read_file((*backups)[0].path).find("C123"), std::string::npos)
      << read_file((*backups)[0].path) << (*backups)[0].name;
  EXPECT_NE(read_file((*backups)[9].path).find("C114"), std::string::npos);
}

}  // namespace
}  // namespace ombrevo::state
