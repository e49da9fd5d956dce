#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "record/goal_mastery.h"

// The clinical record: every scored trial of every client, in one SQLite file
// "clinical-record.sqlite3" in the application-data directory, private to the user (600 on Linux,
// its -wal and -shm files too), in WAL mode with synchronous=FULL, foreign_keys=ON and
// secure_delete=ON. The schema carries its version in user_version; opening runs the forward
// migrations. Trials are kept by client id only; the workspace state file is not consulted.
//
// The file is opened on the first call and the connection kept for the process (reopened when the
// application-data directory changes or the file has gone). All calls run on one thread.
namespace ombrevo::record {

inline constexpr const char* kClinicalRecordFileName = "clinical-record.sqlite3";
// The schema this build writes; a file with a higher version is refused, never changed: its
// version is read from the header through a read-only handle before any write is possible.
inline constexpr std::int64_t kSchemaVersion = 3;
inline constexpr std::int64_t kMaxNoteCharacters = 500;

// The argument record of record_trial: views that must outlive the call.
struct TrialRequest {
  std::string_view patientId;
  std::int64_t levelId = 0;
  std::string_view result;
  std::string_view promptLevel;
  std::optional<std::string_view> note;
  std::optional<std::string_view> takePath;
};

struct Trial {
  std::int64_t id = 0;
  std::string patientId;
  std::int64_t levelId = 0;
  std::string result;
  std::string promptLevel;
  std::optional<std::string> note;
  std::optional<std::string> takePath;
  std::string recordedAt;  // ISO 8601 UTC with milliseconds, the host's clock at recording

  bool operator==(const Trial&) const = default;
};

// Stores one trial stamped with the clock and returns it with its id. The request is checked
// before the file is opened: patientId must pass the client folder id rule, levelId lie in
// 1..100, result be one of "correct", "partly-correct", "incorrect", "no-response", promptLevel
// one of "independent", "gestural", "verbal", "model", "physical", and the note hold at most 500
// characters. Errors: "Could not record trial: " and the cause, or open_error's.
//
// `practised_at`, when given, is the trial's time instead of the clock (a missed practice, a
// paper data sheet): an instant in iso_utc_millis()'s form, not in the future, not before 2000.
Result<Trial> record_trial(const TrialRequest& request,
                           std::optional<std::string_view> practised_at = std::nullopt);

// The client's trials recorded at or after `from` and before `to` (each an ISO 8601 UTC instant
// in the form 2026-12-14T00:00:00.000Z, or unbounded when nullopt), oldest first (by recordedAt,
// then id). Errors: "Could not list trials: " and the cause.
Result<std::vector<Trial>> list_trials(std::string_view patient_id,
                                       std::optional<std::string_view> from,
                                       std::optional<std::string_view> to);

// How many trials, and how many of them "correct".
struct TrialTally {
  std::int64_t trials = 0;
  std::int64_t correct = 0;

