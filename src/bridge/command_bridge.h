#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrevo::bridge {

// Answer to one recognised command: either success with the result's compact JSON text,
// or failure with one error text (plain text, not JSON-encoded).
struct CommandReply {
  bool ok = false;
  std::string payload;
};

// Runs one command from the page, synchronously, to completion.
// `command` is matched exactly; `args_json` is the JSON text of the argument object (an empty
// text or null counts as an empty object; commands without arguments do not read it). Arguments are
// taken in the command's order with strict types; the first missing or mistyped one fails the call
// before anything is created, written or deleted, with "Invalid args `<name>` for command
// `<command>`: <why>". Members the command does not take are ignored; of a repeated member the
// later one counts. Returns nullopt when `command` names no command (nothing runs then); the caller
// answers with unknown_command_error(). Never throws.
std::optional<CommandReply> handle_command(std::string_view command, std::string_view args_json);

// The failure text for a command name that handle_command() declined.
std::string unknown_command_error(std::string_view command);

}  // namespace ombrevo::bridge
