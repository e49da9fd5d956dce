#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "record/goal_mastery.h"
#include "record/trial_rules.h"

// The clinical record: every scored trial of every client, in one SQLite file (the window keeps it
// as "clinical-record.sqlite3" in the application-data directory), private to the user (600 on
// Linux, its -wal and -shm files too), in WAL mode with synchronous=FULL, foreign_keys=ON and
// secure_delete=ON. The schema carries its version in user_version; opening runs the forward
// migrations. Trials are kept by client id only; the workspace state file is not consulted.
//
// A ClinicalRecord object is the store: it is given where its file is, the clock that stamps
// trials and goals, and the rule a client id must pass. It keeps one connection, reopened when the
// file has gone, when the located path changed, or after a failed statement. All calls on one
// object run on one thread.
namespace ombrevo::record {

inline constexpr const char* kClinicalRecordFileName = "clinical-record.sqlite3";
// The schema this build writes; a file with a higher version is refused, never changed: its
// version is read from the header through a read-only handle before any write is possible.
inline constexpr std::int64_t kSchemaVersion = 4;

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

// The clinician's name and practice name, typed once and printed at the head of every report;
// empty texts until saved. Each holds at most kMaxDetailCharacters characters.
struct ReportDetails {
  std::string clinicianName;
  std::string practiceName;
};
inline constexpr std::size_t kMaxDetailCharacters = 200;

// The argument record of update_trial: a trial's scoring changed after the fact.
struct TrialChange {
  std::string_view patientId;
  std::int64_t id = 0;
  std::string_view result;
  std::string_view promptLevel;
  std::optional<std::string_view> note;
};

// One practice day's note of a client; `day` is the local calendar day "YYYY-MM-DD".
struct PracticeNote {
  std::string day;
  std::string note;

  bool operator==(const PracticeNote&) const = default;
};

// What a report prints of the client beyond the name; both absent until given.
struct ClientDetails {
  std::optional<std::string> dateOfBirth;  // "YYYY-MM-DD"
  std::optional<std::string> identifier;   // the clinic's own number for the client

  bool operator==(const ClientDetails&) const = default;
};
inline constexpr std::size_t kMaxClientIdentifierCharacters = 64;

// The settings of the open connection, as SQLite reports them.
struct ConnectionSettings {
  std::string journalMode;
  std::int64_t synchronous = 0;  // 2 is FULL
  bool foreignKeys = false;
  bool secureDelete = false;
  std::int64_t userVersion = 0;
};

// What a record is given besides its file.
struct RecordOptions {
  // The time trials and goals are stamped with; the system clock when empty.
  std::function<std::chrono::system_clock::time_point()> clock;
  // Why a text cannot be a client id ("" when it can); every id is taken when empty. Each call
  // that names a client fails with "unknown client: " and this text before the file is opened.
  std::function<std::string(std::string_view)> client_id_fault;
};

// Where a record's file is, asked at each call: an error text when it cannot say (the call then
// fails with it).
using RecordLocator = std::function<Result<std::filesystem::path>()>;

class ClinicalRecord {
 public:
  // The record in the file `path`, opened now (created and set up when missing, migrated when
  // older). Errors: "Could not open clinical record: " and the cause.
  static Result<ClinicalRecord> open(std::filesystem::path path, RecordOptions options);

  // A record that opens nothing yet: each call first checks its arguments, then asks `locate`
  // where the file is and opens it on first use, again when the answer changes or the file has
  // gone, and after a failed statement. For the window, whose data folder may move under it.
  static ClinicalRecord located(RecordLocator locate, RecordOptions options);

  // A record moved from may only be assigned to or destroyed.
  ClinicalRecord(ClinicalRecord&&) noexcept;
  ClinicalRecord& operator=(ClinicalRecord&&) noexcept;
  ~ClinicalRecord();  // closes the connection, folding an owed log when it can

  // Where the file is now: the path given to open(), or the locator's answer.
  Result<std::filesystem::path> file_path() const;

  // Stores one trial stamped with the clock and returns it with its id. The request is checked
  // before the file is opened: patientId must pass the client id rule, levelId lie in 1..100,
  // result be one of "correct", "partly-correct", "incorrect", "no-response", promptLevel one of
  // "independent", "gestural", "verbal", "model", "physical", and the note hold at most 500
  // characters. The note is kept as kept_note() gives it: a blank one is no note. Errors: "Could
  // not record trial: " and the cause, or the errors of opening.
  //
  // `practised_at`, when given, is the trial's time instead of the clock (a missed practice, a
  // paper data sheet): an instant in iso_utc_millis()'s form, not in the future, not before 2000.
  Result<Trial> record_trial(const TrialRequest& request,
                             std::optional<std::string_view> practised_at = std::nullopt);

  // The client's trials recorded at or after `from` and before `to` (each an ISO 8601 UTC instant
  // in the form 2026-12-14T00:00:00.000Z, or unbounded when nullopt), oldest first (by
  // recordedAt, then id). Errors: "Could not list trials: " and the cause.
  Result<std::vector<Trial>> list_trials(std::string_view patient_id,
                                         std::optional<std::string_view> from,
                                         std::optional<std::string_view> to);