  bool operator==(const TrialTally&) const = default;
};

// The figures of a progress report over consecutive periods (the clinician's local days), which
// `bounds` gives: period i runs from bounds[i] (included) to bounds[i + 1] (excluded).
struct TrialSummary {
  TrialTally all;
  std::vector<std::pair<std::size_t, TrialTally>> perPeriod;     // periods with trials, in order
  std::vector<std::pair<std::int64_t, TrialTally>> perScenario;  // by ascending level id
  std::vector<std::pair<std::string, TrialTally>> promptLevels;  // fixed order, the used ones
  // The prompt levels of each period of perPeriod, in the same order: fixed order, the used ones.
  std::vector<std::vector<std::pair<std::string, std::int64_t>>> perPeriodPromptLevels;
  std::vector<std::pair<std::size_t, Trial>> notes;  // trials with a note and their period, as
                                                     // list_trials orders them: the first
                                                     // kMaxSummaryNotes
  std::int64_t moreNotes = 0;                        // further trials with a note, not listed
};

// The most notes a summary lists; the rest are only counted (moreNotes).
inline constexpr std::size_t kMaxSummaryNotes = 500;

// The most bounds summarize_trials() takes: a hundred years of days.
inline constexpr std::size_t kMaxSummaryBounds = 36'525 + 1;

// The client's trials from bounds.front() to bounds.back(), tallied by period, scenario and
// prompt level, with the trials that carry a note: what a progress report shows, without the
// whole list. `bounds` holds 2 to kMaxSummaryBounds instants in list_trials()'s form, each later
// than the one before. Errors: "Could not summarize trials: " and the cause.
Result<TrialSummary> summarize_trials(std::string_view patient_id,
                                      const std::vector<std::string>& bounds);

// {"trials","correct","perDay":[{"day":<period>,"trials","correct","promptLevels":[{"promptLevel",
// "trials"}]}],"perScenario":[{"levelId","trials","correct"}],"promptLevels":[{"promptLevel",
// "trials","correct"}],"notes":[{"day":<period>,"trial":<trial_json>}],"moreNotes"};
// "moreNotes" only when some notes were left out.
std::string trial_summary_json(const TrialSummary& summary);

// Deletes one trial of the client. An id that names no trial of this client is an error:
// "Could not delete trial: " and the cause.
Status delete_trial(std::string_view patient_id, std::int64_t id);

// Deletes every trial and every goal of the client; none is no failure. Errors: "Could not delete
// patient trials: " and the cause.
//
// Both deletions overwrite the deleted rows in the file (secure_delete) and then fold the
// write-ahead log back into the file and empty it, so that no earlier copy of the rows stays
// behind in the log. While another program's reader holds the log, the fold is owed: it is
// tried again at every later call, at fold_owed_log() and when the connection closes, until the
// log is empty.
Status delete_patient_trials(std::string_view patient_id);

// Goals: per client and scenario, a criterion of mastery (goal_mastery.h). Each change of the
// criterion is a new phase of the goal with its own start; ending the goal keeps its phases.
struct GoalRequest {
  std::string_view patientId;
  std::int64_t levelId = 0;
  std::int64_t percent = 80;
  std::string_view promptLevel;
  std::int64_t days = 3;
  std::int64_t minTrials = 5;
};

struct GoalPhase {
  std::string startedAt;  // ISO 8601 UTC with milliseconds, the host's clock
  GoalCriterion criterion;
};

struct Goal {
  std::int64_t goalId = 0;
  std::int64_t levelId = 0;
  std::vector<GoalPhase> phases;  // oldest first
  std::optional<std::string> endedAt;
  GoalProgress progress;  // by the trials of the scenario, days in the computer's time zone
  std::vector<PracticeDay> practiceDays;  // of the scenario from the goal's start to its end
};

// Starts the client's goal for the scenario, or a new phase of the goal not yet ended, and
// answers the goal. percent 1..100, promptLevel one of the five, days 1..365, minTrials 1..1000.
// Errors: "Could not set goal: " and the cause.
Result<Goal> set_goal(const GoalRequest& request);

// Ends the client's goal for the scenario. Errors: "Could not end goal: " and the cause (also
// when there is no goal to end).
Status end_goal(std::string_view patient_id, std::int64_t level_id);

// Every goal of the client, ended ones included, by scenario and then start, with its progress.
// Errors: "Could not list goals: " and the cause.
Result<std::vector<Goal>> list_goals(std::string_view patient_id);

// {"goalId","levelId","phases":[{"startedAt","percent","promptLevel","days","minTrials"}],
// "endedAt","baseline":{"day","trials","correct"} or null,"status":"not-started" |
// "in-progress" | "mastered","daysMet","masteredOn","belowSince","practiceDays":[{"day",
// "trials","correctByLevel":[5 counts]}]}; goals_json() an array.
std::string goal_json(const Goal& goal);
std::string goals_json(const std::vector<Goal>& goals);

// The clinician's name and practice name, typed once and printed at the head of every report;
// empty texts until saved. Each holds at most kMaxDetailCharacters characters.
struct ReportDetails {
  std::string clinicianName;
  std::string practiceName;
};
inline constexpr std::size_t kMaxDetailCharacters = 200;
// Errors: "Could not load report details: " / "Could not save report details: " and the cause.
Result<ReportDetails> load_report_details();
Status save_report_details(std::string_view clinician_name, std::string_view practice_name);
// {"clinicianName","practiceName"}
std::string report_details_json(const ReportDetails& details);

// The local calendar day ("YYYY-MM-DD", the computer's time zone) of an instant in
// iso_utc_millis()'s form; the instant's UTC day when the system cannot say.
std::string local_day_of(std::string_view instant);

// Where the file lives: the application-data directory (created when missing) and the file name.
// Errors as resolve_state_file_path().
Result<std::filesystem::path> resolve_clinical_record_path();

// The trial as compact JSON: {id, patientId, levelId, result, promptLevel, note, takePath,
// recordedAt}, absent values as null. trials_json() writes an array of them.
std::string trial_json(const Trial& trial);
std::string trials_json(const std::vector<Trial>& trials);

// `time` as ISO 8601 UTC with milliseconds, rounded down: "2026-12-14T09:05:03.042Z".
std::string iso_utc_millis(std::chrono::system_clock::time_point time);

// Whether `text` is an instant in exactly the form iso_utc_millis() writes, with a real date.
bool is_iso_utc_instant(std::string_view text);

// Writes a consistent copy of the whole clinical record (every committed trial, none half
// written) to the new file `destination`, through the kept connection with VACUUM INTO: readers
// and the log are no obstacle. `destination` must not exist. Errors: "Could not copy clinical
// record: " and the cause, or the errors of opening the record.
Status copy_clinical_record(const std::filesystem::path& destination);

// The settings of the kept connection (opening it when needed), as SQLite reports them.
struct ConnectionSettings {
  std::string journalMode;
  std::int64_t synchronous = 0;  // 2 is FULL
  bool foreignKeys = false;
  bool secureDelete = false;
  std::int64_t userVersion = 0;
};
Result<ConnectionSettings> connection_settings();

// Tries once more to fold the log that a deletion owes (see delete_patient_trials()), without
// opening the file; nothing when no fold is owed. For the window to call when it is idle.
void fold_owed_log();

// Closes the kept connection (the next call opens the file again). For tests and benchmarks.
void close_clinical_record();

// For tests only: while set, trials are stamped with this time instead of the system clock.
void override_clock_for_tests(std::optional<std::chrono::system_clock::time_point> now);

}  // namespace ombrevo::record
