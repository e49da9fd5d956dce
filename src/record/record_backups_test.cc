#include "record/record_backups.h"

#include <gtest/gtest.h>

#include "bridge/command_bridge.h"
#include "record/clinical_record.h"
#include "testing/scratch_dir.h"

namespace ombrevo::record {
namespace {

namespace fs = std::filesystem;

class RecordBackupsTest : public testing::ScratchDirTest {
 protected:
  void TearDown() override {
    store_.close();
    ScratchDirTest::TearDown();
  }
  std::int64_t record(std::string_view note) {
    Result<Trial> trial = store_.record_trial({"p-1", 3, "correct", "verbal", note, std::nullopt});
    EXPECT_TRUE(trial.has_value()) << trial.error();
    return trial ? trial->id : -1;
  }
  std::vector<std::string> notes() {
    Result<std::vector<Trial>> trials = store_.list_trials("p-1", std::nullopt, std::nullopt);
    EXPECT_TRUE(trials.has_value());
    std::vector<std::string> found;
    for (const Trial& trial : *trials) found.push_back(trial.note.value_or(""));
    return found;
  }
  Result<std::vector<state::StateBackup>> copies() const {
    return state::backups_in(app_dir() / "backups", kClinicalRecordBackups);
  }

  ClinicalRecord store_ = ClinicalRecord::located(bridge::resolve_clinical_record_path, {});
};

TEST_F(RecordBackupsTest, OneConsistentCopyADayThatRestoresTheTrials) {
  ASSERT_TRUE(keep_daily_clinical_record_backup(store_).has_value());
  EXPECT_FALSE(fs::exists(app_dir() / "backups"));  // no record yet: nothing to keep

  record("first");
  ASSERT_TRUE(keep_daily_clinical_record_backup(store_).has_value());
  record("second");
  ASSERT_TRUE(keep_daily_clinical_record_backup(store_).has_value());  // the same day: no new copy
  Result<std::vector<state::StateBackup>> kept = copies();
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_TRUE(kept->front().name.starts_with("clinical-record-1-")) << kept->front().name;
  EXPECT_EQ(read_file(kept->front().path).substr(0, 15), "SQLite format 3");

  // The copy holds what was committed when it was made; restoring it keeps the current record.
  ASSERT_TRUE(restore_clinical_record_backup(store_, kept->front().name).has_value());
  EXPECT_EQ(notes(), std::vector<std::string>{"first"});
  kept = copies();
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), 2u);
  ASSERT_TRUE(restore_clinical_record_backup(store_, kept->front().name).has_value());
  EXPECT_EQ(notes(), (std::vector<std::string>{"first", "second"}));

  for (const char* other : {"desktop-state-1-20261214T214000Z.json", "../clinical-record.sqlite3",
                            "clinical-record-9-20261214T214000Z.sqlite3"}) {
    Status restored = restore_clinical_record_backup(store_, other);
    ASSERT_FALSE(restored.has_value()) << other;
    EXPECT_TRUE(restored.error().starts_with("Could not restore clinical record: "));
  }
  EXPECT_EQ(notes(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(RecordBackupsTest, RemovingAClientLeavesNothingOfItsTrialsInTheCopies) {
  record("kept for another client");
  ASSERT_TRUE(
      store_.record_trial({"p-2", 4, "incorrect", "model", "secret note of p-2", std::nullopt})
          .has_value());
  ASSERT_TRUE(keep_daily_clinical_record_backup(store_).has_value());
  Result<std::vector<state::StateBackup>> kept = copies();
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), 1u);
  ASSERT_NE(read_file(kept->front().path).find("secret note of p-2"), std::string::npos);

  ASSERT_TRUE(remove_patient_from_clinical_record_backups(store_, "p-2").has_value());
  const std::string bytes = read_file(kept->front().path);
  EXPECT_EQ(bytes.find("secret note of p-2"), std::string::npos);
  EXPECT_EQ(bytes.substr(0, 15), "SQLite format 3");
  for (const auto& entry : fs::directory_iterator(app_dir() / "backups")) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
  }
  ASSERT_TRUE(restore_clinical_record_backup(store_, kept->front().name).has_value());
  EXPECT_EQ(notes(), std::vector<std::string>{"kept for another client"});
  Result<std::vector<Trial>> other = store_.list_trials("p-2", std::nullopt, std::nullopt);
  ASSERT_TRUE(other.has_value());
  EXPECT_TRUE(other->empty());
}

TEST_F(RecordBackupsTest, KeepsTheLastSevenCopies) {
  record("a");
  for (int i = 1; i <= 8; ++i) {
    write_file(app_dir() / "backups" /
                   ("clinical-record-" + std::to_string(i) + "-20200101T000000Z.sqlite3"),
               "old");
  }
  ASSERT_TRUE(keep_daily_clinical_record_backup(store_).has_value());
  Result<std::vector<state::StateBackup>> kept = copies();
  ASSERT_TRUE(kept.has_value());
  ASSERT_EQ(kept->size(), kMaxClinicalRecordBackups);
  EXPECT_TRUE(kept->front().name.starts_with("clinical-record-9-")) << kept->front().name;
  EXPECT_TRUE(kept->back().name.starts_with("clinical-record-3-")) << kept->back().name;
}

}  // namespace
}  // namespace ombrevo::record
