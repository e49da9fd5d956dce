// ombrevo-invoke COMMAND [ARGS_JSON | -]: runs one of the window's commands from the command line,
// through the same entry point and on the same application-data folder as the application, so
// that support can inspect and repair a clinician's data. "-" reads the argument JSON from
// standard input, for arguments longer than a command line may carry (a whole workspace state).
// Prints the result's JSON text and exits 0, or prints the error text on standard error and
// exits 1.
//
// Two commands of its own, which the window does not have, reach the earlier workspaces that
// the state file's saves keep and the daily copies of the clinical record: list_state_backups
// (the state's copies newest first, then the record's newest first) and
// restore_state_backup {"name":"<a listed name>"}. It leaves start-up care (removing what an
// interrupted save left, the record's daily copy) to the application, which may be running
// beside it.
//
// Two more for clinic IT: backup {"destination":"<file or folder>"} and restore
// {"source":"<file>"}, each reading the passphrase from the first line of standard input (never
// from an argument). restore and restore_state_backup refuse while a window holds the data
// folder, whose next save would undo them.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifdef OMBREVO_WITH_BACKUP
#include "backup/backup.h"
#endif
#include "bridge/command_bridge.h"
#include "platform/app_dirs.h"
#include "platform/data_lock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/utf8.h"
#include "record/record_backups.h"
#include "state/app_state_store.h"
#include "state/json_reader.h"
#include "state/records.h"
#include "state/state_backups.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>
#endif

namespace {

// The arguments as UTF-8 text, whatever the system's code page.
std::vector<std::string> utf8_arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc, (void)argv;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; wide != nullptr && i < count; ++i) {
    arguments.push_back(ombrevo::platform::narrow(wide[i]));
  }
  LocalFree(wide);
  return arguments;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

// Everything on standard input, as bytes.
bool read_standard_input(std::string& text) {
  char buffer[65536];
  for (;;) {
    std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
    text.append(buffer, got);
    if (got < sizeof buffer) return std::ferror(stdin) == 0;
  }
}

ombrevo::bridge::CommandReply list_backups() {
  ombrevo::Result<std::vector<ombrevo::state::StateBackup>> backups =
      ombrevo::state::list_state_backups();
  if (!backups) return {false, backups.error()};
  if (ombrevo::Result<std::filesystem::path> dir = ombrevo::state::resolve_app_data_dir()) {
    ombrevo::Result<std::vector<ombrevo::state::StateBackup>> records = ombrevo::state::backups_in(
        *dir / ombrevo::state::kBackupFolderName, ombrevo::record::kClinicalRecordBackups);
    if (!records) return {false, "Could not list app state backups: " + records.error()};
    backups->insert(backups->end(), records->begin(), records->end());
  }
  std::string json = "[";
  for (const ombrevo::state::StateBackup& backup : *backups) {
    if (json.size() > 1) json += ',';
    json += "{\"name\":";
    ombrevo::state::append_json_string(json, backup.name);
    json += ",\"savedAt\":";
    ombrevo::state::append_json_string(json, backup.saved_at);
    json += ",\"size\":" + std::to_string(backup.size) + ",\"path\":";
    ombrevo::state::append_json_string(json, ombrevo::platform::path_to_utf8(backup.path));
    json += '}';
  }
  return {true, json + "]"};
}

// Refuses while another process (a window) holds the data folder.
std::optional<ombrevo::bridge::CommandReply> refuse_while_window_open() {
  ombrevo::Result<std::filesystem::path> dir = ombrevo::state::resolve_app_data_dir();
  if (!dir || !ombrevo::platform::entry_exists(*dir)) return std::nullopt;
  auto lock = ombrevo::platform::DataFolderLock::try_acquire(*dir);
  if (lock && !*lock) return ombrevo::bridge::CommandReply{false, "Close Ombrevo Desktop first."};
  return std::nullopt;
}

ombrevo::bridge::CommandReply restore_backup(ombrevo::bridge::CommandBridge& bridge,
                                             const std::string& args_json) {
  if (auto refused = refuse_while_window_open()) return *refused;
  using ombrevo::state::JsonValue;
  ombrevo::Result<JsonValue> args =
      ombrevo::state::parse_json(args_json, ombrevo::state::RepeatedKeys::kReject);
  const JsonValue* name = args ? args->find("name") : nullptr;
  if (name == nullptr || name->type != JsonValue::Type::kString) {
    return {false, "Invalid args for restore_state_backup: expected {\"name\":\"<backup>\"}"};
  }
  const bool record =
      ombrevo::state::backup_order(ombrevo::record::kClinicalRecordBackups, name->text).has_value();
  if (ombrevo::Status restored = record ? ombrevo::record::restore_clinical_record_backup(
                                              bridge.clinical_record(), name->text)
                                        : ombrevo::state::restore_state_backup(name->text);
      !restored) {
    return {false, restored.error()};
  }
  return {true, "null"};
}

