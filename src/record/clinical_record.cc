#include "record/clinical_record.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <utility>

#include "media/client_media_store.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "record/sqlite_api.h"
#include "state/app_state_store.h"
#include "state/records.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_error.h"
#endif

namespace ombrevo::record {
namespace {

constexpr std::array<std::string_view, 4> kResults = {"correct", "partly-correct", "incorrect",
                                                      "no-response"};
constexpr std::array<std::string_view, 5> kPromptLevels = {"independent", "gestural", "verbal",
                                                           "model", "physical"};

// Migration N takes a file from user_version N - 1 to N. Each one runs in the same transaction as
// the user_version it sets. Never change a shipped step: add the next one.
constexpr std::array<const char*, kSchemaVersion> kMigrations = {
    // 1: the trials, by row id; AUTOINCREMENT so that a deleted trial's id is never handed out
    // again.
    "CREATE TABLE trials ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " patient_id TEXT NOT NULL,"
    " level_id INTEGER NOT NULL,"
    " result TEXT NOT NULL,"
    " prompt_level TEXT NOT NULL,"
    " note TEXT,"
    " take_path TEXT,"
    " recorded_at TEXT NOT NULL);"
    "PRAGMA user_version = 1;",
    // 2: one client's trials in time order without a scan of everyone's.
    "CREATE INDEX trials_by_patient_time ON trials (patient_id, recorded_at, id);"
    "PRAGMA user_version = 2;",
};

std::optional<std::chrono::system_clock::time_point> clock_override;

bool is_one_of(std::string_view text, auto const& choices) {
  for (std::string_view choice : choices) {
    if (text == choice) return true;
  }
  return false;
}

std::size_t count_characters(std::string_view utf8) {
  std::size_t count = 0;
  for (char c : utf8) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string unreadable_schema(std::int64_t version) {
  return "the file has schema version " + std::to_string(version) +
         ", newer than this version of Ombrevo reads (" + std::to_string(kSchemaVersion) + ")";
}

// Reads the schema version from the file's header through a read-only handle, before anything
// opens the file for writing: a file this build must refuse keeps its bytes, its journal mode
// and its permissions. A missing or empty file is a new record. (A newer version that still
// sits in a write-ahead log is refused by the check inside the migration's transaction, which
// writes nothing either.)
Status check_readable_schema(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return ok();  // absent, or not openable: opening reports it
  constexpr std::size_t kHeaderSize = 100;
  constexpr std::string_view kMagic("SQLite format 3\0", 16);
  std::array<char, kHeaderSize> header{};
  file.read(header.data(), header.size());
  const std::size_t got = static_cast<std::size_t>(file.gcount());
  if (got == 0) return ok();
  if (got < kHeaderSize || std::string_view(header.data(), kMagic.size()) != kMagic) {
    return Error("file is not a database");
  }
  // user_version: a big-endian signed 32-bit number at offset 60.
  std::uint32_t raw = 0;
  for (std::size_t i = 60; i < 64; ++i) raw = raw << 8 | static_cast<unsigned char>(header[i]);
  const auto version = static_cast<std::int64_t>(static_cast<std::int32_t>(raw));
  if (version < 0 || version > kSchemaVersion) return Error(unreadable_schema(version));
  return ok();
}

// A prepared statement, finalized when it goes.
class Statement {
 public:
  Statement() = default;
  Statement(const SqliteApi* api, sqlite3_stmt* stmt) : api_(api), stmt_(stmt) {}
  Statement(Statement&& other) noexcept
      : api_(other.api_), stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept {
    std::swap(api_, other.api_);
    std::swap(stmt_, other.stmt_);
    return *this;
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() {
    if (stmt_ != nullptr) api_->finalize(stmt_);
  }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  const SqliteApi* api_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

// One open file with its statements, prepared once.
class Connection {
 public:
  Connection(const SqliteApi* api, std::filesystem::path path)
      : api_(api), path_(std::move(path)) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    insert_ = {};
    list_ = {};
    delete_one_ = {};
    delete_all_ = {};
    retry_empty_log();
    // Closing the last connection folds the log into the file and removes it.
    if (db_ != nullptr) api_->close_v2(db_);
  }

  const std::filesystem::path& path() const { return path_; }

  Status copy_to(const std::filesystem::path& destination) {
    sqlite3_stmt* raw = nullptr;
    if (api_->prepare_v2(db_, "VACUUM INTO ?1", -1, &raw, nullptr) != SQLITE_OK) return fail();
    Statement stmt(api_, raw);
    const std::string name = platform::path_to_utf8(destination);
    bind_text(raw, 1, name);
    if (api_->step(raw) != SQLITE_DONE) return fail();
    return ok();
  }

  Status open() {
    const std::string name = platform::path_to_utf8(path_);
    int code =
        api_->open_v2(name.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code != SQLITE_OK) return fail();
    api_->busy_timeout(db_, kBusyWaitMs);
    // secure_delete first, so that nothing is freed without being overwritten.
    if (Status set = exec("PRAGMA secure_delete = ON; PRAGMA foreign_keys = ON;"); !set) return set;
    Result<std::string> mode = text_of("PRAGMA journal_mode = WAL");
    if (!mode) return Error(mode.error());
    if (*mode != "wal")
      return Error("the file cannot use a write-ahead log (journal mode " + *mode + ")");
    if (Status set = exec("PRAGMA synchronous = FULL;"); !set) return set;
    if (Status migrated = migrate(); !migrated) return migrated;

    if (Status prepared =
            prepare(insert_,
                    "INSERT INTO trials (patient_id, level_id, result, prompt_level,"
                    " note, take_path, recorded_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        !prepared) {
      return prepared;
    }
    if (Status prepared = prepare(list_,
                                  "SELECT id, patient_id, level_id, result, prompt_level, note,"
                                  " take_path, recorded_at FROM trials WHERE patient_id = ?1"
                                  " AND (?2 IS NULL OR recorded_at >= ?2)"
                                  " AND (?3 IS NULL OR recorded_at < ?3)"
                                  " ORDER BY recorded_at, id");
        !prepared) {
      return prepared;
    }
    if (Status prepared =
            prepare(delete_one_, "DELETE FROM trials WHERE id = ?1 AND patient_id = ?2");
        !prepared) {
      return prepared;
    }
    return prepare(delete_all_, "DELETE FROM trials WHERE patient_id = ?1");
  }

  Result<std::int64_t> insert(const TrialRequest& request, const std::string& recorded_at) {
    sqlite3_stmt* stmt = insert_.get();
    bind_text(stmt, 1, request.patientId);
    api_->bind_int64(stmt, 2, request.levelId);
    bind_text(stmt, 3, request.result);
    bind_text(stmt, 4, request.promptLevel);
    bind_optional(stmt, 5, request.note);
    bind_optional(stmt, 6, request.takePath);
    bind_text(stmt, 7, recorded_at);
    if (Status done = step_to_end(stmt); !done) return Error(done.error());
    return static_cast<std::int64_t>(api_->last_insert_rowid(db_));
  }

  Result<std::vector<Trial>> list(std::string_view patient_id, std::optional<std::string_view> from,
                                  std::optional<std::string_view> to) {
    std::vector<Trial> trials;
    Status listed =
        each(patient_id, from, to, [&](Trial&& trial) { trials.push_back(std::move(trial)); });
    if (!listed) return Error(listed.error());
    return trials;
  }

  // Hands each of the client's trials in the range to `take`, oldest first, one row at a time.
  template <typename Take>
  Status each(std::string_view patient_id, std::optional<std::string_view> from,
              std::optional<std::string_view> to, Take take) {
    sqlite3_stmt* stmt = list_.get();
    bind_text(stmt, 1, patient_id);
    bind_optional(stmt, 2, from);
    bind_optional(stmt, 3, to);
    for (;;) {
      int code = api_->step(stmt);
      if (code == SQLITE_DONE) break;
      if (code != SQLITE_ROW) {
        Error error = fail();
        clear(stmt);
        return error;
      }
      Trial trial;
      trial.id = api_->column_int64(stmt, 0);
      trial.patientId = column_text(stmt, 1).value_or("");
      trial.levelId = api_->column_int64(stmt, 2);
      trial.result = column_text(stmt, 3).value_or("");
      trial.promptLevel = column_text(stmt, 4).value_or("");
      trial.note = column_text(stmt, 5);
      trial.takePath = column_text(stmt, 6);
      trial.recordedAt = column_text(stmt, 7).value_or("");
      take(std::move(trial));
    }
    clear(stmt);
    return ok();
  }

  Result<int> delete_one(std::string_view patient_id, std::int64_t id) {
    sqlite3_stmt* stmt = delete_one_.get();
    api_->bind_int64(stmt, 1, id);
    bind_text(stmt, 2, patient_id);
    if (Status done = step_to_end(stmt); !done) return Error(done.error());
    return api_->changes(db_);
  }

  Status delete_all(std::string_view patient_id) {
    sqlite3_stmt* stmt = delete_all_.get();
    bind_text(stmt, 1, patient_id);
    return step_to_end(stmt);
  }

  Result<ConnectionSettings> settings() {
    ConnectionSettings settings;
    Result<std::string> mode = text_of("PRAGMA journal_mode");
    if (!mode) return Error(mode.error());
    settings.journalMode = *mode;
    Result<std::int64_t> value = integer_of("PRAGMA synchronous");
    if (!value) return Error(value.error());
    settings.synchronous = *value;
    value = integer_of("PRAGMA foreign_keys");
    if (!value) return Error(value.error());
    settings.foreignKeys = *value != 0;
    value = integer_of("PRAGMA secure_delete");
    if (!value) return Error(value.error());
    settings.secureDelete = *value != 0;
    value = integer_of("PRAGMA user_version");
    if (!value) return Error(value.error());
    settings.userVersion = *value;
    return settings;
  }

  // Copies the log into the file and truncates it to nothing, so that no earlier copy of deleted
  // rows stays in the log. Another process reading the file can hold the log; the fold is then
  // tried again at every later call and when the connection closes, until the log is empty.
  void empty_log() {
    log_pending_ = true;
    retry_empty_log();
  }

  // Folds the log when a fold is still owed. Waits only briefly for readers: the next call tries
  // again.
  void retry_empty_log() {
    if (!log_pending_ || db_ == nullptr) return;
    api_->busy_timeout(db_, kFoldWaitMs);
    const int code =
        api_->wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    api_->busy_timeout(db_, kBusyWaitMs);
    log_pending_ = code != SQLITE_OK;
  }

 private:
  Error fail() const { return Error(db_ != nullptr ? api_->errmsg(db_) : "out of memory"); }

  Status exec(const char* sql) {
    // Runs each statement of a fixed text in turn.
    const char* rest = sql;
    while (rest != nullptr && *rest != '\0') {
      sqlite3_stmt* raw = nullptr;
      const char* tail = nullptr;
      if (api_->prepare_v2(db_, rest, -1, &raw, &tail) != SQLITE_OK) return fail();
      Statement stmt(api_, raw);
      rest = tail;
      if (raw == nullptr) continue;  // white space after the last statement
      int code;
      while ((code = api_->step(raw)) == SQLITE_ROW) {
      }
      if (code != SQLITE_DONE) return fail();
    }
    return ok();
  }

  Result<std::string> text_of(const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (api_->prepare_v2(db_, sql, -1, &raw, nullptr) != SQLITE_OK) return fail();
    Statement stmt(api_, raw);
    if (api_->step(raw) != SQLITE_ROW) return fail();
    return column_text(raw, 0).value_or("");
  }

  Result<std::int64_t> user_version() { return integer_of("PRAGMA user_version"); }

  Result<std::int64_t> integer_of(const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (api_->prepare_v2(db_, sql, -1, &raw, nullptr) != SQLITE_OK) return fail();
    Statement stmt(api_, raw);
    if (api_->step(raw) != SQLITE_ROW) return fail();
    return static_cast<std::int64_t>(api_->column_int64(raw, 0));
  }

  Status migrate() {
    Result<std::int64_t> version = user_version();
    if (!version) return Error(version.error());
    if (*version == kSchemaVersion) return ok();
    // Taken for writing first, so that two processes starting together migrate once.
    if (Status begun = exec("BEGIN IMMEDIATE;"); !begun) return begun;
    version = user_version();
    Status migrated = version ? ok() : Status(Error(version.error()));
    if (migrated && (*version < 0 || *version > kSchemaVersion)) {
      migrated = Error(unreadable_schema(*version));
    }
    for (std::int64_t next = migrated ? *version : kSchemaVersion; next < kSchemaVersion; ++next) {
      migrated = exec(kMigrations[static_cast<std::size_t>(next)]);
      if (!migrated) break;
    }
    if (!migrated) {
      (void)exec("ROLLBACK;");
      return migrated;
    }
    return exec("COMMIT;");
  }

  Status prepare(Statement& statement, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (api_->prepare_v2(db_, sql, -1, &raw, nullptr) != SQLITE_OK) return fail();
    statement = Statement(api_, raw);
    return ok();
  }

  void bind_text(sqlite3_stmt* stmt, int index, std::string_view text) {
    // The text stays alive until the statement is cleared after its step.
    api_->bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  }

  void bind_optional(sqlite3_stmt* stmt, int index, std::optional<std::string_view> text) {
    if (text) {
      bind_text(stmt, index, *text);
    } else {
      api_->bind_null(stmt, index);
    }
  }

  std::optional<std::string> column_text(sqlite3_stmt* stmt, int column) {
    if (api_->column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
    const unsigned char* text = api_->column_text(stmt, column);
    int size = api_->column_bytes(stmt, column);
    if (text == nullptr) return std::string();
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
  }

  Status step_to_end(sqlite3_stmt* stmt) {
    int code = api_->step(stmt);
    Status result = code == SQLITE_DONE ? ok() : Status(fail());
    clear(stmt);
    return result;
  }

  void clear(sqlite3_stmt* stmt) {
    api_->reset(stmt);
    api_->clear_bindings(stmt);
  }

  static constexpr int kBusyWaitMs = 5000;
  static constexpr int kFoldWaitMs = 100;

  const SqliteApi* api_;
  std::filesystem::path path_;
  sqlite3* db_ = nullptr;
  bool log_pending_ = false;
  Statement insert_;
  Statement list_;
  Statement delete_one_;
  Statement delete_all_;
};

std::unique_ptr<Connection> kept;

#ifndef _WIN32
// SQLite gives its -wal and -shm files the mode of the database file, so a file made 600 before
// SQLite first opens it keeps all three private whatever the umask. Files left wider by hand are
// narrowed.
Status make_files_private(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Error(platform::describe_errno(errno));
  struct stat info;
  int error = 0;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if ((info.st_mode & 0777) != 0600 && ::fchmod(fd, 0600) != 0) {
    error = errno;
  }
  ::close(fd);
  if (error != 0) return Error(platform::describe_errno(error));
  for (const char* suffix : {"-wal", "-shm"}) {
    std::filesystem::path companion = path;
    companion += suffix;
    if (::lstat(companion.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        (info.st_mode & 0777) != 0600 && ::chmod(companion.c_str(), 0600) != 0) {
      return Error(platform::describe_errno(errno));
    }
  }
  return ok();
}
#endif

// The kept connection, opened when there is none, when the application-data directory moved or
// when the file is gone. Errors: resolve_clinical_record_path()'s, or "Could not open clinical
// record: " and the cause.
Result<Connection*> connection() {
  Result<std::filesystem::path> path = resolve_clinical_record_path();
  if (!path) return Error(path.error());
  if (kept && kept->path() == *path && platform::entry_exists(*path)) {
    kept->retry_empty_log();
    return kept.get();
  }
  kept.reset();
  Result<const SqliteApi*> api = sqlite_api();
  if (!api) return Error("Could not open clinical record: " + api.error());
  if (Status readable = check_readable_schema(*path); !readable) {
    return Error("Could not open clinical record: " + readable.error());
  }
#ifndef _WIN32
  if (Status made = make_files_private(*path); !made) {
    return Error("Could not open clinical record: " + made.error());
  }
#endif
  auto opened = std::make_unique<Connection>(*api, *path);
  if (Status status = opened->open(); !status) {
    return Error("Could not open clinical record: " + status.error());
  }
  kept = std::move(opened);
  return kept.get();
}

// After a failed statement the connection is dropped, so that the next command starts afresh
// (the file may have been replaced or damaged under it).
template <typename T>
Result<T> dropping_on_failure(Result<T> result) {
  if (!result) kept.reset();
  return result;
}

std::string patient_fault(std::string_view patient_id) {
  std::string fault = media::client_folder_name_fault(patient_id);
  return fault.empty() ? fault : "unknown client: " + fault;
}

}  // namespace

Result<std::filesystem::path> resolve_clinical_record_path() {
  Result<std::filesystem::path> state_file = state::resolve_state_file_path();
  if (!state_file) return state_file;
  return state_file->parent_path() / kClinicalRecordFileName;
}

Result<Trial> record_trial(const TrialRequest& request) {
  const std::string sentence = "Could not record trial: ";
  if (std::string fault = patient_fault(request.patientId); !fault.empty()) {
    return Error(sentence + fault);
  }
  if (request.levelId < 1 || request.levelId > 100) {
    return Error(sentence + "the level id " + std::to_string(request.levelId) +
                 " is not between 1 and 100");
  }
  if (!is_one_of(request.result, kResults)) {
    return Error(sentence + "unknown result \"" + std::string(request.result) + "\"");
  }
  if (!is_one_of(request.promptLevel, kPromptLevels)) {
    return Error(sentence + "unknown prompt level \"" + std::string(request.promptLevel) + "\"");
  }
  if (request.note && count_characters(*request.note) > kMaxNoteCharacters) {
    return Error(sentence + "the note is longer than " + std::to_string(kMaxNoteCharacters) +
                 " characters");
  }
  if (request.takePath) {
    if (std::string fault = platform::path_length_fault(*request.takePath); !fault.empty()) {
      return Error(sentence + "the take path cannot be a file's: " + fault);
    }
  }
  Result<Connection*> db = connection();
  if (!db) return Error(db.error());
  const std::string recorded_at =
      iso_utc_millis(clock_override.value_or(std::chrono::system_clock::now()));
  Result<std::int64_t> id = dropping_on_failure((*db)->insert(request, recorded_at));
  if (!id) return Error(sentence + id.error());

  Trial trial;
  trial.id = *id;
  trial.patientId = request.patientId;
  trial.levelId = request.levelId;
  trial.result = request.result;
  trial.promptLevel = request.promptLevel;
  if (request.note) trial.note = std::string(*request.note);
  if (request.takePath) trial.takePath = std::string(*request.takePath);
  trial.recordedAt = recorded_at;
  return trial;
}

Result<std::vector<Trial>> list_trials(std::string_view patient_id,
                                       std::optional<std::string_view> from,
                                       std::optional<std::string_view> to) {
  const std::string sentence = "Could not list trials: ";
  if (std::string fault = patient_fault(patient_id); !fault.empty()) {
    return Error(sentence + fault);
  }
  for (auto [name, bound] : {std::pair{"from", from}, std::pair{"to", to}}) {
    if (bound && !is_iso_utc_instant(*bound)) {
      return Error(sentence + "`" + name + "` \"" + std::string(*bound) +
                   "\" is not a UTC time in the form 2026-12-14T00:00:00.000Z");
    }
  }
  Result<Connection*> db = connection();
  if (!db) return Error(db.error());
  auto trials = dropping_on_failure((*db)->list(patient_id, from, to));
  if (!trials) return Error(sentence + trials.error());
  return trials;
}

Result<TrialSummary> summarize_trials(std::string_view patient_id,
                                      const std::vector<std::string>& bounds) {
  const std::string sentence = "Could not summarize trials: ";
  if (std::string fault = patient_fault(patient_id); !fault.empty()) {
    return Error(sentence + fault);
  }
  if (bounds.size() < 2 || bounds.size() > kMaxSummaryBounds) {
    return Error(sentence + "`bounds` holds " + std::to_string(bounds.size()) +
                 " instants, not 2 to " + std::to_string(kMaxSummaryBounds));
  }
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    if (!is_iso_utc_instant(bounds[i])) {
      return Error(sentence + "`bounds` item " + std::to_string(i) + " \"" + bounds[i] +
                   "\" is not a UTC time in the form 2026-12-14T00:00:00.000Z");
    }
    if (i > 0 && bounds[i] <= bounds[i - 1]) {
      return Error(sentence + "`bounds` item " + std::to_string(i) +
                   " is not later than the one before");
    }
  }
  Result<Connection*> db = connection();
  if (!db) return Error(db.error());

  TrialSummary summary;
  std::vector<TrialTally> periods(bounds.size() - 1);
  std::map<std::int64_t, TrialTally> scenarios;
  std::array<std::int64_t, kPromptLevels.size()> prompts{};
  auto count = [](TrialTally& tally, bool correct) {
    tally.trials += 1;
    tally.correct += correct ? 1 : 0;
  };
  // Row by row: a long record is tallied without being held in memory.
  auto tally_one = [&](Trial&& trial) {
    // The last bound not after the trial's time: the trial's period.
    const std::size_t period = static_cast<std::size_t>(
        std::upper_bound(bounds.begin(), bounds.end(), trial.recordedAt) - bounds.begin() - 1);
    const bool correct = trial.result == kResults[0];
    count(summary.all, correct);
    count(periods[period], correct);
    count(scenarios[trial.levelId], correct);
    for (std::size_t i = 0; i < kPromptLevels.size(); ++i) {
      if (trial.promptLevel == kPromptLevels[i]) prompts[i] += 1;
    }
    if (trial.note && !trial.note->empty()) {
      if (summary.notes.size() < kMaxSummaryNotes) {
        summary.notes.emplace_back(period, std::move(trial));
      } else {
        summary.moreNotes += 1;
      }
    }
  };
  Status tallied = (*db)->each(patient_id, bounds.front(), bounds.back(), tally_one);
  if (!tallied) {
    kept.reset();
    return Error(sentence + tallied.error());
  }
  for (std::size_t i = 0; i < periods.size(); ++i) {
    if (periods[i].trials > 0) summary.perPeriod.emplace_back(i, periods[i]);
  }
  summary.perScenario.assign(scenarios.begin(), scenarios.end());
  for (std::size_t i = 0; i < kPromptLevels.size(); ++i) {
    if (prompts[i] > 0) summary.promptLevels.emplace_back(kPromptLevels[i], prompts[i]);
  }
  return summary;
}

Status delete_trial(std::string_view patient_id, std::int64_t id) {
  const std::string sentence = "Could not delete trial: ";
  if (std::string fault = patient_fault(patient_id); !fault.empty()) {
    return Error(sentence + fault);
  }
  Result<Connection*> db = connection();
  if (!db) return Error(db.error());
  Result<int> deleted = dropping_on_failure((*db)->delete_one(patient_id, id));
  if (!deleted) return Error(sentence + deleted.error());
  if (*deleted == 0) {
    return Error(sentence + "the client has no trial " + std::to_string(id));
  }
  (*db)->empty_log();
  return ok();
}

Status delete_patient_trials(std::string_view patient_id) {
  const std::string sentence = "Could not delete patient trials: ";
  if (std::string fault = patient_fault(patient_id); !fault.empty()) {
    return Error(sentence + fault);
  }
  Result<Connection*> db = connection();
  if (!db) return Error(db.error());
  if (Status deleted = dropping_on_failure((*db)->delete_all(patient_id)); !deleted) {
    return Error(sentence + deleted.error());
  }
  (*db)->empty_log();
  return ok();
}

std::string trial_json(const Trial& trial) {
  std::string out = "{\"id\":" + std::to_string(trial.id) + ",\"patientId\":";
  state::append_json_string(out, trial.patientId);
  out += ",\"levelId\":" + std::to_string(trial.levelId) + ",\"result\":";
  state::append_json_string(out, trial.result);
  out += ",\"promptLevel\":";
  state::append_json_string(out, trial.promptLevel);
  out += ",\"note\":";
  if (trial.note) {
    state::append_json_string(out, *trial.note);
  } else {
    out += "null";
  }
  out += ",\"takePath\":";
  if (trial.takePath) {
    state::append_json_string(out, *trial.takePath);
  } else {
    out += "null";
  }
  out += ",\"recordedAt\":";
  state::append_json_string(out, trial.recordedAt);
  out += '}';
  return out;
}

std::string trials_json(const std::vector<Trial>& trials) {
  std::string out = "[";
  for (const Trial& trial : trials) {
    if (out.size() > 1) out += ',';
    out += trial_json(trial);
  }
  out += ']';
  return out;
}

namespace {

void append_tally(std::string& out, const TrialTally& tally) {
  out += "\"trials\":" + std::to_string(tally.trials) +
         ",\"correct\":" + std::to_string(tally.correct);
}

// `"<name>":[{"<key>":<number>,"trials":…,"correct":…},…]`
template <typename Key>
void append_tallies(std::string& out, std::string_view name, std::string_view key,
                    const std::vector<std::pair<Key, TrialTally>>& tallies) {
  out += '"';
  out += name;
  out += "\":[";
  for (const auto& [value, tally] : tallies) {
    if (out.back() != '[') out += ',';
    out += "{\"";
    out += key;
    out += "\":" + std::to_string(value) + ',';
    append_tally(out, tally);
    out += '}';
  }
  out += ']';
}

}  // namespace

std::string trial_summary_json(const TrialSummary& summary) {
  std::string out = "{";
  append_tally(out, summary.all);
  out += ',';
  append_tallies(out, "perDay", "day", summary.perPeriod);
  out += ',';
  append_tallies(out, "perScenario", "levelId", summary.perScenario);
  out += ",\"promptLevels\":[";
  for (const auto& [level, trials] : summary.promptLevels) {
    if (out.back() != '[') out += ',';
    out += "{\"promptLevel\":";
    state::append_json_string(out, level);
    out += ",\"trials\":" + std::to_string(trials) + '}';
  }
  out += "],\"notes\":[";
  for (const auto& [period, trial] : summary.notes) {
    if (out.back() != '[') out += ',';
    out += "{\"day\":" + std::to_string(period) + ",\"trial\":" + trial_json(trial) + '}';
  }
  out += ']';
  // Only when some notes were left out, so that a summary of a usual record reads as before.
  if (summary.moreNotes > 0) out += ",\"moreNotes\":" + std::to_string(summary.moreNotes);
  out += '}';
  return out;
}

std::string iso_utc_millis(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto millis = floor<milliseconds>(time);
  const auto day = floor<days>(millis);
  const year_month_day date(day);
  const hh_mm_ss clock(millis - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                int(clock.minutes().count()), int(clock.seconds().count()),
                int(clock.subseconds().count()));
  return text;
}

bool is_iso_utc_instant(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS.mmmZ
  constexpr std::string_view kShape = "0000-00-00T00:00:00.000Z";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) return false;
  }
  auto number = [&](std::size_t at, std::size_t length) {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  using namespace std::chrono;
  const year_month_day date{year(number(0, 4)), month(unsigned(number(5, 2))),
                            day(unsigned(number(8, 2)))};
  return date.ok() && number(11, 2) < 24 && number(14, 2) < 60 && number(17, 2) < 60;
}

Result<ConnectionSettings> connection_settings() {
  Result<Connection*> db = connection();
  if (!db) return Error(db.error());
  return (*db)->settings();
}

Status copy_clinical_record(const std::filesystem::path& destination) {
  Result<Connection*> record = connection();
  if (!record) return Error(record.error());
  if (Status copied = (*record)->copy_to(destination); !copied) {
    kept.reset();
    return Error("Could not copy clinical record: " + copied.error());
  }
  return ok();
}

void fold_owed_log() {
  if (kept) kept->retry_empty_log();
}

void close_clinical_record() { kept.reset(); }

void override_clock_for_tests(std::optional<std::chrono::system_clock::time_point> now) {
  clock_override = now;
}

}  // namespace ombrevo::record
