#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_reader.h"
#include "platform/result.h"

namespace ombrevo::state {

// The workspace records, members in the order in which they are written.

struct DesktopPatient {
  std::string id;
  std::string name;
  std::optional<std::string> age;
  std::string notes;
  std::string createdAt;
  std::string updatedAt;
  bool operator==(const DesktopPatient&) const = default;
};

struct DesktopPatientProgress {
  std::string patientId;
  std::int64_t levelId = 0;
  bool completed = false;
  std::optional<std::string> lastPracticedAt;
  std::optional<std::string> recordingPath;
  std::optional<std::string> recordingMimeType;
  std::optional<std::string> compositePath;
  std::optional<std::string> compositeMimeType;
  std::optional<std::string> compositePosterPath;
  bool operator==(const DesktopPatientProgress&) const = default;
};

struct DesktopAppSettings {
  bool shareAnonymousUsageData = true;
  bool operator==(const DesktopAppSettings&) const = default;
};

struct DesktopAppState {
  std::vector<DesktopPatient> patients;
  std::vector<DesktopPatientProgress> progress;
  std::optional<std::string> activePatientId;
  DesktopAppSettings settings;
  bool operator==(const DesktopAppState&) const = default;
};

// Reads `value` as a DesktopAppState: exact member names, strict types, unknown members
// dropped, absent optional members as null and absent settings as the defaults. `source` is the
// text `value` was parsed from; errors name the line and column of the offending value in it.
Result<DesktopAppState> read_app_state(const json::JsonValue& value, std::string_view source);

// write_compact_json(read_app_state(value, source)), without building the records: the same
// text, or the same error.
Result<std::string> read_app_state_as_compact_json(const json::JsonValue& value,
                                                   std::string_view source);

// The state file's text: two-space indentation, "[]" for empty arrays, every member present,
// non-ASCII characters written as they are, no final line break.
std::string write_state_file_text(const DesktopAppState& state);

// The same record as compact JSON (no white space).
std::string write_compact_json(const DesktopAppState& state);

}  // namespace ombrevo::state
