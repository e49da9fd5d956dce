#pragma once

#include <sqlite3.h>

#include "platform/result.h"

namespace ombrevo::record {

// Every SQLite function the clinical record calls. X(member, function).
#define OMBREVO_SQLITE_FUNCTIONS(X)               \
  X(open_v2, sqlite3_open_v2)                     \
  X(close_v2, sqlite3_close_v2)                   \
  X(errmsg, sqlite3_errmsg)                       \
  X(errstr, sqlite3_errstr)                       \
  X(busy_timeout, sqlite3_busy_timeout)           \
  X(prepare_v2, sqlite3_prepare_v2)               \
  X(finalize, sqlite3_finalize)                   \
  X(reset, sqlite3_reset)                         \
  X(clear_bindings, sqlite3_clear_bindings)       \
  X(bind_int64, sqlite3_bind_int64)               \
  X(bind_text, sqlite3_bind_text)                 \
  X(bind_null, sqlite3_bind_null)                 \
  X(step, sqlite3_step)                           \
  X(column_type, sqlite3_column_type)             \
  X(column_int64, sqlite3_column_int64)           \
  X(column_text, sqlite3_column_text)             \
  X(column_bytes, sqlite3_column_bytes)           \
  X(changes, sqlite3_changes)                     \
  X(last_insert_rowid, sqlite3_last_insert_rowid) \
  X(wal_checkpoint_v2, sqlite3_wal_checkpoint_v2) \
  X(libversion, sqlite3_libversion)

// The SQLite library as a table of functions. On Linux it is the system's libsqlite3, linked in.
// On Windows it is e_sqlite3.dll, loaded at run time from the executable's own folder only, so
// that the executable itself imports nothing but system libraries.
struct SqliteApi {
#define OMBREVO_SQLITE_MEMBER(member, function) decltype(&::function) member = nullptr;
  OMBREVO_SQLITE_FUNCTIONS(OMBREVO_SQLITE_MEMBER)
#undef OMBREVO_SQLITE_MEMBER
};

// The library, loaded on first use and kept for the life of the process, or why it cannot be used
// (e.g. e_sqlite3.dll missing beside the executable, or lacking a function).
Result<const SqliteApi*> sqlite_api();

}  // namespace ombrevo::record