  // The client's trials from bounds.front() to bounds.back(), tallied by period, scenario and
  // prompt level, with the trials that carry a note: what a progress report shows, without the
  // whole list. `bounds` holds 2 to kMaxSummaryBounds instants in list_trials()'s form, each
  // later than the one before. Errors: "Could not summarize trials: " and the cause.
  Result<TrialSummary> summarize_trials(std::string_view patient_id,
                                        const std::vector<std::string>& bounds);

  // Deletes one trial of the client. An id that names no trial of this client is an error:
  // "Could not delete trial: " and the cause.
  Status delete_trial(std::string_view patient_id, std::int64_t id);

  // Changes the result, prompt level and note of one of the client's trials, checked as
  // record_trial() checks them, and answers the trial as stored. An id that names no trial of this
  // client is an error: "Could not update trial: " and the cause. Like a deletion, the change
  // folds the log so that the earlier note does not stay behind in it.
  Result<Trial> update_trial(const TrialChange& change);

  // The client's practice notes, oldest day first. Errors: "Could not list practice notes: " and
  // the cause.
  Result<std::vector<PracticeNote>> list_practice_notes(std::string_view patient_id);

  // Keeps `note` as the client's note of `day` (a real calendar day "YYYY-MM-DD", not after
  // today in the computer's time zone), replacing the day's earlier note, and answers it as kept
  // (kept_note(), at most kMaxNoteCharacters). A blank note removes the day's note and answers
  // nullopt. Errors: "Could not save practice note: " and the cause.
  Result<std::optional<PracticeNote>> save_practice_note(std::string_view patient_id,
                                                         std::string_view day,
                                                         std::string_view note);

  // The client's date of birth and identifier; both absent when never given. Errors: "Could not
  // load client details: " and the cause.
  Result<ClientDetails> load_client_details(std::string_view patient_id);

  // Keeps both and answers them as kept: each trimmed, a blank one absent; the date of birth a
  // real calendar day "YYYY-MM-DD" from 1900-01-01 to today, the identifier at most
  // kMaxClientIdentifierCharacters characters. Errors: "Could not save client details: " and
  // the cause.
  Result<ClientDetails> save_client_details(std::string_view patient_id,
                                            std::optional<std::string_view> date_of_birth,
                                            std::optional<std::string_view> identifier);

  // Deletes every trial, goal, practice note and the details of the client; none is no failure.
  // Errors: "Could not delete patient trials: " and the cause.
  //
  // Both deletions overwrite the deleted rows in the file (secure_delete) and then fold the
  // write-ahead log back into the file and empty it, so that no earlier copy of the rows stays
  // behind in the log. While another program's reader holds the log, the fold is owed: it is
  // tried again at every later call, at fold_owed_log() and when the connection closes, until
  // the log is empty.
  Status delete_patient_trials(std::string_view patient_id);

  // Starts the client's goal for the scenario, or a new phase of the goal not yet ended, and
  // answers the goal. percent 1..100, promptLevel one of the five, days 1..365, minTrials
  // 1..1000. Errors: "Could not set goal: " and the cause.
  Result<Goal> set_goal(const GoalRequest& request);

  // Ends the client's goal for the scenario. Errors: "Could not end goal: " and the cause (also
  // when there is no goal to end).
  Status end_goal(std::string_view patient_id, std::int64_t level_id);

  // Every goal of the client, ended ones included, by scenario and then start, with its
  // progress. Errors: "Could not list goals: " and the cause.
  Result<std::vector<Goal>> list_goals(std::string_view patient_id);

  // Errors: "Could not load report details: " / "Could not save report details: " and the cause.
  Result<ReportDetails> load_report_details();
  Status save_report_details(std::string_view clinician_name, std::string_view practice_name);

  // Writes a consistent copy of the whole record (every committed trial, none half written) to
  // the new file `destination`, through the record's connection with VACUUM INTO: readers and
  // the log are no obstacle. `destination` must not exist. Errors: "Could not copy clinical
  // record: " and the cause, or the errors of opening.
  Status copy_to(const std::filesystem::path& destination);

  // The connection's settings (opening the file when needed).
  Result<ConnectionSettings> connection_settings();

  // Tries once more to fold the log that a deletion owes (see delete_patient_trials()), without
  // opening the file; nothing when no fold is owed. For the window to call when it is idle.
  void fold_owed_log();

  // Closes the connection; the next call opens the file again (a restore replaced it, a test
  // looks at the file as another program would).
  void close();

 private:
  struct Impl;
  explicit ClinicalRecord(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Writes a consistent copy of the record in the file `source` to the new file `destination`, as
// ClinicalRecord::copy_to() does, but through a connection of its own that is closed again before
// it returns: for a thread other than the one that uses the record's object (a backup beside the
// window). Nothing is created when `source` does not exist. Errors: SQLite's text for the cause.
Status copy_record_file(const std::filesystem::path& source,
                        const std::filesystem::path& destination);

// The local calendar day ("YYYY-MM-DD", the computer's time zone) of an instant in
// iso_utc_millis()'s form; the instant's UTC day when the system cannot say.
std::string local_day_of(std::string_view instant);

// `time` as ISO 8601 UTC with milliseconds, rounded down: "2026-12-14T09:05:03.042Z".
std::string iso_utc_millis(std::chrono::system_clock::time_point time);

// Whether `text` is an instant in exactly the form iso_utc_millis() writes, with a real date.
bool is_iso_utc_instant(std::string_view text);

}  // namespace ombrevo::record
