#include "bridge/command_bridge.h"

// Placeholder until the commands land.
namespace ombrevo::bridge {

std::optional<CommandReply> handle_command(std::string_view, std::string_view) {
  return std::nullopt;
}

std::string unknown_command_error(std::string_view command) {
  return "Command not found: " + std::string(command);
}

}  // namespace ombrevo::bridge