#ifdef OMBREVO_WITH_BACKUP
// The first line of standard input, without its line end.
bool read_passphrase(std::string& passphrase) {
  for (int c = std::fgetc(stdin); c != EOF && c != '\n'; c = std::fgetc(stdin)) {
    passphrase += static_cast<char>(c);
  }
  if (!passphrase.empty() && passphrase.back() == '\r') passphrase.pop_back();
  return std::ferror(stdin) == 0;
}

// The one text member `name` of the argument object, or nullopt.
std::optional<std::string> text_argument(const std::string& args_json, const char* name) {
  ombrevo::Result<ombrevo::state::JsonValue> args =
      ombrevo::state::parse_json(args_json, ombrevo::state::RepeatedKeys::kReject);
  const ombrevo::state::JsonValue* value = args ? args->find(name) : nullptr;
  if (value == nullptr || value->type != ombrevo::state::JsonValue::Type::kString) {
    return std::nullopt;
  }
  return std::string(value->text);
}

ombrevo::bridge::CommandReply backup_or_restore(const std::string& command,
                                                const std::string& args_json) {
  const bool backup = command == "backup";
  std::optional<std::string> file = text_argument(args_json, backup ? "destination" : "source");
  if (!file) {
    return {false, backup ? "Invalid args for backup: expected {\"destination\":\"<file>\"}"
                          : "Invalid args for restore: expected {\"source\":\"<file>\"}"};
  }
  ombrevo::Result<std::filesystem::path> dir = ombrevo::state::resolve_app_data_dir();
  if (!dir) return {false, dir.error()};
  std::string passphrase;
  if (!read_passphrase(passphrase)) {
    return {false, "Could not read the passphrase from standard input"};
  }
  std::filesystem::path path = ombrevo::platform::path_from_utf8(*file);
  // With no window on the folder this run is its next start: what a cut-off backup or restore
  // left goes first.
  if (ombrevo::platform::entry_exists(*dir)) {
    auto lock = ombrevo::platform::DataFolderLock::try_acquire(*dir);
    if (lock && *lock) ombrevo::backup::remove_backup_leftovers(*dir);
  }
  if (backup) {
    auto written = ombrevo::backup::write_backup(*dir, path, passphrase);
    std::fill(passphrase.begin(), passphrase.end(), '\0');
    if (!written) return {false, written.error()};
    std::string json = "{\"path\":";
    ombrevo::state::append_json_string(json, ombrevo::platform::path_to_utf8(written->path));
    return {true, json + ",\"summary\":" + ombrevo::backup::summary_json(written->summary) + "}"};
  }
  auto restored = ombrevo::backup::restore_backup(path, passphrase, *dir);
  std::fill(passphrase.begin(), passphrase.end(), '\0');
  if (!restored) return {false, restored.error()};
  return {true, ombrevo::backup::restore_outcome_json(*restored)};
}
#endif

// The window's commands, and the ones that only this tool has.
ombrevo::bridge::CommandReply answer(const std::string& command, const std::string& args_json) {
#ifdef OMBREVO_WITH_BACKUP
  if (command == "backup" || command == "restore") return backup_or_restore(command, args_json);
#endif
  if (command == "list_state_backups") return list_backups();
  // The clinical record is opened for this one command, if it needs it.
  ombrevo::bridge::CommandBridge bridge;
  if (command == "restore_state_backup") return restore_backup(bridge, args_json);
  return bridge.answer(command, args_json);
}

void print(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything can load a library: system libraries from the system folder only.
  ombrevo::platform::restrict_library_search();
#ifdef _WIN32
  // The texts are UTF-8 bytes: no line-end translation, no code-page conversion.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
#endif
#ifdef OMBREVO_WITH_BACKUP
  // A restore cut off between its two renames is finished before any command may create an
  // empty data folder in its place.
  if (auto dir = ombrevo::state::resolve_app_data_dir()) {
    ombrevo::backup::finish_interrupted_restore(*dir);
  }
#endif
  std::vector<std::string> arguments = utf8_arguments(argc, argv);
  if (arguments.size() < 2 || arguments.size() > 3) {
    print(stderr, "usage: ombrevo-invoke COMMAND [ARGS_JSON | -]");
    return 2;
  }
  std::string args_json = arguments.size() == 3 ? arguments[2] : "{}";
  if (args_json == "-") {
    args_json.clear();
    if (!read_standard_input(args_json)) {
      print(stderr, "Could not read the arguments from standard input");
      return 2;
    }
  }
  // The data folder as the window finds it: this user's own, and private.
  if (auto data_dir = ombrevo::platform::app_data_dir();
      data_dir && ombrevo::platform::entry_exists(*data_dir)) {
    if (ombrevo::Status own = ombrevo::platform::make_own_folder_private(*data_dir); !own) {
      print(stderr, ombrevo::platform::data_folder_refusal(own.error()));
      return 1;
    }
  }
  ombrevo::bridge::CommandReply reply = answer(arguments[1], args_json);
  print(reply.ok ? stdout : stderr, reply.payload);
  return reply.ok ? 0 : 1;
}
