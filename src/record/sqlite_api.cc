#include "record/sqlite_api.h"

#ifdef OMBREVO_SQLITE_LOADED_AT_RUN_TIME
#include "platform/app_dirs.h"
#include "platform/process.h"
#include "platform/utf8.h"
#endif

namespace ombrevo::record {
namespace {

#ifdef OMBREVO_SQLITE_LOADED_AT_RUN_TIME
constexpr std::string_view kLibraryName = "e_sqlite3.dll";

Result<SqliteApi> load() {
  Result<std::filesystem::path> folder = platform::resource_dir();
  if (!folder) return Error(folder.error());
  const std::filesystem::path library = *folder / platform::path_from_utf8(kLibraryName);
  // A full path, and for what it imports its own folder and the system's: never a copy found on
  // the search path.
  Result<void*> loaded = platform::load_shipped_library(kLibraryName);
  if (!loaded) return Error(loaded.error());
  SqliteApi api;
  bool complete = true;
  std::string missing;
  auto resolve = [&](auto& member, const char* name) {
    platform::LibraryFunction address = platform::library_function(*loaded, name);
    if (address == nullptr) {
      complete = false;
      missing = name;
      return;
    }
    member = reinterpret_cast<std::remove_reference_t<decltype(member)>>(address);
  };
#define OMBREVO_SQLITE_RESOLVE(member, function) resolve(api.member, #function);
  OMBREVO_SQLITE_FUNCTIONS(OMBREVO_SQLITE_RESOLVE)
#undef OMBREVO_SQLITE_RESOLVE
  if (!complete) {
    platform::unload_library(*loaded);
    return Error(platform::path_to_utf8(library) + " lacks " + missing);
  }
  return api;
}
#else
Result<SqliteApi> load() {
  SqliteApi api;
#define OMBREVO_SQLITE_LINK(member, function) api.member = &::function;
  OMBREVO_SQLITE_FUNCTIONS(OMBREVO_SQLITE_LINK)
#undef OMBREVO_SQLITE_LINK
  return api;
}
#endif

}  // namespace

Result<const SqliteApi*> sqlite_api() {
  // Never destroyed: a connection kept until exit still closes through it.
  static const Result<SqliteApi>* const loaded = new Result<SqliteApi>(load());
  if (!*loaded) return Error(loaded->error());
  return &loaded->value();
}

}  // namespace ombrevo::record
