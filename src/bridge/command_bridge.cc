#include "bridge/command_bridge.h"

#include <array>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "bridge/record_json.h"
#include "device/device_identity.h"
#include "json/json_reader.h"
#include "json/json_writer.h"
#include "media/asset_locator.h"
#include "media/client_media_store.h"
#include "media/report_files.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "record/clinical_record.h"
#include "record/record_backups.h"
#include "state/app_state_store.h"
#include "state/records.h"
#include "state/state_backups.h"

namespace ombrevo::bridge {
namespace {

using json::JsonValue;

// The argument object of one call, read member by member in the command's order.
class Args {
 public:
  // Only views of the command name and source text are kept, while the parsed tree is moved in and
  // owned. The source must be the very text the tree was parsed from, because element offsets are
  // turned into positions in it.
  Args(std::string_view command, std::string_view source, JsonValue object)
      : command_(command), source_(source), object_(std::move(object)) {}

  // A view into the argument text or into the parsed object, both of which outlive the command.
  Result<std::string_view> string(std::string_view name) {
    // An absent member and a null one fail differently here: {} is reported as missing, while
    // {"kind":null} is found and then refused as not being a string.
    auto member = find(name);
    if (!member) return Error(member.error());
    if ((*member)->type != JsonValue::Type::kString) return fail(name, "expected a string");
    return (*member)->text;
  }

  Result<std::int64_t> integer(std::string_view name) {
    auto member = find(name);
    if (!member) return Error(member.error());
    // Numbers with a fraction or exponent, and those beyond 64 bits, are parsed as another type,
    // so 3.0 and 9223372036854775808 are both refused rather than rounded or wrapped.
    if ((*member)->type != JsonValue::Type::kInteger) {
      return fail(name, "expected a whole number within the signed 64-bit range");
    }
    return (*member)->integer;
  }

  Result<std::vector<std::string>> strings(std::string_view name) {
    auto member = find(name);
    if (!member) return Error(member.error());
    if ((*member)->type != JsonValue::Type::kArray)
      return fail(name, "expected an array of strings");
    std::vector<std::string> list;
    list.reserve((*member)->items.size());
    for (const JsonValue& item : (*member)->items) {
      if (item.type != JsonValue::Type::kString) {
        return fail(name, "expected an array of strings, found a non-string element at " +
                              json::describe_position(source_, item.offset));
      }
      list.emplace_back(item.text);
    }
    return list;
  }

  // A string, or nullopt when the member is null or absent.
  Result<std::optional<std::string_view>> optional_string(std::string_view name) {
    const JsonValue* member = object_.find(name);
    if (member == nullptr || member->type == JsonValue::Type::kNull) {
      return std::optional<std::string_view>();
    }
    if (member->type != JsonValue::Type::kString) return fail(name, "expected a string or null");
    return std::optional<std::string_view>(member->text);
  }

  // Where read() puts one member: a string, a whole number, or a string that may be null/absent.
  using Target = std::variant<std::string_view*, std::int64_t*, std::optional<std::string_view>*>;
  // The pointer's type selects both the reader and the rule for null: a std::string_view target
  // makes the member required, while a std::optional one lets it be null or absent.
  struct Member {
    std::string_view name;
    Target target;
  };

  // Reads the members in the order given; the first that fails is the answer.
  Status read(std::initializer_list<Member> members) {
    // With several bad members, the order of the list decides which error the page sees. Targets
    // before the failing one are already filled by then, so a caller must give up on failure
    // instead of using them.
    for (const Member& member : members) {
      // The visit recovers the pointer type held in the variant, and overload resolution then
      // picks the matching read_into.
      Status read =
          std::visit([&](auto* target) { return read_into(member.name, *target); }, member.target);
      if (!read) return read;
    }
    return ok();
  }

  // For commands that take no member twice: fails when any member name repeats.
  Status unique_members() const {
    auto strict = json::parse_json(source_, json::RepeatedKeys::kReject);
    if (!strict) {
      return Error("Invalid args for command `" + std::string(command_) + "`: " + strict.error());
    }
    return ok();
  }

  Result<state::DesktopAppState> app_state(std::string_view name) {
    auto member = find(name);
    if (!member) return Error(member.error());
    // The whole argument text goes along, not just the member's part, because offsets in the tree
    // count from the start of source_.
    auto read = state::read_app_state(**member, source_);
    if (!read) return fail(name, read.error());
    return read;
  }

