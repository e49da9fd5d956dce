#include "state/records.h"

#include "json/json_writer.h"

namespace ombrevo::state {
namespace {

using json::describe_position;
using json::JsonValue;
using json::Writer;

using Type = JsonValue::Type;

// One record as read, its strings viewing the parsed text: what both the record building and
// the compact answer of a load take from the reader.
struct PatientView {
  std::string_view id;
  std::string_view name;
  std::optional<std::string_view> age;
  std::string_view notes;
  std::string_view createdAt;
  std::string_view updatedAt;
};

struct ProgressView {
  std::string_view patientId;
  std::int64_t levelId = 0;
  bool completed = false;
  std::optional<std::string_view> lastPracticedAt;
  std::optional<std::string_view> recordingPath;
  std::optional<std::string_view> recordingMimeType;
  std::optional<std::string_view> compositePath;
  std::optional<std::string_view> compositeMimeType;
  std::optional<std::string_view> compositePosterPath;
};

// The reading rules, once. app_state() hands each record to `sink` in the order in which they
// are written (patients, then progress, then activePatientId and settings); the first problem
// ends the reading with its error.
class RecordReader {
 public:
  explicit RecordReader(std::string_view source) : source_(source) {}

  template <typename Sink>
  Status app_state(const JsonValue& v, Sink& sink) {
    if (v.type != Type::kObject) return fail(v, "expected a `DesktopAppState` object");
    auto patients = required(v, "patients", Type::kArray, "an array");
    if (!patients) return Error(patients.error());
    sink.begin_patients((*patients)->items.size());
    for (const JsonValue& item : (*patients)->items) {
      auto patient = this->patient(item);
      if (!patient) return Error(patient.error());
      sink.patient(*patient);
    }
    auto progress = required(v, "progress", Type::kArray, "an array", 1);
    if (!progress) return Error(progress.error());
    sink.begin_progress((*progress)->items.size());
    for (const JsonValue& item : (*progress)->items) {
      auto record = this->progress(item);
      if (!record) return Error(record.error());
      sink.progress(*record);
    }
    std::optional<std::string_view> active;
    if (Status s = optional_string(v, "activePatientId", active); !s) return Error(s.error());
    DesktopAppSettings settings;
    if (const JsonValue* member = v.find("settings")) {
      if (member->type != Type::kObject) {
        return fail(*member, "member `settings`: expected a `DesktopAppSettings` object");
      }
      if (const JsonValue* share = member->find("shareAnonymousUsageData")) {
        if (share->type != Type::kBool) {
          return fail(*share, "member `shareAnonymousUsageData`: expected a boolean");
        }
        settings.shareAnonymousUsageData = share->boolean;
      }
    }
    sink.finish(active, settings);
    return ok();
  }

 private:
  Error fail(const JsonValue& at, const std::string& what) const {
    return Error(what + " at " + describe_position(source_, at.offset));
  }

  // The member `name` of `object`. Records are mostly written with their members in the
  // tables' order, so the member at `expected` is looked at first.
  static const JsonValue* member(const JsonValue& object, std::string_view name,
                                 std::size_t expected) {
    if (expected < object.keys.size() && object.keys[expected] == name) {
      // A repeated name counts with its last value (find()): only a later one can replace it.
      bool repeated = false;
      for (std::size_t i = expected + 1; i < object.keys.size() && !repeated; ++i) {
        repeated = object.keys[i] == name;
      }
      if (!repeated) return &object.items[expected];
    }
    return object.find(name);
  }

  Result<const JsonValue*> required(const JsonValue& object, std::string_view name, Type type,
                                    const char* expected, std::size_t at = 0) const {
    const JsonValue* found = member(object, name, at);
    if (found == nullptr) return fail(object, "missing member `" + std::string(name) + "`");
    if (found->type != type) {
      return fail(*found, "member `" + std::string(name) + "`: expected " + expected);
    }
    return found;
  }

  Status required_string(const JsonValue& object, std::string_view name, std::string_view& out,
                         std::size_t at) const {
    auto found = required(object, name, Type::kString, "a string", at);
    if (!found) return Error(found.error());
    out = (*found)->text;
    return ok();
  }

  Status optional_string(const JsonValue& object, std::string_view name,
                         std::optional<std::string_view>& out, std::size_t at = 0) const {
    const JsonValue* found = member(object, name, at);
    if (found == nullptr || found->type == Type::kNull) {
      out.reset();
      return ok();
    }
    if (found->type != Type::kString) {
      return fail(*found, "member `" + std::string(name) + "`: expected a string or null");
    }
    out = found->text;
    return ok();
  }

  Result<PatientView> patient(const JsonValue& v) const {
    if (v.type != Type::kObject) return fail(v, "expected a `DesktopPatient` object");
    PatientView p;
    Status s = required_string(v, "id", p.id, 0);
    if (s) s = required_string(v, "name", p.name, 1);
    if (s) s = optional_string(v, "age", p.age, 2);
    if (s) s = required_string(v, "notes", p.notes, 3);
    if (s) s = required_string(v, "createdAt", p.createdAt, 4);
    if (s) s = required_string(v, "updatedAt", p.updatedAt, 5);
    if (!s) return Error(s.error());
    return p;
  }

