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
#include <cstdio>
#include <string>
#include <vector>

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

ombrevo::bridge::CommandReply restore_backup(const std::string& args_json) {
  using ombrevo::state::JsonValue;
  ombrevo::Result<JsonValue> args =
      ombrevo::state::parse_json(args_json, ombrevo::state::RepeatedKeys::kReject);
  const JsonValue* name = args ? args->find("name") : nullptr;
  if (name == nullptr || name->type != JsonValue::Type::kString) {
    return {false, "Invalid args for restore_state_backup: expected {\"name\":\"<backup>\"}"};
  }
  const bool record =
      ombrevo::state::backup_order(ombrevo::record::kClinicalRecordBackups, name->text).has_value();
  if (ombrevo::Status restored = record
                                     ? ombrevo::record::restore_clinical_record_backup(name->text)
                                     : ombrevo::state::restore_state_backup(name->text);
      !restored) {
    return {false, restored.error()};
  }
  return {true, "null"};
}

// The window's commands, and the two that only this tool has.
ombrevo::bridge::CommandReply answer(const std::string& command, const std::string& args_json) {
  if (command == "list_state_backups") return list_backups();
  if (command == "restore_state_backup") return restore_backup(args_json);
  return ombrevo::bridge::answer_command(command, args_json);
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