 private:
  // The target is written only on success. T is deduced from both parameters, so pairing a reader
  // with a target of another type does not compile.
  template <typename T>
  static Status store(Result<T> read, T& target) {
    if (!read) return Error(read.error());
    target = std::move(*read);
    return ok();
  }
  Status read_into(std::string_view name, std::string_view& target) {
    return store(string(name), target);
  }
  Status read_into(std::string_view name, std::int64_t& target) {
    return store(integer(name), target);
  }
  Status read_into(std::string_view name, std::optional<std::string_view>& target) {
    return store(optional_string(name), target);
  }

  // Gives, for example, "Invalid args `levelId` for command `record_trial`: missing".
  Error fail(std::string_view name, const std::string& why) const {
    return Error("Invalid args `" + std::string(name) + "` for command `" + std::string(command_) +
                 "`: " + why);
  }

  // The pointer leads into object_, so it is good only as long as this Args object.
  Result<const JsonValue*> find(std::string_view name) const {
    const JsonValue* member = object_.find(name);
    if (member == nullptr) return fail(name, "missing");
    return member;
  }

  std::string_view command_;
  std::string_view source_;
  JsonValue object_;
};

// What a command works with besides its arguments: the bridge's surroundings and its record.
struct Context {
  const platform::Env& env;
  record::ClinicalRecord& record;
};

// The payload must already be JSON: strings go through json_string first, and commands with
// nothing to return pass the text null. A failure's text is sent as it is, without JSON quoting.
CommandReply success(std::string json) { return {true, std::move(json)}; }
CommandReply failure(std::string text) { return {false, std::move(text)}; }

using json::json_string;

std::string json_path(const std::filesystem::path& path) {
  return json_string(platform::path_to_utf8(path));
}

CommandReply load_app_state(Context& context, Args&) {
  auto loaded = state::load_app_state_as_compact_json(context.env);
  if (!loaded) return failure(loaded.error());
  return success(std::move(*loaded));
}

CommandReply save_app_state(Context& context, Args& args) {
  auto app_state = args.app_state("state");
  if (!app_state) return failure(app_state.error());
  if (Status saved = state::save_app_state(context.env, *app_state); !saved)
    return failure(saved.error());
  return success("null");
}

CommandReply get_or_create_device_uuid(Context& context, Args&) {
  auto uuid = device::get_or_create_device_uuid(context.env);
  if (!uuid) return failure(uuid.error());
  return success(json_string(*uuid));
}

CommandReply load_asset_paths(Context& context, Args&) {
  auto paths = media::load_asset_paths(context.env);
  if (!paths) return failure(paths.error());
  return success("{\"scenariosDir\":" + json_path(paths->scenariosDir) +
                 ",\"thumbnailsDir\":" + json_path(paths->thumbnailsDir) +
                 ",\"patientsDir\":" + json_path(paths->patientsDir) + "}");
}

CommandReply ensure_patient_media_directory(Context& context, Args& args) {
  std::string_view patient_id;
  if (Status read = args.read({{"patientId", &patient_id}}); !read) return failure(read.error());
  auto folder = media::ensure_patient_media_directory(context.env, patient_id);
  if (!folder) return failure(folder.error());
  return success(json_path(*folder));
}

CommandReply save_patient_video(Context& context, Args& args) {
  media::SaveRequest request;
  if (Status read = args.read({{"patientId", &request.patientId},
                               {"levelId", &request.levelId},
                               {"kind", &request.kind},
                               {"mimeType", &request.mimeType},
                               {"base64Data", &request.base64Data}});
      !read) {
    return failure(read.error());
  }
  auto file = media::save_patient_video(context.env, request);
  if (!file) return failure(file.error());
  return success(json_path(*file));
}

CommandReply delete_patient_media_files(Context& context, Args& args) {
  auto paths = args.strings("paths");
  if (!paths) return failure(paths.error());
  if (Status deleted = media::delete_patient_media_files(context.env, *paths); !deleted) {
    return failure(deleted.error());
  }
  return success("null");
}

CommandReply list_patient_media_files(Context& context, Args& args) {
  std::string_view patient_id;
  if (Status read = args.read({{"patientId", &patient_id}}); !read) return failure(read.error());
  auto files = media::list_patient_media_files(context.env, patient_id);
  if (!files) return failure(files.error());
  std::string json = "[";
  for (const media::MediaFileEntry& file : *files) {
    if (json.size() > 1) json += ',';
    json += "{\"name\":" + json_string(file.name) + ",\"path\":" + json_path(file.path) +
            ",\"size\":" + std::to_string(file.size) + "}";
  }
  return success(json + "]");
}

CommandReply record_trial(Context& context, Args& args) {
  record::TrialRequest request;
  std::optional<std::string_view> practised_at;
  if (Status read = args.read({{"patientId", &request.patientId},
                               {"levelId", &request.levelId},
                               {"result", &request.result},
                               {"promptLevel", &request.promptLevel},
                               {"note", &request.note},
                               {"takePath", &request.takePath},
                               {"practisedAt", &practised_at}});
      !read) {
    return failure(read.error());
  }
  auto trial = context.record.record_trial(request, practised_at);
  if (!trial) return failure(trial.error());
  return success(trial_json(*trial));
}

CommandReply list_trials(Context& context, Args& args) {
  std::string_view patient_id;
  std::optional<std::string_view> from;
  std::optional<std::string_view> to;
  if (Status read = args.read({{"patientId", &patient_id}, {"from", &from}, {"to", &to}}); !read) {
    return failure(read.error());
  }
  auto trials = context.record.list_trials(patient_id, from, to);
  if (!trials) return failure(trials.error());
  return success(trials_json(*trials));
}

CommandReply summarize_trials(Context& context, Args& args) {
  std::string_view patient_id;
  if (Status read = args.read({{"patientId", &patient_id}}); !read) return failure(read.error());
  auto bounds = args.strings("bounds");
  if (!bounds) return failure(bounds.error());
  auto summary = context.record.summarize_trials(patient_id, *bounds);
  if (!summary) return failure(summary.error());
  return success(trial_summary_json(*summary));
}

CommandReply delete_trial(Context& context, Args& args) {
  std::string_view patient_id;
  std::int64_t id = 0;
  if (Status read = args.read({{"patientId", &patient_id}, {"id", &id}}); !read) {
    return failure(read.error());
  }
  if (Status deleted = context.record.delete_trial(patient_id, id); !deleted) {
    return failure(deleted.error());
  }
  return success("null");
}

CommandReply delete_patient_media_directory(Context& context, Args& args) {
  std::string_view patient_id;
  if (Status read = args.read({{"patientId", &patient_id}}); !read) return failure(read.error());
  if (Status deleted = media::delete_patient_media_directory(context.env, patient_id); !deleted) {
    return failure(deleted.error());
  }
  return success("null");
}

CommandReply delete_patient_level_media(Context& context, Args& args) {
  std::string_view patient_id;
  std::int64_t level_id = 0;
  if (Status read = args.read({{"patientId", &patient_id}, {"levelId", &level_id}}); !read) {
    return failure(read.error());
  }
  if (Status deleted = media::delete_patient_level_media(context.env, patient_id, level_id);
      !deleted) {
    return failure(deleted.error());
  }
  return success("null");
}

CommandReply delete_patient_from_backups(Context& context, Args& args) {
  std::string_view patient_id;
  if (Status read = args.read({{"patientId", &patient_id}}); !read) return failure(read.error());
  if (Status removed = state::remove_patient_from_state_backups(context.env, patient_id);
      !removed) {
    return failure(removed.error());
  }
  if (Status removed =
          record::remove_patient_from_clinical_record_backups(context.record, patient_id);
      !removed) {
    return failure(removed.error());
  }
  return success("null");
}

CommandReply delete_patient_trials(Context& context, Args& args) {
  std::string_view patient_id;
  if (Status read = args.read({{"patientId", &patient_id}}); !read) return failure(read.error());
  if (Status deleted = context.record.delete_patient_trials(patient_id); !deleted) {
    return failure(deleted.error());
  }
  return success("null");
}

CommandReply set_goal(Context& context, Args& args) {
  record::GoalRequest request;
  if (Status read = args.read({{"patientId", &request.patientId},
                               {"levelId", &request.levelId},
                               {"percent", &request.percent},
                               {"promptLevel", &request.promptLevel},
                               {"days", &request.days},
                               {"minTrials", &request.minTrials}});
      !read) {
    return failure(read.error());
  }
  auto goal = context.record.set_goal(request);
  if (!goal) return failure(goal.error());
  return success(goal_json(*goal));
}

CommandReply end_goal(Context& context, Args& args) {
  std::string_view patient_id;
  std::int64_t level_id = 0;
  if (Status read = args.read({{"patientId", &patient_id}, {"levelId", &level_id}}); !read) {
    return failure(read.error());
  }
  if (Status ended = context.record.end_goal(patient_id, level_id); !ended) {
    return failure(ended.error());
  }
  return success("null");
}

CommandReply list_goals(Context& context, Args& args) {
  std::string_view patient_id;
  if (Status read = args.read({{"patientId", &patient_id}}); !read) return failure(read.error());
  auto goals = context.record.list_goals(patient_id);
  if (!goals) return failure(goals.error());
  return success(goals_json(*goals));
}

CommandReply save_trials_csv(Context& context, Args& args) {
  std::string_view patient_id, from, to, csv;
  if (Status read =
          args.read({{"patientId", &patient_id}, {"from", &from}, {"to", &to}, {"csv", &csv}});
      !read) {
    return failure(read.error());
  }
  auto file = media::save_trials_csv(context.env, patient_id, from, to, csv);
  if (!file) return failure(file.error());
  return success(json_path(*file));
}

CommandReply load_report_details(Context& context, Args&) {
  auto details = context.record.load_report_details();
  if (!details) return failure(details.error());
  return success(report_details_json(*details));
}

CommandReply save_report_details(Context& context, Args& args) {
  std::string_view clinician_name, practice_name;
  if (Status read =
          args.read({{"clinicianName", &clinician_name}, {"practiceName", &practice_name}});
      !read) {
    return failure(read.error());
  }
  if (Status saved = context.record.save_report_details(clinician_name, practice_name); !saved) {
    return failure(saved.error());
  }
  return success("null");
}

CommandReply update_trial(Context& context, Args& args) {
  record::TrialChange change;
  if (Status read = args.read({{"patientId", &change.patientId},
                               {"id", &change.id},
                               {"result", &change.result},
                               {"promptLevel", &change.promptLevel},
                               {"note", &change.note}});
      !read) {
    return failure(read.error());
  }
  auto trial = context.record.update_trial(change);
  if (!trial) return failure(trial.error());
  return success(trial_json(*trial));
}

CommandReply list_practice_notes(Context& context, Args& args) {
  std::string_view patient_id;
  if (Status read = args.read({{"patientId", &patient_id}}); !read) return failure(read.error());
  auto notes = context.record.list_practice_notes(patient_id);
  if (!notes) return failure(notes.error());
  return success(practice_notes_json(*notes));
}

CommandReply save_practice_note(Context& context, Args& args) {
  std::string_view patient_id, day, note;
  if (Status read = args.read({{"patientId", &patient_id}, {"day", &day}, {"note", &note}});
      !read) {
    return failure(read.error());
  }
  auto kept = context.record.save_practice_note(patient_id, day, note);
  if (!kept) return failure(kept.error());
  return success(practice_note_json(*kept));
}

CommandReply load_client_details(Context& context, Args& args) {
  std::string_view patient_id;
  if (Status read = args.read({{"patientId", &patient_id}}); !read) return failure(read.error());
  auto details = context.record.load_client_details(patient_id);
  if (!details) return failure(details.error());
  return success(client_details_json(*details));
}

CommandReply save_client_details(Context& context, Args& args) {
  std::string_view patient_id;
  std::optional<std::string_view> date_of_birth, identifier;
  if (Status read = args.read({{"patientId", &patient_id},
                               {"dateOfBirth", &date_of_birth},
                               {"identifier", &identifier}});
      !read) {
    return failure(read.error());
  }
  auto kept = context.record.save_client_details(patient_id, date_of_birth, identifier);
  if (!kept) return failure(kept.error());
  return success(client_details_json(*kept));
}

// How a command reads its argument object.
enum class Arguments {
  kNone,           // takes none: whatever the page sent is not read
  kLastWins,       // a repeated member counts with its last value
  // With {"id":1,"id":2}, kLastWins would read 2, whereas this mode answers with an error before
  // the handler runs.
  kUniqueMembers,  // a repeated member makes the argument text invalid
};

struct Command {
  std::string_view name;
  CommandReply (*run)(Context&, Args&);
  Arguments arguments = Arguments::kLastWins;
};

constexpr std::array<Command, 27> kCommands{{
    {"load_app_state", load_app_state, Arguments::kNone},
    {"save_app_state", save_app_state},
    {"get_or_create_device_uuid", get_or_create_device_uuid, Arguments::kNone},
    {"load_asset_paths", load_asset_paths, Arguments::kNone},
    {"ensure_patient_media_directory", ensure_patient_media_directory},
    {"save_patient_video", save_patient_video},
    {"delete_patient_media_files", delete_patient_media_files},
    {"list_patient_media_files", list_patient_media_files, Arguments::kUniqueMembers},
    {"record_trial", record_trial, Arguments::kUniqueMembers},
    {"list_trials", list_trials, Arguments::kUniqueMembers},
    {"summarize_trials", summarize_trials, Arguments::kUniqueMembers},
    {"delete_trial", delete_trial, Arguments::kUniqueMembers},
    {"delete_patient_trials", delete_patient_trials, Arguments::kUniqueMembers},
    {"delete_patient_media_directory", delete_patient_media_directory, Arguments::kUniqueMembers},
    {"delete_patient_level_media", delete_patient_level_media, Arguments::kUniqueMembers},
    {"delete_patient_from_backups", delete_patient_from_backups, Arguments::kUniqueMembers},
    {"set_goal", set_goal, Arguments::kUniqueMembers},
    {"end_goal", end_goal, Arguments::kUniqueMembers},
    {"list_goals", list_goals, Arguments::kUniqueMembers},
    {"save_trials_csv", save_trials_csv, Arguments::kUniqueMembers},
    {"load_report_details", load_report_details, Arguments::kNone},
    {"save_report_details", save_report_details, Arguments::kUniqueMembers},
    {"update_trial", update_trial, Arguments::kUniqueMembers},
    {"list_practice_notes", list_practice_notes, Arguments::kUniqueMembers},
    {"save_practice_note", save_practice_note, Arguments::kUniqueMembers},
    {"load_client_details", load_client_details, Arguments::kUniqueMembers},
    {"save_client_details", save_client_details, Arguments::kUniqueMembers},
}};

CommandReply run(const Command& command, Context& context, std::string_view args_json) {
  // A command without arguments has nothing to read, so whatever the page sent cannot fail it.
  if (command.arguments == Arguments::kNone) {
    JsonValue empty;
    empty.type = JsonValue::Type::kObject;
    Args none(command.name, "{}", std::move(empty));
    return command.run(context, none);
  }
  std::string_view source = args_json.empty() ? std::string_view("{}") : args_json;
  auto parsed = json::parse_json(source, json::RepeatedKeys::kLastWins);
  if (!parsed) {
    return failure("Invalid args for command `" + std::string(command.name) +
                   "`: " + parsed.error());
  }
  // An absent argument object may arrive as null: every argument is then missing.
  if (parsed->type == JsonValue::Type::kNull) parsed->type = JsonValue::Type::kObject;
  if (parsed->type != JsonValue::Type::kObject) {
    return failure("Invalid args for command `" + std::string(command.name) +
                   "`: expected a JSON object");
  }
  Args args(command.name, source, std::move(*parsed));
  if (command.arguments == Arguments::kUniqueMembers) {
    if (Status unique = args.unique_members(); !unique) return failure(unique.error());
  }
  return command.run(context, args);
}

}  // namespace

Result<std::filesystem::path> resolve_clinical_record_path(const platform::Env& env) {
  Result<std::filesystem::path> state_file = state::resolve_state_file_path(env);
  if (!state_file) return state_file;
  return state_file->parent_path() / record::kClinicalRecordFileName;
}

CommandBridge::CommandBridge(platform::Env env)
    : env_(std::move(env)),
      record_(record::ClinicalRecord::located(
          [this] { return resolve_clinical_record_path(env_); },
          record::RecordOptions{env_.clock, media::client_folder_name_fault})) {}

std::optional<CommandReply> CommandBridge::handle(std::string_view command,
                                                  std::string_view args_json) {
  for (const Command& known : kCommands) {
    if (known.name != command) continue;
    try {
      Context context{env_, record_};
      return run(known, context, args_json);
    } catch (const std::exception& e) {
      // Out of memory, mostly: the page gets an answer and the window keeps running.
      return failure("Command `" + std::string(command) + "` failed: " + e.what());
    }
  }
  return std::nullopt;
}

std::string unknown_command_error(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

CommandReply CommandBridge::answer(std::string_view command, std::string_view args_json) {
  std::optional<CommandReply> reply = handle(command, args_json);
  if (!reply) return {false, unknown_command_error(command)};
  return std::move(*reply);
}

void clean_up_after_interrupted_runs(const platform::Env& env) {
  Result<std::filesystem::path> dir = state::resolve_app_data_dir(env);
  if (!dir || !platform::entry_exists(*dir)) return;
  // Best effort: a folder that cannot be changed still works for its owner.
  (void)platform::make_directory_private(*dir);
  platform::remove_replace_leftovers(*dir / state::kStateFileName);
  platform::remove_replace_leftovers(*dir / device::kDeviceUuidFileName);
  media::remove_interrupted_report_files(*dir / "patients");
}

}  // namespace ombrevo::bridge
