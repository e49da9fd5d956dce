#include "backup/backup_jobs.h"

#include <sodium.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "backup/backup.h"
#include "backup/record_copy.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "platform/data_lock.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "record/clinical_record.h"
#include "state/app_state_store.h"
#include "state/records.h"

namespace ombrevo::backup {
namespace {

namespace fs = std::filesystem;

// The passphrase, wiped when dropped.
struct Secret {
  std::string text;
  ~Secret() {
    if (!text.empty()) sodium_memzero(text.data(), text.size());
  }
};

// Reads the two text members `path_name` and "passphrase"; false when either is missing.
bool read_args(std::string_view args_json, const char* path_name, std::string& path,
               Secret& passphrase) {
  Result<json::JsonValue> args = json::parse_json(args_json, json::RepeatedKeys::kReject);
  if (!args) return false;
  const json::JsonValue* file = args->find(path_name);
  const json::JsonValue* secret = args->find("passphrase");
  if (file == nullptr || secret == nullptr || file->type != json::JsonValue::Type::kString ||
      secret->type != json::JsonValue::Type::kString) {
    return false;
  }
  path = std::string(file->text);
  passphrase.text = std::string(secret->text);
  return true;
}

bridge::CommandReply invalid(std::string_view command, const char* path_name) {
  return {false, "Invalid args for " + std::string(command) + ": expected {\"" + path_name +
                     "\":\"<file>\",\"passphrase\":\"<text>\"}"};
}

// What is on this computer now, for the restore's question.
std::string current_numbers(const fs::path& data_dir) {
  std::int64_t clients = 0;
  std::int64_t trials = 0;
  std::int64_t videos = 0;
  Result<std::string> text = platform::read_whole_file(data_dir / state::kStateFileName);
  if (text) {
    Result<json::JsonValue> json = json::parse_json(*text, json::RepeatedKeys::kReject);
    if (json) {
      if (Result<state::DesktopAppState> workspace = state::read_app_state(*json, *text)) {
        clients = static_cast<std::int64_t>(workspace->patients.size());
        for (const state::DesktopPatientProgress& progress : workspace->progress) {
          if (progress.compositePath && !progress.compositePath->empty()) ++videos;
        }
      }
    }
  }
  fs::path record_file = data_dir / record::kClinicalRecordFileName;
  if (platform::entry_exists(record_file)) {
    if (Result<std::int64_t> counted = count_trials(record_file)) trials = *counted;
  }
  return "{\"clients\":" + std::to_string(clients) + ",\"trials\":" + std::to_string(trials) +
         ",\"videos\":" + std::to_string(videos) + "}";
}

}  // namespace

struct BackupJobs::State {
  std::function<fs::path()> data_dir;
  std::function<void()> release_record;
  std::mutex mutex;  // guards everything below but the atomics
  std::thread worker;
  std::string kind;  // "backup", "restore" or empty
  bool running = false;
  std::optional<std::string> result;  // JSON
  std::optional<std::string> error;
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};
  std::atomic<bool> cancel{false};
  // The data folder's lock as this process holds it (the window's): let go for the moment of
  // the swap, then taken on the folder in place.
  std::shared_ptr<std::optional<platform::DataFolderLock>> held_lock;
  std::optional<StagedRestore> staged;  // a restore waiting for the UI thread's swap
  bool holding_writes = false;          // from a restore's start until the page loads again

  void join() {
    if (worker.joinable()) worker.join();
  }

  // Starts `work` on the worker thread; false when a job runs.
  bool start(std::string job_kind, std::function<void()> work) {
    std::lock_guard guard(mutex);
    if (running) return false;
    join();
    holding_writes = job_kind == "restore";
    kind = std::move(job_kind);
    running = true;
    result.reset();
    error.reset();
    done = 0;
    total = 0;
    cancel = false;
    worker = std::thread([work = std::move(work)] { work(); });
    return true;
  }

  void finish(std::optional<std::string> answer, std::optional<std::string> failure,
              bool was_restore) {
    std::lock_guard guard(mutex);
    end(std::move(answer), std::move(failure), was_restore);
  }

  // With the mutex held.
  void end(std::optional<std::string> answer, std::optional<std::string> failure,
           bool was_restore) {
    result = std::move(answer);
    error = std::move(failure);
    if (was_restore && !result) holding_writes = false;
    running = false;
  }

  // On the UI thread, with the mutex held: the swap of a staged restore. The record's
  // connection and the lock are let go (Windows renames no folder with an open file in it) and
  // the lock taken again on the folder then in place, restored or, after a failure, the old one;
  // the next command opens the record there.
  void apply_staged() {
    StagedRestore ready = std::move(*staged);
    staged.reset();
    fs::path folder = data_dir();
    auto let_go = [this] {
      if (release_record) release_record();
      held_lock->reset();
    };
    auto take_again = [this, &folder] {
      if (auto lock = platform::DataFolderLock::try_acquire(folder); lock && *lock) {
        *held_lock = std::move(*lock);
      }
    };
    Result<RestoreOutcome> restored = apply_staged_restore(ready, folder, {}, let_go, take_again);
    if (!restored) return end(std::nullopt, restored.error(), true);
    end(restore_outcome_json(*restored), std::nullopt, true);
  }
};

