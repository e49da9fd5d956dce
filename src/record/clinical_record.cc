#include "record/clinical_record.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <utility>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "record/sqlite_api.h"

namespace ombrevo::record {
namespace {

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
    // 3: goals, one row per phase; the phases of one goal share goal_id.
    "CREATE TABLE goals ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " goal_id INTEGER NOT NULL,"
    " patient_id TEXT NOT NULL,"
    " level_id INTEGER NOT NULL,"
    " started_at TEXT NOT NULL,"
    " percent INTEGER NOT NULL,"
    " prompt_level TEXT NOT NULL,"
    " days INTEGER NOT NULL,"
    " min_trials INTEGER NOT NULL,"
    " ended_at TEXT);"
    "CREATE INDEX goals_by_patient ON goals (patient_id, level_id, id);"
    // The clinician's own details for the report's head: one row at most.
    "CREATE TABLE report_details ("
    " id INTEGER PRIMARY KEY CHECK (id = 1),"
    " clinician_name TEXT NOT NULL,"
    " practice_name TEXT NOT NULL);"
    "PRAGMA user_version = 3;",
    // 4: a note per client and practice day, and the client's details for the report.
    "CREATE TABLE practice_notes ("
    " patient_id TEXT NOT NULL,"
    " day TEXT NOT NULL,"
    " note TEXT NOT NULL,"
    " PRIMARY KEY (patient_id, day));"
    "CREATE TABLE client_details ("
    " patient_id TEXT PRIMARY KEY,"
    " date_of_birth TEXT,"
    " identifier TEXT);"
    "PRAGMA user_version = 4;",
};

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

// The one way a live record is copied: VACUUM INTO writes every committed row, none half
// written, whatever readers and the log hold. Errors: SQLite's text.
Status vacuum_into(const SqliteApi* api, sqlite3* db, const std::filesystem::path& destination) {
  sqlite3_stmt* raw = nullptr;
  if (api->prepare_v2(db, "VACUUM INTO ?1", -1, &raw, nullptr) != SQLITE_OK) {
    return Error(api->errmsg(db));
  }
  const std::string name = platform::path_to_utf8(destination);
  api->bind_text(raw, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
  const int code = api->step(raw);
  Status copied = code == SQLITE_DONE ? ok() : Status(Error(api->errmsg(db)));
  api->finalize(raw);
  return copied;
}

// A prepared statement, finalized when it goes.
class Statement {
 public:
  Statement() = default;
  Statement(const SqliteApi* api, sqlite3_stmt* stmt) : api_(api), stmt_(stmt) {}
  // The source is left with a null statement, so that only one of the two finalizes it.
  Statement(Statement&& other) noexcept
      : api_(other.api_), stmt_(std::exchange(other.stmt_, nullptr)) {}
  // Swapping hands the old statement to `other`, whose destructor finalizes it. This is what makes
  // assigning an empty Statement release the one held before.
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
    cached_.clear();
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
    return vacuum_into(api_, db_, destination);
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

  // Binds the texts without copying them, so `request` and `recorded_at` must outlive the step.
  // The row id is read straight afterwards, before another insert on this connection can change
  // it.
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

  // Yields the number of rows deleted, 0 or 1 as the id is the primary key. No match is not a
  // failure at this level; delete_trial turns it into one.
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

  // A statement of a fixed text, prepared on first use and kept with the connection; run with
  // bind(), next_row() and done().
  Result<sqlite3_stmt*> cached(const char* sql) {
    auto found = cached_.find(sql);
    if (found != cached_.end()) return found->second.get();
    Statement statement;
    if (Status prepared = prepare(statement, sql); !prepared) return Error(prepared.error());
    sqlite3_stmt* raw = statement.get();
    cached_.emplace(sql, std::move(statement));
    return raw;
  }
  void bind(sqlite3_stmt* stmt, int index, std::string_view text) { bind_text(stmt, index, text); }
  void bind(sqlite3_stmt* stmt, int index, std::int64_t value) {
    api_->bind_int64(stmt, index, value);
  }
  void bind(sqlite3_stmt* stmt, int index, std::optional<std::string_view> text) {
    bind_optional(stmt, index, text);
  }
  // Whether a row came; an error clears the statement.
  Result<bool> next_row(sqlite3_stmt* stmt) {
    int code = api_->step(stmt);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    Error error = fail();
    clear(stmt);
    return error;
  }
  std::int64_t integer_at(sqlite3_stmt* stmt, int column) {
    return static_cast<std::int64_t>(api_->column_int64(stmt, column));
  }
  std::optional<std::string> text_at(sqlite3_stmt* stmt, int column) {
    return column_text(stmt, column);
  }
  void done(sqlite3_stmt* stmt) { clear(stmt); }
  Status run_to_end(sqlite3_stmt* stmt) { return step_to_end(stmt); }
  int changes() { return api_->changes(db_); }
  std::int64_t last_insert_id() { return static_cast<std::int64_t>(api_->last_insert_rowid(db_)); }

  // Asks SQLite for each setting instead of repeating what open() requested, so the answer shows
  // what is really in force.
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
  // The handle is null only when SQLite could not even allocate it, and then there is nothing to
  // ask for a message.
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

  // Gives the first column of the first row. The text is copied before `stmt` finalizes the
  // statement, which would make SQLite's own pointer invalid.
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

  // An absent text becomes SQL NULL. In the list query that means no bound on this side; in the
  // insert it leaves the column NULL.
  void bind_optional(sqlite3_stmt* stmt, int index, std::optional<std::string_view> text) {
    if (text) {
      bind_text(stmt, index, *text);
    } else {
      api_->bind_null(stmt, index);
    }
  }

  // The order of calls matters: the type is asked before column_text can convert the value, and
  // the size after it, so that it counts the bytes of the UTF-8 form. Building from the size also
  // keeps zero bytes inside the text.
  std::optional<std::string> column_text(sqlite3_stmt* stmt, int column) {
    if (api_->column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
    const unsigned char* text = api_->column_text(stmt, column);
    int size = api_->column_bytes(stmt, column);
    if (text == nullptr) return std::string();
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
  }

  // For statements that return no rows; a row would count as a failure. The outcome is put
  // together before clear() touches the statement, so that the message still belongs to this step.
  Status step_to_end(sqlite3_stmt* stmt) {
    int code = api_->step(stmt);
    Status result = code == SQLITE_DONE ? ok() : Status(fail());
    clear(stmt);
    return result;
  }

  // Needed after each run: a statement must be reset before it can be bound again, and clearing
  // drops the pointers to the caller's texts, which may be gone by the next command.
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
  std::map<std::string_view, Statement> cached_;
};

// SQLite gives its -wal and -shm files the mode of the database file, so a file made private
// before SQLite first opens it keeps all three private whatever the umask. Files left wider by
// hand are narrowed.
Status make_files_private(const std::filesystem::path& path) {
  return platform::make_file_private(path, {"-wal", "-shm"});
}

}  // namespace

struct ClinicalRecord::Impl {
  RecordLocator locate;
  RecordOptions options;
  std::unique_ptr<Connection> kept;

  // The kept connection, opened when there is none, when the located path changed or when the
  // file is gone. Errors: the locator's, or "Could not open clinical record: " and the cause.
  Result<Connection*> connection() {
    Result<std::filesystem::path> path = locate();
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
    if (Status made = make_files_private(*path); !made) {
      return Error("Could not open clinical record: " + made.error());
    }
    auto opened = std::make_unique<Connection>(*api, *path);
    if (Status status = opened->open(); !status) {
      return Error("Could not open clinical record: " + status.error());
    }
    kept = std::move(opened);
    return kept.get();
  }

  // After a failed statement the connection is dropped, so that the next call starts afresh
  // (the file may have been replaced or damaged under it).
  template <typename T>
  Result<T> dropping_on_failure(Result<T> result) {
    if (!result) kept.reset();
    return result;
  }

  std::string patient_fault(std::string_view patient_id) const {
    if (!options.client_id_fault) return {};
    std::string fault = options.client_id_fault(patient_id);
    return fault.empty() ? fault : "unknown client: " + fault;
  }

  std::string now_text() const {
    return iso_utc_millis(options.clock ? options.clock() : std::chrono::system_clock::now());
  }
};

namespace {

// The goal statements. The phases of one goal share goal_id, the id of its first phase.
constexpr const char* kActiveGoal =
    "SELECT goal_id FROM goals WHERE patient_id = ?1 AND level_id = ?2 AND ended_at IS NULL"
    " ORDER BY id DESC LIMIT 1";
constexpr const char* kInsertPhase =
    "INSERT INTO goals (goal_id, patient_id, level_id, started_at, percent, prompt_level, days,"
    " min_trials) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr const char* kFirstPhaseIsGoal = "UPDATE goals SET goal_id = id WHERE id = ?1";
constexpr const char* kEndGoal =
    "UPDATE goals SET ended_at = ?3 WHERE patient_id = ?1 AND level_id = ?2 AND ended_at IS NULL";
constexpr const char* kListPhases =
    "SELECT goal_id, level_id, started_at, percent, prompt_level, days, min_trials, ended_at"
    " FROM goals WHERE patient_id = ?1 ORDER BY level_id, goal_id, id";
constexpr const char* kDeleteGoals = "DELETE FROM goals WHERE patient_id = ?1";
constexpr const char* kLoadDetails =
    "SELECT clinician_name, practice_name FROM report_details WHERE id = 1";
constexpr const char* kSaveDetails =
    "INSERT INTO report_details (id, clinician_name, practice_name) VALUES (1, ?1, ?2)"
    " ON CONFLICT (id) DO UPDATE SET clinician_name = ?1, practice_name = ?2";

// The statements of changed trials, practice notes and client details.
constexpr const char* kUpdateTrial =
    "UPDATE trials SET result = ?3, prompt_level = ?4, note = ?5 WHERE id = ?1 AND patient_id = ?2";
constexpr const char* kOneTrial =
    "SELECT id, patient_id, level_id, result, prompt_level, note, take_path, recorded_at"
    " FROM trials WHERE id = ?1 AND patient_id = ?2";
constexpr const char* kListNotes =
    "SELECT day, note FROM practice_notes WHERE patient_id = ?1 ORDER BY day";
constexpr const char* kSaveNote =
    "INSERT INTO practice_notes (patient_id, day, note) VALUES (?1, ?2, ?3)"
    " ON CONFLICT (patient_id, day) DO UPDATE SET note = ?3";
constexpr const char* kDeleteNote = "DELETE FROM practice_notes WHERE patient_id = ?1 AND day = ?2";
constexpr const char* kDeleteNotes = "DELETE FROM practice_notes WHERE patient_id = ?1";
constexpr const char* kLoadClient =
    "SELECT date_of_birth, identifier FROM client_details WHERE patient_id = ?1";
constexpr const char* kSaveClient =
    "INSERT INTO client_details (patient_id, date_of_birth, identifier) VALUES (?1, ?2, ?3)"
    " ON CONFLICT (patient_id) DO UPDATE SET date_of_birth = ?2, identifier = ?3";
constexpr const char* kDeleteClient = "DELETE FROM client_details WHERE patient_id = ?1";

// Runs one statement that takes the client id alone.
Status run_for_client(Connection& db, const char* sql, std::string_view patient_id) {
  Result<sqlite3_stmt*> stmt = db.cached(sql);
  if (!stmt) return Error(stmt.error());
  db.bind(*stmt, 1, patient_id);
  return db.run_to_end(*stmt);
}

// The client's practice notes and details.
Status delete_client_notes(Connection& db, std::string_view patient_id) {
  if (Status deleted = run_for_client(db, kDeleteNotes, patient_id); !deleted) return deleted;
  return run_for_client(db, kDeleteClient, patient_id);
}

// Whether `text` is a real calendar day written "YYYY-MM-DD".
bool is_calendar_day(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  int parts[3] = {0, 0, 0};
  for (std::size_t i = 0, part = 0; i < text.size(); ++i) {
    if (i == 4 || i == 7) {
      ++part;
      continue;
    }
    if (text[i] < '0' || text[i] > '9') return false;
    parts[part] = parts[part] * 10 + (text[i] - '0');
  }
  using namespace std::chrono;
  return year_month_day{year(parts[0]), month(unsigned(parts[1])), day(unsigned(parts[2]))}.ok();
}

Status delete_goals(Connection& db, std::string_view patient_id) {
  Result<sqlite3_stmt*> stmt = db.cached(kDeleteGoals);
  if (!stmt) return Error(stmt.error());
  db.bind(*stmt, 1, patient_id);
  return db.run_to_end(*stmt);
}

// The active goal's id for the scenario, or 0.
Result<std::int64_t> active_goal(Connection& db, std::string_view patient_id,
                                 std::int64_t level_id) {
  Result<sqlite3_stmt*> stmt = db.cached(kActiveGoal);
  if (!stmt) return Error(stmt.error());
  db.bind(*stmt, 1, patient_id);
  db.bind(*stmt, 2, level_id);
  Result<bool> row = db.next_row(*stmt);
  if (!row) return Error(row.error());
  const std::int64_t id = *row ? db.integer_at(*stmt, 0) : 0;
  db.done(*stmt);
  return id;
}

Result<std::vector<Goal>> read_goals(Connection& db, std::string_view patient_id) {
  Result<sqlite3_stmt*> stmt = db.cached(kListPhases);
  if (!stmt) return Error(stmt.error());
  db.bind(*stmt, 1, patient_id);
  std::vector<Goal> goals;
  for (;;) {
    Result<bool> row = db.next_row(*stmt);
    if (!row) return Error(row.error());
    if (!*row) break;
    const std::int64_t goal_id = db.integer_at(*stmt, 0);
    if (goals.empty() || goals.back().goalId != goal_id) {
      goals.push_back(Goal{goal_id, db.integer_at(*stmt, 1), {}, std::nullopt, {}, {}});
    }
    GoalPhase phase;
    phase.startedAt = db.text_at(*stmt, 2).value_or("");
    phase.criterion.percent = db.integer_at(*stmt, 3);
    phase.criterion.promptLevel = db.text_at(*stmt, 4).value_or("");
    phase.criterion.days = db.integer_at(*stmt, 5);
    phase.criterion.minTrials = db.integer_at(*stmt, 6);
    goals.back().phases.push_back(std::move(phase));
    goals.back().endedAt = db.text_at(*stmt, 7);
  }
  db.done(*stmt);
  return goals;
}

// Each goal's progress by the trials of its scenario, in local days.
void evaluate_goals(std::vector<Goal>& goals, const std::vector<Trial>& trials) {
  std::map<std::int64_t, std::vector<PracticeDay>> days_by_level;
  for (const Goal& goal : goals) days_by_level[goal.levelId];
  // Trials come oldest first, so each scenario's days ascend.
  std::string last_instant;
  std::string last_day;
  for (const Trial& trial : trials) {
    auto found = days_by_level.find(trial.levelId);
    if (found == days_by_level.end()) continue;
    // Trials of one day come in a row: a day is worked out once per distinct minute at most.
    if (trial.recordedAt.compare(0, 16, last_instant, 0, 16) != 0) {
      last_instant = trial.recordedAt;
      last_day = local_day_of(trial.recordedAt);
    }
    std::vector<PracticeDay>& days = found->second;
    if (days.empty() || days.back().day != last_day) days.push_back(PracticeDay{last_day});
    days.back().count(trial.result, trial.promptLevel);
  }
  for (Goal& goal : goals) {
    std::vector<GoalPhaseDays> phases;
    for (const GoalPhase& phase : goal.phases) {
      phases.push_back(GoalPhaseDays{local_day_of(phase.startedAt), phase.criterion});
    }
    std::optional<std::string> end_day;
    if (goal.endedAt) end_day = local_day_of(*goal.endedAt);
    const std::vector<PracticeDay>& days = days_by_level[goal.levelId];
    goal.progress = evaluate_goal(phases, days, end_day);
    for (const PracticeDay& day : days) {
      if (day.day >= phases.front().startDay && (!end_day || day.day <= *end_day)) {
        goal.practiceDays.push_back(day);
      }
    }
  }
}

}  // namespace

ClinicalRecord::ClinicalRecord(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ClinicalRecord::ClinicalRecord(ClinicalRecord&&) noexcept = default;
ClinicalRecord& ClinicalRecord::operator=(ClinicalRecord&&) noexcept = default;
ClinicalRecord::~ClinicalRecord() = default;

ClinicalRecord ClinicalRecord::located(RecordLocator locate, RecordOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->locate = std::move(locate);
  impl->options = std::move(options);
  return ClinicalRecord(std::move(impl));
}

Result<ClinicalRecord> ClinicalRecord::open(std::filesystem::path path, RecordOptions options) {
  ClinicalRecord record =
      located([path = std::move(path)]() -> Result<std::filesystem::path> { return path; },
              std::move(options));
  Result<Connection*> opened = record.impl_->connection();
  if (!opened) return Error(opened.error());
  return record;
}

Result<std::filesystem::path> ClinicalRecord::file_path() const { return impl_->locate(); }

Result<Trial> ClinicalRecord::record_trial(const TrialRequest& request,
                                           std::optional<std::string_view> practised_at) {
  const std::string sentence = "Could not record trial: ";
  if (std::string fault = impl_->patient_fault(request.patientId); !fault.empty()) {
    return Error(sentence + fault);
  }
  if (request.levelId < 1 || request.levelId > 100) {
    return Error(sentence + "the level id " + std::to_string(request.levelId) +
                 " is not between 1 and 100");
  }
  if (!is_trial_result(request.result)) {
    return Error(sentence + "unknown result \"" + std::string(request.result) + "\"");
  }
  if (!is_prompt_level(request.promptLevel)) {
    return Error(sentence + "unknown prompt level \"" + std::string(request.promptLevel) + "\"");
  }
  TrialRequest kept = request;
  kept.note = kept_note(request.note);
  if (kept.note && count_characters(*kept.note) > kMaxNoteCharacters) {
    return Error(sentence + "the note is longer than " + std::to_string(kMaxNoteCharacters) +
                 " characters");
  }
  if (request.takePath) {
    if (std::string fault = platform::path_length_fault(*request.takePath); !fault.empty()) {
      return Error(sentence + "the take path cannot be a file's: " + fault);
    }
  }
  const std::string now = impl_->now_text();
  if (practised_at) {
    if (!is_iso_utc_instant(*practised_at)) {
      return Error(sentence + "`practisedAt` \"" + std::string(*practised_at) +
                   "\" is not a UTC time in the form 2026-12-14T00:00:00.000Z");
    }
    if (*practised_at > now) return Error(sentence + "`practisedAt` is in the future");
    if (*practised_at < "2000-01-01T00:00:00.000Z") {
      return Error(sentence + "`practisedAt` is before 2000");
    }
  }
  Result<Connection*> db = impl_->connection();
  if (!db) return Error(db.error());
  const std::string recorded_at = practised_at ? std::string(*practised_at) : now;
  Result<std::int64_t> id = impl_->dropping_on_failure((*db)->insert(kept, recorded_at));
  if (!id) return Error(sentence + id.error());

  Trial trial;
  trial.id = *id;
  trial.patientId = request.patientId;
  trial.levelId = request.levelId;
  trial.result = request.result;
  trial.promptLevel = request.promptLevel;
  if (kept.note) trial.note = std::string(*kept.note);
  if (request.takePath) trial.takePath = std::string(*request.takePath);
  trial.recordedAt = recorded_at;
  return trial;
}

Result<std::vector<Trial>> ClinicalRecord::list_trials(std::string_view patient_id,
                                                       std::optional<std::string_view> from,
                                                       std::optional<std::string_view> to) {
  const std::string sentence = "Could not list trials: ";
  if (std::string fault = impl_->patient_fault(patient_id); !fault.empty()) {
    return Error(sentence + fault);
  }
  for (auto [name, bound] : {std::pair{"from", from}, std::pair{"to", to}}) {
    if (bound && !is_iso_utc_instant(*bound)) {
      return Error(sentence + "`" + name + "` \"" + std::string(*bound) +
                   "\" is not a UTC time in the form 2026-12-14T00:00:00.000Z");
    }
  }
  Result<Connection*> db = impl_->connection();
  if (!db) return Error(db.error());
  auto trials = impl_->dropping_on_failure((*db)->list(patient_id, from, to));
  if (!trials) return Error(sentence + trials.error());
  return trials;
}

Result<TrialSummary> ClinicalRecord::summarize_trials(std::string_view patient_id,
                                                      const std::vector<std::string>& bounds) {
  const std::string sentence = "Could not summarize trials: ";
  if (std::string fault = impl_->patient_fault(patient_id); !fault.empty()) {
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
  Result<Connection*> db = impl_->connection();
  if (!db) return Error(db.error());

  TrialSummary summary;
  std::vector<TrialTally> periods(bounds.size() - 1);
  std::map<std::int64_t, TrialTally> scenarios;
  std::array<TrialTally, kTrialPromptLevels.size()> prompts{};
  std::vector<std::array<std::int64_t, kTrialPromptLevels.size()>> period_prompts(periods.size());
  auto count = [](TrialTally& tally, bool correct) {
    tally.trials += 1;
    tally.correct += correct ? 1 : 0;
  };
  // Row by row: a long record is tallied without being held in memory.
  auto tally_one = [&](Trial&& trial) {
    // The last bound not after the trial's time: the trial's period.
    const std::size_t period = static_cast<std::size_t>(
        std::upper_bound(bounds.begin(), bounds.end(), trial.recordedAt) - bounds.begin() - 1);
    const bool correct = counts_as_correct(trial.result);
    count(summary.all, correct);
    count(periods[period], correct);
    count(scenarios[trial.levelId], correct);
    for (std::size_t i = 0; i < kTrialPromptLevels.size(); ++i) {
      if (trial.promptLevel == kTrialPromptLevels[i]) {
        count(prompts[i], correct);
        period_prompts[period][i] += 1;
      }
    }
    // Notes kept before blank ones were dropped are left out as well.
    if (kept_note(trial.note)) {
      if (summary.notes.size() < kMaxSummaryNotes) {
        summary.notes.emplace_back(period, std::move(trial));
      } else {
        summary.moreNotes += 1;
      }
    }
  };
  Status tallied = (*db)->each(patient_id, bounds.front(), bounds.back(), tally_one);
  if (!tallied) {
    impl_->kept.reset();
    return Error(sentence + tallied.error());
  }
  for (std::size_t i = 0; i < periods.size(); ++i) {
    if (periods[i].trials == 0) continue;
    summary.perPeriod.emplace_back(i, periods[i]);
    auto& used = summary.perPeriodPromptLevels.emplace_back();
    for (std::size_t level = 0; level < kTrialPromptLevels.size(); ++level) {
      if (period_prompts[i][level] > 0) {
        used.emplace_back(kTrialPromptLevels[level], period_prompts[i][level]);
      }
    }
  }
  summary.perScenario.assign(scenarios.begin(), scenarios.end());
  for (std::size_t i = 0; i < kTrialPromptLevels.size(); ++i) {
    if (prompts[i].trials > 0) {
      summary.promptLevels.emplace_back(kTrialPromptLevels[i], prompts[i]);
    }
  }
  return summary;
}

Status ClinicalRecord::delete_trial(std::string_view patient_id, std::int64_t id) {
  const std::string sentence = "Could not delete trial: ";
  if (std::string fault = impl_->patient_fault(patient_id); !fault.empty()) {
    return Error(sentence + fault);
  }
  Result<Connection*> db = impl_->connection();
  if (!db) return Error(db.error());
  Result<int> deleted = impl_->dropping_on_failure((*db)->delete_one(patient_id, id));
  if (!deleted) return Error(sentence + deleted.error());
  if (*deleted == 0) {
    return Error(sentence + "the client has no trial " + std::to_string(id));
  }
  (*db)->empty_log();
  return ok();
}

Status ClinicalRecord::delete_patient_trials(std::string_view patient_id) {
  const std::string sentence = "Could not delete patient trials: ";
  if (std::string fault = impl_->patient_fault(patient_id); !fault.empty()) {
    return Error(sentence + fault);
  }
  Result<Connection*> db = impl_->connection();
  if (!db) return Error(db.error());
  if (Status deleted = impl_->dropping_on_failure((*db)->delete_all(patient_id)); !deleted) {
    return Error(sentence + deleted.error());
  }
  if (Status deleted = impl_->dropping_on_failure(delete_goals(**db, patient_id)); !deleted) {
    return Error(sentence + deleted.error());
  }
  if (Status deleted = impl_->dropping_on_failure(delete_client_notes(**db, patient_id));
      !deleted) {
    return Error(sentence + deleted.error());
  }
  (*db)->empty_log();
  return ok();
}

// The result has the form that is_iso_utc_instant accepts for years 0 to 9999, and its fixed width
// is what lets stored times be compared as text.
std::string iso_utc_millis(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor rounds towards the past also before 1970: one millisecond before the epoch falls on the
  // day before, at 23:59:59.999, and not on a negative time of day.
  const auto millis = floor<milliseconds>(time);
  const auto day = floor<days>(millis);
  const year_month_day date(day);
  const hh_mm_ss clock(millis - day);
  // A four-digit year makes 24 characters and the terminator; the rest is room to spare.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(clock.hours().count()),
                int(clock.minutes().count()), int(clock.seconds().count()),
                int(clock.subseconds().count()));
  return text;
}

// Checks the shape first and the values second, so that number() below meets nothing but digits.
bool is_iso_utc_instant(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS.mmmZ
  constexpr std::string_view kShape = "0000-00-00T00:00:00.000Z";
  if (text.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // A 0 in the shape stands for any digit; other characters must match exactly, so a lower-case
    // z or a space in place of T is refused.
    if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) return false;
  }
  auto number = [&](std::size_t at, std::size_t length) {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  using namespace std::chrono;
  // The calendar check takes the length of the month and leap years into account: 2026-02-29 is
  // refused, 2028-02-29 is not.
  const year_month_day date{year(number(0, 4)), month(unsigned(number(5, 2))),
                            day(unsigned(number(8, 2)))};
  // Seconds end at 59, so a leap second written as 60 is refused.
  return date.ok() && number(11, 2) < 24 && number(14, 2) < 60 && number(17, 2) < 60;
}

Result<ConnectionSettings> ClinicalRecord::connection_settings() {
  Result<Connection*> db = impl_->connection();
  if (!db) return Error(db.error());
  return (*db)->settings();
}

Status ClinicalRecord::copy_to(const std::filesystem::path& destination) {
  Result<Connection*> record = impl_->connection();
  if (!record) return Error(record.error());
  if (Status copied = (*record)->copy_to(destination); !copied) {
    impl_->kept.reset();
    return Error("Could not copy clinical record: " + copied.error());
  }
  return ok();
}

void ClinicalRecord::fold_owed_log() {
  if (impl_->kept) impl_->kept->retry_empty_log();
}

void ClinicalRecord::close() { impl_->kept.reset(); }

Status copy_record_file(const std::filesystem::path& source,
                        const std::filesystem::path& destination) {
  Result<const SqliteApi*> api = sqlite_api();
  if (!api) return Error(api.error());
  sqlite3* db = nullptr;
  const int code =
      (*api)->open_v2(platform::path_to_utf8(source).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  Status copied = code == SQLITE_OK
                      ? ok()
                      : Status(Error(db != nullptr ? (*api)->errmsg(db) : "out of memory"));
  if (copied) {
    (*api)->busy_timeout(db, 5000);
    copied = vacuum_into(*api, db, destination);
  }
  if (db != nullptr) (*api)->close_v2(db);
  return copied;
}

}  // namespace ombrevo::record

namespace ombrevo::record {

Result<Goal> ClinicalRecord::set_goal(const GoalRequest& request) {
  const std::string sentence = "Could not set goal: ";
  if (std::string fault = impl_->patient_fault(request.patientId); !fault.empty()) {
    return Error(sentence + fault);
  }
  auto out_of = [&](std::string_view name, std::int64_t value, std::int64_t low,
                    std::int64_t high) -> std::optional<Error> {
    if (value >= low && value <= high) return std::nullopt;
    return Error(sentence + "`" + std::string(name) + "` " + std::to_string(value) +
                 " is not between " + std::to_string(low) + " and " + std::to_string(high));
  };
  if (auto e = out_of("levelId", request.levelId, 1, 100)) return std::move(*e);
  if (auto e = out_of("percent", request.percent, 1, 100)) return std::move(*e);
  if (auto e = out_of("days", request.days, 1, 365)) return std::move(*e);
  if (auto e = out_of("minTrials", request.minTrials, 1, 1000)) return std::move(*e);
  if (!is_prompt_level(request.promptLevel)) {
    return Error(sentence + "unknown prompt level \"" + std::string(request.promptLevel) + "\"");
  }
  Result<Connection*> db = impl_->connection();
  if (!db) return Error(db.error());
  Connection& c = **db;
  Result<std::int64_t> goal_id =
      impl_->dropping_on_failure(active_goal(c, request.patientId, request.levelId));
  if (!goal_id) return Error(sentence + goal_id.error());
  Result<sqlite3_stmt*> insert = c.cached(kInsertPhase);
  if (!insert) return Error(sentence + insert.error());
  const std::string started_at = impl_->now_text();
  c.bind(*insert, 1, *goal_id);
  c.bind(*insert, 2, request.patientId);
  c.bind(*insert, 3, request.levelId);
  c.bind(*insert, 4, std::string_view(started_at));
  c.bind(*insert, 5, request.percent);
  c.bind(*insert, 6, request.promptLevel);
  c.bind(*insert, 7, request.days);
  c.bind(*insert, 8, request.minTrials);
  if (Status done = impl_->dropping_on_failure(c.run_to_end(*insert)); !done) {
    return Error(sentence + done.error());
  }
  if (*goal_id == 0) {
    // A new goal: its first phase names it.
    Result<sqlite3_stmt*> name = c.cached(kFirstPhaseIsGoal);
    if (!name) return Error(sentence + name.error());
    c.bind(*name, 1, c.last_insert_id());
    if (Status done = impl_->dropping_on_failure(c.run_to_end(*name)); !done) {
      return Error(sentence + done.error());
    }
  }
  Result<std::vector<Goal>> goals = list_goals(request.patientId);
  if (!goals) return Error(sentence + goals.error());
  for (Goal& goal : *goals) {
    if (goal.levelId == request.levelId && !goal.endedAt) return std::move(goal);
  }
  return Error(sentence + "the goal was not found after it was stored");
}

Status ClinicalRecord::end_goal(std::string_view patient_id, std::int64_t level_id) {
  const std::string sentence = "Could not end goal: ";
  if (std::string fault = impl_->patient_fault(patient_id); !fault.empty()) {
    return Error(sentence + fault);
  }
  Result<Connection*> db = impl_->connection();
  if (!db) return Error(db.error());
  Connection& c = **db;
  Result<sqlite3_stmt*> stmt = c.cached(kEndGoal);
  if (!stmt) return Error(sentence + stmt.error());
  const std::string ended_at = impl_->now_text();
  c.bind(*stmt, 1, patient_id);
  c.bind(*stmt, 2, level_id);
  c.bind(*stmt, 3, std::string_view(ended_at));
  if (Status done = impl_->dropping_on_failure(c.run_to_end(*stmt)); !done) {
    return Error(sentence + done.error());
  }
  if (c.changes() == 0) {
    return Error(sentence + "the client has no goal for scenario " + std::to_string(level_id));
  }
  return ok();
}

Result<std::vector<Goal>> ClinicalRecord::list_goals(std::string_view patient_id) {
  const std::string sentence = "Could not list goals: ";
  if (std::string fault = impl_->patient_fault(patient_id); !fault.empty()) {
    return Error(sentence + fault);
  }
  Result<Connection*> db = impl_->connection();
  if (!db) return Error(db.error());
  Result<std::vector<Goal>> goals = impl_->dropping_on_failure(read_goals(**db, patient_id));
  if (!goals) return Error(sentence + goals.error());
  if (goals->empty()) return goals;
  auto trials = impl_->dropping_on_failure((*db)->list(patient_id, std::nullopt, std::nullopt));
  if (!trials) return Error(sentence + trials.error());
  evaluate_goals(*goals, *trials);
  return goals;
}

std::string local_day_of(std::string_view instant) {
  if (!is_iso_utc_instant(instant)) return std::string(instant.substr(0, 10));
  auto number = [&](std::size_t at, std::size_t length) {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (instant[i] - '0');
    return value;
  };
  using namespace std::chrono;
  const sys_days day = year_month_day{year(number(0, 4)), month(unsigned(number(5, 2))),
                                      std::chrono::day(unsigned(number(8, 2)))};
  const std::time_t seconds = system_clock::to_time_t(
      day + hours(number(11, 2)) + minutes(number(14, 2)) + std::chrono::seconds(number(17, 2)));
  std::tm local{};
  if (!platform::local_calendar_time(seconds, local)) return std::string(instant.substr(0, 10));
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return text;
}

Result<ReportDetails> ClinicalRecord::load_report_details() {
  const std::string sentence = "Could not load report details: ";
  Result<Connection*> db = impl_->connection();
  if (!db) return Error(db.error());
  Connection& c = **db;
  Result<sqlite3_stmt*> stmt = c.cached(kLoadDetails);
  if (!stmt) return Error(sentence + stmt.error());
  Result<bool> row = impl_->dropping_on_failure(c.next_row(*stmt));
  if (!row) return Error(sentence + row.error());
  ReportDetails details;
  if (*row) {
    details.clinicianName = c.text_at(*stmt, 0).value_or("");
    details.practiceName = c.text_at(*stmt, 1).value_or("");
  }
  c.done(*stmt);
  return details;
}

Status ClinicalRecord::save_report_details(std::string_view clinician_name,
                                           std::string_view practice_name) {
  const std::string sentence = "Could not save report details: ";
  for (auto [name, text] :
       {std::pair{"clinicianName", clinician_name}, std::pair{"practiceName", practice_name}}) {
    if (count_characters(text) > kMaxDetailCharacters) {
      return Error(sentence + "`" + name + "` is longer than " +
                   std::to_string(kMaxDetailCharacters) + " characters");
    }
  }
  Result<Connection*> db = impl_->connection();
  if (!db) return Error(db.error());
  Connection& c = **db;
  Result<sqlite3_stmt*> stmt = c.cached(kSaveDetails);
  if (!stmt) return Error(sentence + stmt.error());
  c.bind(*stmt, 1, clinician_name);
  c.bind(*stmt, 2, practice_name);
  if (Status done = impl_->dropping_on_failure(c.run_to_end(*stmt)); !done) {
    return Error(sentence + done.error());
  }
  return ok();
}

// Changed trials, practice notes and client details.

Result<Trial> ClinicalRecord::update_trial(const TrialChange& change) {
  const std::string sentence = "Could not update trial: ";
  if (std::string fault = impl_->patient_fault(change.patientId); !fault.empty()) {
    return Error(sentence + fault);
  }
  if (!is_trial_result(change.result)) {
    return Error(sentence + "unknown result \"" + std::string(change.result) + "\"");
  }
  if (!is_prompt_level(change.promptLevel)) {
    return Error(sentence + "unknown prompt level \"" + std::string(change.promptLevel) + "\"");
  }
  const std::optional<std::string_view> note = kept_note(change.note);
  if (note && count_characters(*note) > kMaxNoteCharacters) {
    return Error(sentence + "the note is longer than " + std::to_string(kMaxNoteCharacters) +
                 " characters");
  }
  Result<Connection*> db = impl_->connection();
  if (!db) return Error(db.error());
  Connection& c = **db;
  Result<sqlite3_stmt*> update = c.cached(kUpdateTrial);
  if (!update) return Error(sentence + update.error());
  c.bind(*update, 1, change.id);
  c.bind(*update, 2, change.patientId);
  c.bind(*update, 3, change.result);
  c.bind(*update, 4, change.promptLevel);
  c.bind(*update, 5, note);
  if (Status done = impl_->dropping_on_failure(c.run_to_end(*update)); !done) {
    return Error(sentence + done.error());
  }
  if (c.changes() == 0) {
    return Error(sentence + "the client has no trial " + std::to_string(change.id));
  }
  c.empty_log();
  Result<sqlite3_stmt*> read = c.cached(kOneTrial);
  if (!read) return Error(sentence + read.error());
  c.bind(*read, 1, change.id);
  c.bind(*read, 2, change.patientId);
  Result<bool> row = impl_->dropping_on_failure(c.next_row(*read));
  if (!row) return Error(sentence + row.error());
  if (!*row) return Error(sentence + "the trial was not found after it was stored");
  Trial trial;
  trial.id = c.integer_at(*read, 0);
  trial.patientId = c.text_at(*read, 1).value_or("");
  trial.levelId = c.integer_at(*read, 2);
  trial.result = c.text_at(*read, 3).value_or("");
  trial.promptLevel = c.text_at(*read, 4).value_or("");
  trial.note = c.text_at(*read, 5);
  trial.takePath = c.text_at(*read, 6);
  trial.recordedAt = c.text_at(*read, 7).value_or("");
  c.done(*read);
  return trial;
}

Result<std::vector<PracticeNote>> ClinicalRecord::list_practice_notes(std::string_view patient_id) {
  const std::string sentence = "Could not list practice notes: ";
  if (std::string fault = impl_->patient_fault(patient_id); !fault.empty()) {
    return Error(sentence + fault);
  }
  Result<Connection*> db = impl_->connection();
  if (!db) return Error(db.error());
  Connection& c = **db;
  Result<sqlite3_stmt*> stmt = c.cached(kListNotes);
  if (!stmt) return Error(sentence + stmt.error());
  c.bind(*stmt, 1, patient_id);
  std::vector<PracticeNote> notes;
  for (;;) {
    Result<bool> row = impl_->dropping_on_failure(c.next_row(*stmt));
    if (!row) return Error(sentence + row.error());
    if (!*row) break;
    notes.push_back({c.text_at(*stmt, 0).value_or(""), c.text_at(*stmt, 1).value_or("")});
  }
  c.done(*stmt);
  return notes;
}

Result<std::optional<PracticeNote>> ClinicalRecord::save_practice_note(std::string_view patient_id,
                                                                       std::string_view day,
                                                                       std::string_view note) {
  const std::string sentence = "Could not save practice note: ";
  if (std::string fault = impl_->patient_fault(patient_id); !fault.empty()) {
    return Error(sentence + fault);
  }
  if (!is_calendar_day(day)) {
    return Error(sentence + "`day` \"" + std::string(day) +
                 "\" is not a calendar day in the form 2026-12-14");
  }
  if (day > local_day_of(impl_->now_text())) {
    return Error(sentence + "`day` " + std::string(day) + " is after today");
  }
  const std::optional<std::string_view> kept = kept_note(note);
  if (kept && count_characters(*kept) > kMaxNoteCharacters) {
    return Error(sentence + "the note is longer than " + std::to_string(kMaxNoteCharacters) +
                 " characters");
  }
  Result<Connection*> db = impl_->connection();
  if (!db) return Error(db.error());
  Connection& c = **db;
  Result<sqlite3_stmt*> stmt = c.cached(kept ? kSaveNote : kDeleteNote);
  if (!stmt) return Error(sentence + stmt.error());
  c.bind(*stmt, 1, patient_id);
  c.bind(*stmt, 2, day);
  if (kept) c.bind(*stmt, 3, *kept);
  if (Status done = impl_->dropping_on_failure(c.run_to_end(*stmt)); !done) {
    return Error(sentence + done.error());
  }
  // A replaced or removed note leaves no earlier copy in the log.
  c.empty_log();
  if (!kept) return std::optional<PracticeNote>();
  return std::optional<PracticeNote>(PracticeNote{std::string(day), std::string(*kept)});
}

Result<ClientDetails> ClinicalRecord::load_client_details(std::string_view patient_id) {
  const std::string sentence = "Could not load client details: ";
  if (std::string fault = impl_->patient_fault(patient_id); !fault.empty()) {
    return Error(sentence + fault);
  }
  Result<Connection*> db = impl_->connection();
  if (!db) return Error(db.error());
  Connection& c = **db;
  Result<sqlite3_stmt*> stmt = c.cached(kLoadClient);
  if (!stmt) return Error(sentence + stmt.error());
  c.bind(*stmt, 1, patient_id);
  Result<bool> row = impl_->dropping_on_failure(c.next_row(*stmt));
  if (!row) return Error(sentence + row.error());
  ClientDetails details;
  if (*row) {
    details.dateOfBirth = c.text_at(*stmt, 0);
    details.identifier = c.text_at(*stmt, 1);
  }
  c.done(*stmt);
  return details;
}

Result<ClientDetails> ClinicalRecord::save_client_details(
    std::string_view patient_id, std::optional<std::string_view> date_of_birth,
    std::optional<std::string_view> identifier) {
  const std::string sentence = "Could not save client details: ";
  if (std::string fault = impl_->patient_fault(patient_id); !fault.empty()) {
    return Error(sentence + fault);
  }
  // Trimmed; blank is not given.
  auto given = [](std::optional<std::string_view> text) -> std::optional<std::string_view> {
    if (!text) return std::nullopt;
    std::string_view trimmed = platform::trim_unicode_whitespace(*text);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
  };
  const std::optional<std::string_view> born = given(date_of_birth);
  const std::optional<std::string_view> number = given(identifier);
  if (born) {
    if (!is_calendar_day(*born)) {
      return Error(sentence + "`dateOfBirth` \"" + std::string(*born) +
                   "\" is not a calendar day in the form 2019-04-02");
    }
    if (*born < "1900-01-01") return Error(sentence + "`dateOfBirth` is before 1900");
    if (*born > local_day_of(impl_->now_text())) {
      return Error(sentence + "`dateOfBirth` is in the future");
    }
  }
  if (number && count_characters(*number) > kMaxClientIdentifierCharacters) {
    return Error(sentence + "`identifier` is longer than " +
                 std::to_string(kMaxClientIdentifierCharacters) + " characters");
  }
  Result<Connection*> db = impl_->connection();
  if (!db) return Error(db.error());
  Connection& c = **db;
  Result<sqlite3_stmt*> stmt = c.cached(kSaveClient);
  if (!stmt) return Error(sentence + stmt.error());
  c.bind(*stmt, 1, patient_id);
  c.bind(*stmt, 2, born);
  c.bind(*stmt, 3, number);
  if (Status done = impl_->dropping_on_failure(c.run_to_end(*stmt)); !done) {
    return Error(sentence + done.error());
  }
  ClientDetails details;
  if (born) details.dateOfBirth = std::string(*born);
  if (number) details.identifier = std::string(*number);
  return details;
}

}  // namespace ombrevo::record
