#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "record/clinical_record.h"

namespace ombrevo::bridge {

// Answer to one recognised command: either success with the result's compact JSON text,
// or failure with one error text (plain text, not JSON-encoded).
struct CommandReply {
  bool ok = false;
  std::string payload;
};

// The window's commands. A bridge owns the clinical record for its life: the record is opened on
// the first command that needs it, in the application-data directory as it is at that call, and
// opened again when that directory moved, when the file has gone, or after a failed statement.
class CommandBridge {
 public:
  // Trials and goals are stamped with `clock` (the system clock when empty).
  explicit CommandBridge(std::function<std::chrono::system_clock::time_point()> clock = {});

  // Runs one command from the page, synchronously, to completion.
  // `command` is matched exactly; `args_json` is the JSON text of the argument object (an empty
  // text or null counts as an empty object; commands without arguments do not read it).
  // Arguments are taken in the command's order with strict types; the first missing or mistyped
  // one fails the call before anything is created, written or deleted, with "Invalid args
  // `<name>` for command `<command>`: <why>". Members the command does not take are ignored; of a
  // repeated member the later one counts, except in the clinical record's commands
  // (record_trial, list_trials, summarize_trials, delete_trial, delete_patient_trials, set_goal,
  // end_goal, list_goals) and list_patient_media_files, which refuse it. Returns nullopt when
  // `command` names no command (nothing runs then); the caller answers with
  // unknown_command_error(). Never throws.
  std::optional<CommandReply> handle(std::string_view command, std::string_view args_json);

  // handle(), with a command name that names no command answered as a failure with
  // unknown_command_error(): the one entry point of the window and of the command-line tool.
  CommandReply answer(std::string_view command, std::string_view args_json);

  // The record the commands use, for the window's own calls (the daily copy, the idle fold, a
  // restore that replaced the file).
  record::ClinicalRecord& clinical_record() { return record_; }

 private:
  record::ClinicalRecord record_;
};

// The failure text for a command name that CommandBridge::handle() declined.
std::string unknown_command_error(std::string_view command);

// Where the window keeps the clinical record: "clinical-record.sqlite3" in the application-data
// directory (created when missing). Errors as state::resolve_state_file_path().
Result<std::filesystem::path> resolve_clinical_record_path();

// Start-up care of the application-data directory, to run once before the first command: takes
// other users' access to the folder away (Linux) and removes the temporary files that an
// interrupted save of the state file or the device identifier left beside them (by their exact
// name only; kept unreadable copies stay), and in the client media folders what an interrupted
// saving of a progress report left (media::remove_interrupted_report_files()). Creates nothing;
// does nothing when there is no folder.
void clean_up_after_interrupted_runs();

}  // namespace ombrevo::bridge
