#include "bridge/record_json.h"

#include "json/json_writer.h"

namespace ombrevo::bridge {

using json::append_json_string;

std::string trial_json(const record::Trial& trial) {
  std::string out = "{\"id\":" + std::to_string(trial.id) + ",\"patientId\":";
  append_json_string(out, trial.patientId);
  out += ",\"levelId\":" + std::to_string(trial.levelId) + ",\"result\":";
  append_json_string(out, trial.result);
  out += ",\"promptLevel\":";
  append_json_string(out, trial.promptLevel);
  out += ",\"note\":";
  if (trial.note) {
    append_json_string(out, *trial.note);
  } else {
    out += "null";
  }
  out += ",\"takePath\":";
  if (trial.takePath) {
    append_json_string(out, *trial.takePath);
  } else {
    out += "null";
  }
  out += ",\"recordedAt\":";
  append_json_string(out, trial.recordedAt);
  out += '}';
  return out;
}

std::string trials_json(const std::vector<record::Trial>& trials) {
  std::string out = "[";
  for (const record::Trial& trial : trials) {
    if (out.size() > 1) out += ',';
    out += trial_json(trial);
  }
  out += ']';
  return out;
}

namespace {

void append_tally(std::string& out, const record::TrialTally& tally) {
  out += "\"trials\":" + std::to_string(tally.trials) +
         ",\"correct\":" + std::to_string(tally.correct);
}

// `"<name>":[{"<key>":<number>,"trials":…,"correct":…},…]`
template <typename Key>
void append_tallies(std::string& out, std::string_view name, std::string_view key,
                    const std::vector<std::pair<Key, record::TrialTally>>& tallies) {
  out += '"';
  out += name;
  out += "\":[";
  for (const auto& [value, tally] : tallies) {
    if (out.back() != '[') out += ',';
    out += "{\"";
    out += key;
    out += "\":" + std::to_string(value) + ',';
    append_tally(out, tally);
    out += '}';
  }
  out += ']';
}

}  // namespace

std::string trial_summary_json(const record::TrialSummary& summary) {
  std::string out = "{";
  append_tally(out, summary.all);
  out += ',';
  out += "\"perDay\":[";
  for (std::size_t i = 0; i < summary.perPeriod.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"day\":" + std::to_string(summary.perPeriod[i].first) + ',';
    append_tally(out, summary.perPeriod[i].second);
    out += ",\"promptLevels\":[";
    if (i < summary.perPeriodPromptLevels.size()) {
      for (const auto& [level, trials] : summary.perPeriodPromptLevels[i]) {
        if (out.back() != '[') out += ',';
        out += "{\"promptLevel\":";
        append_json_string(out, level);
        out += ",\"trials\":" + std::to_string(trials) + '}';
      }
    }
    out += "]}";
  }
  out += "],";
  append_tallies(out, "perScenario", "levelId", summary.perScenario);
  out += ",\"promptLevels\":[";
  for (const auto& [level, tally] : summary.promptLevels) {
    if (out.back() != '[') out += ',';
    out += "{\"promptLevel\":";
    append_json_string(out, level);
    out += ',';
    append_tally(out, tally);
    out += '}';
  }
  out += "],\"notes\":[";
  for (const auto& [period, trial] : summary.notes) {
    if (out.back() != '[') out += ',';
    out += "{\"day\":" + std::to_string(period) + ",\"trial\":" + trial_json(trial) + '}';
  }
  out += ']';
  // Only when some notes were left out, so that a summary of a usual record reads as before.
  if (summary.moreNotes > 0) out += ",\"moreNotes\":" + std::to_string(summary.moreNotes);
  out += '}';
  return out;
}

namespace {

void append_optional(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_json_string(out, *text);
  } else {
    out += "null";
  }
}

}  // namespace

std::string goal_json(const record::Goal& goal) {
  std::string out = "{\"goalId\":" + std::to_string(goal.goalId) +
                    ",\"levelId\":" + std::to_string(goal.levelId) + ",\"phases\":[";
  for (const record::GoalPhase& phase : goal.phases) {
    if (out.back() != '[') out += ',';
    out += "{\"startedAt\":";
    append_json_string(out, phase.startedAt);
    out += ",\"percent\":" + std::to_string(phase.criterion.percent) + ",\"promptLevel\":";
    append_json_string(out, phase.criterion.promptLevel);
    out += ",\"days\":" + std::to_string(phase.criterion.days) +
           ",\"minTrials\":" + std::to_string(phase.criterion.minTrials) + '}';
  }
  out += "],\"endedAt\":";
  append_optional(out, goal.endedAt);
  out += ",\"baseline\":";
  if (const auto& baseline = goal.progress.baseline) {
    out += "{\"day\":";
    append_json_string(out, baseline->day);
    out += ",\"trials\":" + std::to_string(baseline->trials) +
           ",\"correct\":" + std::to_string(baseline->correct) + '}';
  } else {
    out += "null";
  }
  out += ",\"status\":";
  append_json_string(out, goal.progress.state);
  out += ",\"daysMet\":" + std::to_string(goal.progress.daysMet) + ",\"masteredOn\":";
  append_optional(out, goal.progress.masteredOn);
  out += ",\"belowSince\":";
  append_optional(out, goal.progress.belowSince);
  out += ",\"practiceDays\":[";
  for (const record::PracticeDay& day : goal.practiceDays) {
    if (out.back() != '[') out += ',';
    out += "{\"day\":";
    append_json_string(out, day.day);
    out += ",\"trials\":" + std::to_string(day.trials) + ",\"correctByLevel\":[";
    for (std::size_t i = 0; i < day.correctByLevel.size(); ++i) {
      if (i > 0) out += ',';
      out += std::to_string(day.correctByLevel[i]);
    }
    out += "]}";
  }
  out += "]}";
  return out;
}

std::string goals_json(const std::vector<record::Goal>& goals) {
  std::string out = "[";
  for (const record::Goal& goal : goals) {
    if (out.size() > 1) out += ',';
    out += goal_json(goal);
  }
  out += ']';
  return out;
}

std::string report_details_json(const record::ReportDetails& details) {
  std::string out = "{\"clinicianName\":";
  append_json_string(out, details.clinicianName);
  out += ",\"practiceName\":";
  append_json_string(out, details.practiceName);
  out += '}';
  return out;
}

std::string practice_note_json(const std::optional<record::PracticeNote>& note) {
  if (!note) return "null";
  std::string out = "{\"day\":";
  append_json_string(out, note->day);
  out += ",\"note\":";
  append_json_string(out, note->note);
  out += '}';
  return out;
}

std::string practice_notes_json(const std::vector<record::PracticeNote>& notes) {
  std::string out = "[";
  for (const record::PracticeNote& note : notes) {
    if (out.size() > 1) out += ',';
    out += practice_note_json(note);
  }
  out += ']';
  return out;
}

std::string client_details_json(const record::ClientDetails& details) {
  std::string out = "{\"dateOfBirth\":";
  append_optional(out, details.dateOfBirth);
  out += ",\"identifier\":";
  append_optional(out, details.identifier);
  out += '}';
  return out;
}

}  // namespace ombrevo::bridge