BackupJobs::BackupJobs(std::function<fs::path()> data_dir, std::function<void()> release_record,
                       std::shared_ptr<std::optional<platform::DataFolderLock>> held_lock)
    : state_(std::make_unique<State>()) {
  state_->data_dir = std::move(data_dir);
  state_->release_record = std::move(release_record);
  state_->held_lock = held_lock ? std::move(held_lock)
                                : std::make_shared<std::optional<platform::DataFolderLock>>();
}

void BackupJobs::swap_if_staged() {
  std::lock_guard guard(state_->mutex);
  if (state_->staged) state_->apply_staged();
}

BackupJobs::~BackupJobs() {
  state_->cancel = true;
  state_->join();
}

// The commands that change the data folder: held off while a restore replaces it.
bool writes_data(std::string_view command) {
  for (std::string_view writer :
       {"save_app_state", "save_patient_video", "delete_patient_media_files", "record_trial",
        "delete_trial", "delete_patient_trials", "save_progress_report_pdf"}) {
    if (command == writer) return true;
  }
  return false;
}

std::optional<bridge::CommandReply> BackupJobs::answer(std::string_view command,
                                                       std::string_view args_json) {
  State& state = *state_;
  {
    std::lock_guard guard(state.mutex);
    // The swap waits for the UI thread, where every command runs: the first one after staging
    // does it, so that the command sees the folder in place.
    if (state.staged) state.apply_staged();
    // Once a restore has begun, the page's next save would write what it shows over the restored
    // data; it starts again (and loads the restored state first) before it may write.
    if (command == "load_app_state")
      state.holding_writes = state.running && state.kind == "restore";
    if (state.holding_writes && writes_data(command)) {
      return bridge::CommandReply{false, "Nothing can be saved while a restore replaces the data."};
    }
  }
  auto progress = [&state](std::uint64_t done, std::uint64_t total) {
    state.done = done;
    state.total = total;
  };
  if (command == "start_backup") {
    auto secret = std::make_shared<Secret>();
    std::string destination;
    if (!read_args(args_json, "destination", destination, *secret)) {
      return invalid(command, "destination");
    }
    if (!passphrase_long_enough(secret->text)) {
      return bridge::CommandReply{false, kPassphraseTooShort};
    }
    fs::path data_dir = state.data_dir();
    bool started = state.start("backup", [&state, secret, destination, data_dir, progress] {
      BackupOptions options;
      options.progress = progress;
      options.cancel = &state.cancel;
      Result<WrittenBackup> written =
          write_backup(data_dir, platform::path_from_utf8(destination), secret->text, options);
      if (!written) return state.finish(std::nullopt, written.error(), false);
      std::string json = "{\"path\":" + json::json_string(platform::path_to_utf8(written->path)) +
                         ",\"summary\":" + summary_json(written->summary) + "}";
      state.finish(json, std::nullopt, false);
    });
    if (!started) return bridge::CommandReply{false, "A backup or a restore is already running."};
    return bridge::CommandReply{true, "null"};
  }
  if (command == "read_backup_summary") {
    Secret secret;
    std::string source;
    if (!read_args(args_json, "source", source, secret)) return invalid(command, "source");
    Result<BackupSummary> summary =
        read_backup_summary(platform::path_from_utf8(source), secret.text);
    if (!summary) return bridge::CommandReply{false, summary.error()};
    return bridge::CommandReply{true, "{\"backup\":" + summary_json(*summary) + ",\"current\":" +
                                          current_numbers(state.data_dir()) + "}"};
  }
  if (command == "start_restore") {
    auto secret = std::make_shared<Secret>();
    std::string source;
    if (!read_args(args_json, "source", source, *secret)) return invalid(command, "source");
    fs::path data_dir = state.data_dir();
    bool started = state.start("restore", [&state, secret, source, data_dir, progress] {
      RestoreOptions options;
      options.progress = progress;
      options.folder_held_by_this_process = true;
      Result<StagedRestore> staged =
          stage_restore(platform::path_from_utf8(source), secret->text, data_dir, options);
      if (!staged) return state.finish(std::nullopt, staged.error(), true);
      // Still running: the swap is the UI thread's, at the page's next question.
      std::lock_guard guard(state.mutex);
      state.staged = std::move(*staged);
    });
    if (!started) return bridge::CommandReply{false, "A backup or a restore is already running."};
    return bridge::CommandReply{true, "null"};
  }
  if (command == "backup_job_status") {
    std::lock_guard guard(state.mutex);
    std::string json = "{\"kind\":";
    json += state.kind.empty() ? "null" : json::json_string(state.kind);
    json += ",\"running\":";
    json += state.running ? "true" : "false";
    json += ",\"done\":" + std::to_string(state.done.load()) +
            ",\"total\":" + std::to_string(state.total.load()) + ",\"result\":";
    json += state.result ? *state.result : "null";
    json += ",\"error\":";
    json += state.error ? json::json_string(*state.error) : "null";
    return bridge::CommandReply{true, json + "}"};
  }
  if (command == "last_backup_time") {
    std::optional<std::string> time = last_backup_time(state.data_dir());
    return bridge::CommandReply{true, time ? json::json_string(*time) : "null"};
  }
  if (command == "cancel_backup_job") {
    state.cancel = true;
    return bridge::CommandReply{true, "null"};
  }
  return std::nullopt;
}

}  // namespace ombrevo::backup