  Result<ProgressView> progress(const JsonValue& v) const {
    if (v.type != Type::kObject) return fail(v, "expected a `DesktopPatientProgress` object");
    ProgressView p;
    Status s = required_string(v, "patientId", p.patientId, 0);
    if (!s) return Error(s.error());
    auto level =
        required(v, "levelId", Type::kInteger, "a whole number within the signed 64-bit range", 1);
    if (!level) return Error(level.error());
    p.levelId = (*level)->integer;
    auto completed = required(v, "completed", Type::kBool, "a boolean", 2);
    if (!completed) return Error(completed.error());
    p.completed = (*completed)->boolean;
    s = optional_string(v, "lastPracticedAt", p.lastPracticedAt, 3);
    if (s) s = optional_string(v, "recordingPath", p.recordingPath, 4);
    if (s) s = optional_string(v, "recordingMimeType", p.recordingMimeType, 5);
    if (s) s = optional_string(v, "compositePath", p.compositePath, 6);
    if (s) s = optional_string(v, "compositeMimeType", p.compositeMimeType, 7);
    if (s) s = optional_string(v, "compositePosterPath", p.compositePosterPath, 8);
    if (!s) return Error(s.error());
    return p;
  }

  std::string_view source_;
};

std::optional<std::string> owned(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

// Builds the records from what the reader hands over.
class RecordBuilder {
 public:
  void begin_patients(std::size_t count) { state_.patients.reserve(count); }
  void patient(const PatientView& p) {
    state_.patients.push_back({std::string(p.id), std::string(p.name), owned(p.age),
                               std::string(p.notes), std::string(p.createdAt),
                               std::string(p.updatedAt)});
  }
  void begin_progress(std::size_t count) { state_.progress.reserve(count); }
  void progress(const ProgressView& p) {
    state_.progress.push_back({std::string(p.patientId), p.levelId, p.completed,
                               owned(p.lastPracticedAt), owned(p.recordingPath),
                               owned(p.recordingMimeType), owned(p.compositePath),
                               owned(p.compositeMimeType), owned(p.compositePosterPath)});
  }
  void finish(std::optional<std::string_view> active, DesktopAppSettings settings) {
    state_.activePatientId = owned(active);
    state_.settings = settings;
  }
  DesktopAppState take() { return std::move(state_); }

 private:
  DesktopAppState state_;
};

// A little more than the text's size: the strings, and for every record its member names,
// punctuation and (pretty) indentation. A 50 MiB text grown by doubling would be copied and
// its memory mapped afresh several times.
std::size_t estimated_size(const DesktopAppState& state, bool pretty) {
  auto length = [](const std::optional<std::string>& text) { return text ? text->size() : 0; };
  std::size_t size = 256;
  for (const DesktopPatient& p : state.patients) {
    size += (pretty ? 160 : 90) + p.id.size() + p.name.size() + length(p.age) + p.notes.size() +
            p.createdAt.size() + p.updatedAt.size();
  }
  for (const DesktopPatientProgress& p : state.progress) {
    size += (pretty ? 300 : 220) + p.patientId.size() + length(p.lastPracticedAt) +
            length(p.recordingPath) + length(p.recordingMimeType) + length(p.compositePath) +
            length(p.compositeMimeType) + length(p.compositePosterPath);
  }
  return size;
}

// The records' members in the tables' order; `Patient` and `Progress` are the records or the
// reader's views of them, which have the same members.
template <typename Patient>
void write_patient(Writer& w, const Patient& p) {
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

template <typename Progress>
void write_progress(Writer& w, const Progress& p) {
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

// The arrays' brackets and the members after them, around the records.
class StateWriter {
 public:
  StateWriter(bool pretty, std::size_t size) : w_(pretty) {
    w_.reserve(size);
    w_.begin('{');
    w_.key("patients");
    w_.begin('[');
  }
  void begin_patients(std::size_t) {}
  template <typename Patient>
  void patient(const Patient& p) {
    write_patient(w_, p);
  }
  void begin_progress(std::size_t) {
    w_.end(']');
    w_.key("progress");
    w_.begin('[');
  }
  template <typename Progress>
  void progress(const Progress& p) {
    write_progress(w_, p);
  }
  template <typename Text>
  void finish(const std::optional<Text>& active, DesktopAppSettings settings) {
    w_.end(']');
    w_.key("activePatientId"), w_.optional_string(active);
    w_.key("settings");
    w_.begin('{');
    w_.key("shareAnonymousUsageData"), w_.boolean(settings.shareAnonymousUsageData);
    w_.end('}');
    w_.end('}');
  }
  std::string take() { return w_.take(); }

 private:
  Writer w_;
};

std::string write(const DesktopAppState& state, bool pretty) {
  StateWriter out(pretty, estimated_size(state, pretty));
  for (const DesktopPatient& p : state.patients) out.patient(p);
  out.begin_progress(state.progress.size());
  for (const DesktopPatientProgress& p : state.progress) out.progress(p);
  out.finish(state.activePatientId, state.settings);
  return out.take();
}

}  // namespace

Result<DesktopAppState> read_app_state(const JsonValue& value, std::string_view source) {
  RecordBuilder records;
  if (Status read = RecordReader(source).app_state(value, records); !read) {
    return Error(read.error());
  }
  return records.take();
}

Result<std::string> read_app_state_as_compact_json(const JsonValue& value,
                                                   std::string_view source) {
  // The answer is at most a little longer than the text it comes from (absent members written
  // as null); a state file is longer than its compact form.
  StateWriter out(false, source.size() + 4096);
  if (Status read = RecordReader(source).app_state(value, out); !read) return Error(read.error());
  return out.take();
}

// The text ends with the closing brace, with no line break after it.
std::string write_state_file_text(const DesktopAppState& state) { return write(state, true); }

std::string write_compact_json(const DesktopAppState& state) { return write(state, false); }

}  // namespace ombrevo::state
