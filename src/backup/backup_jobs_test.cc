#include "backup/backup_jobs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backup/backup_format.h"
#include "json/json_writer.h"
#include "platform/data_lock.h"
#include "platform/utf8.h"
#include "record/clinical_record.h"
#include "testing/scratch_dir.h"

namespace ombrevo::backup {
namespace {

class BackupJobsTest : public testing::ScratchDirTest {
 protected:
  std::string call(std::string_view command, const std::string& args = "{}") {
    std::optional<bridge::CommandReply> reply = jobs_.answer(command, args);
    if (!reply) return "<not a job command>";
    return (reply->ok ? "" : "error: ") + reply->payload;
  }

  // Waits until the job has ended and answers its final status.
  std::string finished() {
    for (;;) {
      std::string status = call("backup_job_status");
      if (status.find("\"running\":false") != std::string::npos) return status;
      std::this_thread::yield();
    }
  }

  // Where the window keeps the data folder's lock, shared with the jobs as the shell does.
  std::shared_ptr<std::optional<platform::DataFolderLock>> window_lock_ =
      std::make_shared<std::optional<platform::DataFolderLock>>();
  // The window's clinical record as the bridge keeps it, in the data folder of the moment.
  record::ClinicalRecord record_ = record::ClinicalRecord::located(
      [this]() -> Result<std::filesystem::path> {
        return app_dir() / record::kClinicalRecordFileName;
      },
      {});
  BackupJobs jobs_{[this] { return app_dir(); }, [this] { record_.close(); }, window_lock_};
};

TEST_F(BackupJobsTest, BacksUpAndRestoresBesideTheWindowHoldingWritesUntilThePageLoadsAgain) {
  write_file(app_dir() / "desktop-state.json", R"({"patients":[],"progress":[]})");
  write_file(app_dir() / "patients" / "c1" / "level-1-composite-1.webm", "take");
  std::filesystem::create_directories(root() / "out");
  // As a JSON string, quotes included (Windows paths carry backslashes).
  const std::string file =
      json::json_string(platform::path_to_utf8(root() / "out" / "b.ombrevo-backup"));
  const std::string secret = R"(,"passphrase":"correct horse battery"})";

  EXPECT_EQ(call("last_backup_time"), "null");
  EXPECT_EQ(call("start_backup", R"({"destination":"short","passphrase":"short"})"),
            "error: The passphrase must have at least 10 characters.");
  EXPECT_TRUE(call("start_backup", "{}").starts_with("error: Invalid args for start_backup"));
  ASSERT_EQ(call("start_backup", R"({"destination":)" + file + secret), "null");
  std::string status = finished();
  EXPECT_NE(status.find("\"error\":null"), std::string::npos) << status;
  EXPECT_NE(status.find(R"("kind":"backup")"), std::string::npos) << status;
  EXPECT_NE(call("last_backup_time"), "null");

  std::string preview = call("read_backup_summary", R"({"source":)" + file + secret);
  EXPECT_NE(preview.find(R"("current":{"clients":0,"trials":0,"videos":0})"), std::string::npos)
      << preview;
  EXPECT_EQ(call("read_backup_summary",
                 R"({"source":)" + file + R"(,"passphrase":"not the passphrase"})"),
            "error: This passphrase does not open the backup.");

  // As the window has it: its lock held, the clinical record open, a take changed since. The
  // restore lets go of both for the swap (Windows renames no folder with a file open in it).
  write_file(app_dir() / "patients" / "c1" / "level-1-composite-1.webm", "changed");
  Result<std::optional<platform::DataFolderLock>> held =
      platform::DataFolderLock::try_acquire(app_dir());
  ASSERT_TRUE(held && *held);
  *window_lock_ = std::move(*held);
  ASSERT_TRUE(record_.record_trial({"c1", 1, "correct", "verbal", std::nullopt, std::nullopt}));

  ASSERT_EQ(call("start_restore", R"({"source":)" + file + secret), "null");
  EXPECT_EQ(call("save_app_state", R"({"state":{"patients":[],"progress":[]}})"),
            "error: Nothing can be saved while a restore replaces the data.");
  status = finished();
  EXPECT_NE(status.find("\"error\":null"), std::string::npos) << status;
  EXPECT_EQ(read_file(app_dir() / "patients" / "c1" / "level-1-composite-1.webm"), "take");
  // The replaced folder is aside, whole; the restored one is the window's, and its record
  // (which had no trials) is the one the next command opens.
  std::vector<std::filesystem::path> aside;
  for (const auto& entry : std::filesystem::directory_iterator(app_dir().parent_path())) {
    if (entry.path().filename().string().starts_with("com.ombrevo.desktop.before-restore-")) {
      aside.push_back(entry.path());
    }
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0] / "patients" / "c1" / "level-1-composite-1.webm"), "changed");
  EXPECT_TRUE(window_lock_->has_value());
  Result<std::optional<platform::DataFolderLock>> second =
      platform::DataFolderLock::try_acquire(app_dir());
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->has_value());
  Result<std::vector<record::Trial>> trials = record_.list_trials("c1", std::nullopt, std::nullopt);
  ASSERT_TRUE(trials);
  EXPECT_TRUE(trials->empty());
  record_.close();
  EXPECT_EQ(call("record_trial", "{}"),
            "error: Nothing can be saved while a restore replaces the data.");
  // The page starts again: its first load ends the hold, and its commands go on as before.
  EXPECT_EQ(call("load_app_state"), "<not a job command>");
  EXPECT_EQ(call("save_app_state", "{}"), "<not a job command>");
}

}  // namespace
}  // namespace ombrevo::backup
