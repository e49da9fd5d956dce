#include "backup/record_copy.h"

#include "platform/utf8.h"
#include "record/sqlite_api.h"

namespace ombrevo::backup {
namespace {

using record::SqliteApi;

// One connection, closed when dropped.
class Connection {
 public:
  static Result<Connection> open(const std::filesystem::path& path) {
    Result<const SqliteApi*> api = record::sqlite_api();
    if (!api) return Error(api.error());
    sqlite3* db = nullptr;
    int code =
        (*api)->open_v2(platform::path_to_utf8(path).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    Connection connection(*api, db);
    if (code != SQLITE_OK) return Error(connection.error());
    (*api)->busy_timeout(db, 5000);
    return connection;
  }
  Connection(Connection&& other) noexcept : api_(other.api_), db_(other.db_) {
    other.db_ = nullptr;
  }
  Connection& operator=(Connection&&) = delete;
  ~Connection() {
    if (db_ != nullptr) api_->close_v2(db_);
  }

  std::string error() const { return db_ != nullptr ? api_->errmsg(db_) : "out of memory"; }

  // Runs `sql` with its text parameters bound, handing every row to `row` (when given).
  Status run(const char* sql, const std::vector<std::string>& texts,
             const std::function<void(sqlite3_stmt*)>& row = nullptr) {
    sqlite3_stmt* statement = nullptr;
    if (api_->prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) return Error(error());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      api_->bind_text(statement, static_cast<int>(i + 1), texts[i].c_str(),
                      static_cast<int>(texts[i].size()), SQLITE_TRANSIENT);
    }
    int code = SQLITE_ROW;
    while ((code = api_->step(statement)) == SQLITE_ROW) {
      if (row) row(statement);
    }
    api_->finalize(statement);
    if (code != SQLITE_DONE) return Error(error());
    return ok();
  }

  std::string text(sqlite3_stmt* statement, int column) const {
    const unsigned char* value = api_->column_text(statement, column);
    return value == nullptr
               ? std::string()
               : std::string(reinterpret_cast<const char*>(value),
                             static_cast<std::size_t>(api_->column_bytes(statement, column)));
  }
  const SqliteApi* api() const { return api_; }

 private:
  Connection(const SqliteApi* api, sqlite3* db) : api_(api), db_(db) {}
  const SqliteApi* api_;
  sqlite3* db_;
};

}  // namespace

Result<std::int64_t> count_trials(const std::filesystem::path& record) {
  Result<Connection> db = Connection::open(record);
  if (!db) return Error(db.error());
  std::int64_t count = 0;
  Status counted = db->run("SELECT count(*) FROM trials", {},
                           [&](sqlite3_stmt* row) { count = db->api()->column_int64(row, 0); });
  if (!counted) return Error(counted.error());
  return count;
}

Status check_record_integrity(const std::filesystem::path& record) {
  Result<Connection> db = Connection::open(record);
  if (!db) return Error(db.error());
  std::string verdict;
  Status checked = db->run("PRAGMA integrity_check", {}, [&](sqlite3_stmt* row) {
    if (verdict.empty()) verdict = db->text(row, 0);
  });
  if (!checked) return checked;
  if (verdict != "ok") return Error(verdict);
  bool has_trials = false;
  Status looked = db->run("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'trials'",
                          {}, [&](sqlite3_stmt*) { has_trials = true; });
  if (!looked) return looked;
  if (!has_trials) return Error("no trials table");
  return ok();
}

Result<std::vector<std::string>> move_take_paths(
    const std::filesystem::path& record,
    const std::function<std::optional<std::string>(std::string_view)>& move) {
  Result<Connection> db = Connection::open(record);
  if (!db) return Error(db.error());
  std::vector<std::pair<std::string, std::string>> changes;
  std::vector<std::string> kept;
  Status listed = db->run("SELECT DISTINCT take_path FROM trials WHERE take_path IS NOT NULL", {},
                          [&](sqlite3_stmt* row) {
                            std::string path = db->text(row, 0);
                            if (path.empty()) return;
                            if (std::optional<std::string> moved = move(path)) {
                              changes.emplace_back(path, *moved);
                            } else {
                              kept.push_back(path);
                            }
                          });
  if (!listed) return Error(listed.error());
  if (Status begun = db->run("BEGIN IMMEDIATE", {}); !begun) return Error(begun.error());
  for (const auto& [from, to] : changes) {
    Status updated = db->run("UPDATE trials SET take_path = ?2 WHERE take_path = ?1", {from, to});
    if (!updated) {
      (void)db->run("ROLLBACK", {});
      return Error(updated.error());
    }
  }
  if (Status committed = db->run("COMMIT", {}); !committed) return Error(committed.error());
  return kept;
}

}  // namespace ombrevo::backup
