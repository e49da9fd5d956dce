#pragma once

#include <optional>
#include <string>
#include <vector>

#include "record/clinical_record.h"

// The clinical record's answers as the page reads them: compact JSON, absent values as null.
namespace ombrevo::bridge {

// {id, patientId, levelId, result, promptLevel, note, takePath, recordedAt}; trials_json() writes
// an array of them.
std::string trial_json(const record::Trial& trial);
std::string trials_json(const std::vector<record::Trial>& trials);

// {"trials","correct","perDay":[{"day":<period>,"trials","correct","promptLevels":[{"promptLevel",
// "trials"}]}],"perScenario":[{"levelId","trials","correct"}],"promptLevels":[{"promptLevel",
// "trials","correct"}],"notes":[{"day":<period>,"trial":<trial_json>}],"moreNotes"};
// "moreNotes" only when some notes were left out.
std::string trial_summary_json(const record::TrialSummary& summary);

// {"goalId","levelId","phases":[{"startedAt","percent","promptLevel","days","minTrials"}],
// "endedAt","baseline":{"day","trials","correct"} or null,"status":"not-started" |
// "in-progress" | "mastered","daysMet","masteredOn","belowSince","practiceDays":[{"day",
// "trials","correctByLevel":[5 counts]}]}; goals_json() an array.
std::string goal_json(const record::Goal& goal);
std::string goals_json(const std::vector<record::Goal>& goals);

// {"clinicianName","practiceName"}
std::string report_details_json(const record::ReportDetails& details);

// {"day","note"}; practice_notes_json() an array, practice_note_json() null for none.
std::string practice_note_json(const std::optional<record::PracticeNote>& note);
std::string practice_notes_json(const std::vector<record::PracticeNote>& notes);

// {"dateOfBirth","identifier"}, each null when not given.
std::string client_details_json(const record::ClientDetails& details);

}  // namespace ombrevo::bridge
