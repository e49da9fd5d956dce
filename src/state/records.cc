#include "state/records.h"

#include "json/json_writer.h"

namespace ombrevo::state {
namespace {

using json::describe_position;
using json::JsonValue;
using json::Writer;
using Type = JsonValue::Type;

class RecordReader {
 public:
  explicit RecordReader(std::string_view source) : source_(source) {}

  Result<DesktopAppState> app_state(const JsonValue& v) {
    if (v.type != Type::kObject) return fail(v, "expected a `DesktopAppState` object");
    DesktopAppState state;
    auto patients = required(v, "patients", Type::kArray, "an array");
    if (!patients) return Error(patients.error());
    for (const JsonValue& item : (*patients)->items) {
      auto patient = this->patient(item);
      if (!patient) return Error(patient.error());
      state.patients.push_back(std::move(*patient));
    }
    auto progress = required(v, "progress", Type::kArray, "an array");
    if (!progress) return Error(progress.error());
    for (const JsonValue& item : (*progress)->items) {
      auto record = this->progress(item);
      if (!record) return Error(record.error());
      state.progress.push_back(std::move(*record));
    }
    if (Status s = optional_string(v, "activePatientId", state.activePatientId); !s) {
      return Error(s.error());
    }
    if (const JsonValue* settings = v.find("settings")) {
      if (settings->type != Type::kObject) {
        return fail(*settings, "member `settings`: expected a `DesktopAppSettings` object");
      }
      if (const JsonValue* share = settings->find("shareAnonymousUsageData")) {
        if (share->type != Type::kBool) {
          return fail(*share, "member `shareAnonymousUsageData`: expected a boolean");
        }
        state.settings.shareAnonymousUsageData = share->boolean;
      }
    }
    return state;
  }

 private:
  Error fail(const JsonValue& at, const std::string& what) const {
    return Error(what + " at " + describe_position(source_, at.offset));
  }

  Result<const JsonValue*> required(const JsonValue& object, std::string_view name, Type type,
                                    const char* expected) const {
    const JsonValue* member = object.find(name);
    if (member == nullptr) return fail(object, "missing member `" + std::string(name) + "`");
    if (member->type != type) {
      return fail(*member, "member `" + std::string(name) + "`: expected " + expected);
    }
    return member;
  }

  Status required_string(const JsonValue& object, std::string_view name, std::string& out) const {
    auto member = required(object, name, Type::kString, "a string");
    if (!member) return Error(member.error());
    out = std::string((*member)->text);
    return ok();
  }

  Status optional_string(const JsonValue& object, std::string_view name,
                         std::optional<std::string>& out) const {
    const JsonValue* member = object.find(name);
    if (member == nullptr || member->type == Type::kNull) {
      out.reset();
      return ok();
    }
    if (member->type != Type::kString) {
      return fail(*member, "member `" + std::string(name) + "`: expected a string or null");
    }
    out = std::string(member->text);
    return ok();
  }

  Result<DesktopPatient> patient(const JsonValue& v) const {
    if (v.type != Type::kObject) return fail(v, "expected a `DesktopPatient` object");
    DesktopPatient p;
    Status s = required_string(v, "id", p.id);
    if (s) s = required_string(v, "name", p.name);
    if (s) s = optional_string(v, "age", p.age);
    if (s) s = required_string(v, "notes", p.notes);
    if (s) s = required_string(v, "createdAt", p.createdAt);
    if (s) s = required_string(v, "updatedAt", p.updatedAt);
    if (!s) return Error(s.error());
    return p;
  }

  Result<DesktopPatientProgress> progress(const JsonValue& v) const {
    if (v.type != Type::kObject) return fail(v, "expected a `DesktopPatientProgress` object");
    DesktopPatientProgress p;
    Status s = required_string(v, "patientId", p.patientId);
    if (!s) return Error(s.error());
    auto level =
        required(v, "levelId", Type::kInteger, "a whole number within the signed 64-bit range");
    if (!level) return Error(level.error());
    p.levelId = (*level)->integer;
    auto completed = required(v, "completed", Type::kBool, "a boolean");
    if (!completed) return Error(completed.error());
    p.completed = (*completed)->boolean;
    s = optional_string(v, "lastPracticedAt", p.lastPracticedAt);
    if (s) s = optional_string(v, "recordingPath", p.recordingPath);
    if (s) s = optional_string(v, "recordingMimeType", p.recordingMimeType);
    if (s) s = optional_string(v, "compositePath", p.compositePath);
    if (s) s = optional_string(v, "compositeMimeType", p.compositeMimeType);
    if (s) s = optional_string(v, "compositePosterPath", p.compositePosterPath);
    if (!s) return Error(s.error());
    return p;
  }

  std::string_view source_;
};

std::string write(const DesktopAppState& state, bool pretty) {
  Writer w(pretty);
  w.begin('{');
  w.key("patients");
  w.begin('[');
  for (const DesktopPatient& p : state.patients) {
    w.element();
    w.begin('{');
    w.key("id"), w.string(p.id);
    w.key("name"), w.string(p.name);
    w.key("age"), w.optional_string(p.age);
    w.key("notes"), w.string(p.notes);
    w.key("createdAt"), w.string(p.createdAt);
    w.key("updatedAt"), w.string(p.updatedAt);
    w.end('}');
  }
  w.end(']');
  w.key("progress");
  w.begin('[');
  for (const DesktopPatientProgress& p : state.progress) {
    w.element();
    w.begin('{');
    w.key("patientId"), w.string(p.patientId);
    w.key("levelId"), w.integer(p.levelId);
    w.key("completed"), w.boolean(p.completed);
    w.key("lastPracticedAt"), w.optional_string(p.lastPracticedAt);
    w.key("recordingPath"), w.optional_string(p.recordingPath);
    w.key("recordingMimeType"), w.optional_string(p.recordingMimeType);
    w.key("compositePath"), w.optional_string(p.compositePath);
    w.key("compositeMimeType"), w.optional_string(p.compositeMimeType);
    w.key("compositePosterPath"), w.optional_string(p.compositePosterPath);
    w.end('}');
  }
  w.end(']');
  w.key("activePatientId"), w.optional_string(state.activePatientId);
  w.key("settings");
  w.begin('{');
  w.key("shareAnonymousUsageData"), w.boolean(state.settings.shareAnonymousUsageData);
  w.end('}');
  w.end('}');
  return w.take();
}

}  // namespace

Result<DesktopAppState> read_app_state(const json::JsonValue& value, std::string_view source) {
  return RecordReader(source).app_state(value);
}

std::string write_state_file_text(const DesktopAppState& state) { return write(state, true); }

std::string write_compact_json(const DesktopAppState& state) { return write(state, false); }

}  // namespace ombrevo::state
