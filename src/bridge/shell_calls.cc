#include "bridge/shell_calls.h"

#include <string>

#include "json/json_reader.h"
#include "media/report_files.h"

namespace ombrevo::bridge {
namespace {

using json::JsonValue;

// The argument object of one call and the text it was read from, which its strings view.
struct CallArgs {
  std::string_view command;
  JsonValue object;

  Result<std::string_view> string(std::string_view name) const {
    const JsonValue* member = object.find(name);
    if (member == nullptr) return fail(name, "missing");
    if (member->type != JsonValue::Type::kString) return fail(name, "expected a string");
    return member->text;
  }

  Error fail(std::string_view name, std::string_view why) const {
    return Error("Invalid args `" + std::string(name) + "` for command `" + std::string(command) +
                 "`: " + std::string(why));
  }
};

Result<CallArgs> read_args(std::string_view command, std::string_view args_json) {
  std::string_view source = args_json.empty() ? std::string_view("{}") : args_json;
  Result<JsonValue> parsed = json::parse_json(source, json::RepeatedKeys::kReject);
  auto invalid = [&](const std::string& why) {
    return Error("Invalid args for command `" + std::string(command) + "`: " + why);
  };
  if (!parsed) return invalid(parsed.error());
  if (parsed->type == JsonValue::Type::kNull) parsed->type = JsonValue::Type::kObject;
  if (parsed->type != JsonValue::Type::kObject) return invalid("expected a JSON object");
  return CallArgs{command, std::move(*parsed)};
}

}  // namespace

Result<std::filesystem::path> prepare_progress_report(const platform::Env& env,
                                                      std::string_view args_json) {
  Result<CallArgs> args = read_args(kSaveProgressReportPdf, args_json);
  if (!args) return Error(args.error());
  Result<std::string_view> patient_id = args->string("patientId");
  if (!patient_id) return Error(patient_id.error());
  Result<std::string_view> from = args->string("from");
  if (!from) return Error(from.error());
  if (!media::is_calendar_day(*from)) return args->fail("from", "expected a day YYYY-MM-DD");
  Result<std::string_view> to = args->string("to");
  if (!to) return Error(to.error());
  if (!media::is_calendar_day(*to)) return args->fail("to", "expected a day YYYY-MM-DD");
  return media::reserve_progress_report_file(env, *patient_id, *from, *to);
}

Result<std::filesystem::path> prepare_open_media_file(const platform::Env& env,
                                                      std::string_view args_json) {
  Result<CallArgs> args = read_args(kOpenMediaFile, args_json);
  if (!args) return Error(args.error());
  Result<std::string_view> path = args->string("path");
  if (!path) return Error(path.error());
  return media::media_file_to_open(env, *path);
}

}  // namespace ombrevo::bridge
