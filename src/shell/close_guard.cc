#include "shell/close_guard.h"

#include <string>

#include "json/json_reader.h"

namespace ombrevo::shell {

std::optional<bridge::CommandReply> CloseGuard::answer_call(std::string_view command,
                                                            std::string_view args_json) {
  if (command != kSetUnsavedMediaCommand) return std::nullopt;
  const std::string prefix = "Invalid args `unsaved` for command `" + std::string(command) + "`: ";
  std::string_view source = args_json.empty() ? std::string_view("{}") : args_json;
  auto parsed = json::parse_json(source, json::RepeatedKeys::kLastWins);
  if (!parsed) {
    return bridge::CommandReply{
        false, "Invalid args for command `" + std::string(command) + "`: " + parsed.error()};
  }
  using Type = json::JsonValue::Type;
  if (parsed->type != Type::kObject && parsed->type != Type::kNull) {
    return bridge::CommandReply{
        false, "Invalid args for command `" + std::string(command) + "`: expected a JSON object"};
  }
  const json::JsonValue* member = parsed->find("unsaved");
  if (member == nullptr) return bridge::CommandReply{false, prefix + "missing"};
  if (member->type != Type::kBool)
    return bridge::CommandReply{false, prefix + "expected a boolean"};
  unsaved_ = member->boolean;
  return bridge::CommandReply{true, "null"};
}

bool may_close(const CloseGuard& guard, const CloseAsker& ask) {
  return !guard.unsaved() || ask() == CloseChoice::kDiscard;
}

}  // namespace ombrevo::shell
