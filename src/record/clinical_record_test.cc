#include "record/clinical_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bridge/command_bridge.h"
#include "bridge/record_json.h"
#include "record/sqlite_api.h"
#include "testing/scratch_dir.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace ombrevo::record {
namespace {

namespace fs = std::filesystem;
using bridge::CommandReply;
using std::chrono::milliseconds;
using std::chrono::sys_days;

constexpr const char* kClient = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kOtherClient = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

std::chrono::system_clock::time_point at(int day, int hour, int millis = 0) {
  using namespace std::chrono;
  return sys_days{2026y / December / day} + hours(hour) + milliseconds(millis);
}

// The file as another program sees it, for fixtures and checks beside the store's own connection.
class RawDb {
 public:
  explicit RawDb(const fs::path& path) {
    api_ = *sqlite_api();
    EXPECT_EQ(api_->open_v2(platform::path_to_utf8(path).c_str(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
  }
  ~RawDb() { api_->close_v2(db_); }
  // The first column of the first row of the last statement, as text ("" when none).
  std::string query(const std::string& sql) {
    std::string answer;
    const char* rest = sql.c_str();
    while (*rest != '\0') {
      sqlite3_stmt* stmt = nullptr;
      EXPECT_EQ(api_->prepare_v2(db_, rest, -1, &stmt, &rest), SQLITE_OK) << api_->errmsg(db_);
      if (stmt == nullptr) break;
      answer.clear();
      int code = api_->step(stmt);
      if (code == SQLITE_ROW && api_->column_text(stmt, 0) != nullptr) {
        answer = reinterpret_cast<const char*>(api_->column_text(stmt, 0));
      }
      while (code == SQLITE_ROW) code = api_->step(stmt);
      EXPECT_EQ(code, SQLITE_DONE) << sql << ": " << api_->errmsg(db_);
      api_->finalize(stmt);
    }
    return answer;
  }

 private:
  const SqliteApi* api_ = nullptr;
  sqlite3* db_ = nullptr;
};

class ClinicalRecordTest : public testing::ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    set_now(at(14, 9));
  }
  void TearDown() override {
    store().close();
    ScratchDirTest::TearDown();
  }
  fs::path record_file() const { return app_dir() / kClinicalRecordFileName; }

  // The time trials and goals are stamped with; the system clock's while nullopt.
  void set_now(std::optional<std::chrono::system_clock::time_point> now) { now_ = now; }
  // The record the bridge's commands use.
  ClinicalRecord& store() { return bridge_.clinical_record(); }

  CommandReply call(std::string_view command, std::string_view args) {
    return bridge_.answer(command, args);
  }
  // Records a trial through the bridge and returns the id its answer gives.
  std::int64_t record(std::string_view patient_id, std::int64_t level_id,
                      std::string_view result = "correct") {
    CommandReply reply =
        call("record_trial", R"({"patientId":")" + std::string(patient_id) + R"(","levelId":)" +
                                 std::to_string(level_id) + R"(,"result":")" + std::string(result) +
                                 R"(","promptLevel":"verbal"})");
    EXPECT_TRUE(reply.ok) << reply.payload;
    return reply.ok ? std::stoll(reply.payload.substr(std::string_view(R"({"id":)").size())) : -1;
  }
  std::vector<std::int64_t> ids(std::string_view patient_id,
                                std::optional<std::string_view> from = std::nullopt,
                                std::optional<std::string_view> to = std::nullopt) {
    std::vector<std::int64_t> found;
    auto trials = store().list_trials(patient_id, from, to);
    EXPECT_TRUE(trials) << trials.error();
    if (trials) {
      for (const Trial& trial : *trials) found.push_back(trial.id);
    }
    return found;
  }

 private:
  std::optional<std::chrono::system_clock::time_point> now_;
  bridge::CommandBridge bridge_{[this] {
    platform::Env stamped = env();
    stamped.clock = [this] { return now_.value_or(std::chrono::system_clock::now()); };
    return stamped;
  }()};
};

TEST_F(ClinicalRecordTest, BadArgumentsFailBeforeTheFileIsOpened) {
  struct Case {
    const char* command;
    std::string args;
    std::string error;
  };
  const std::string good = R"("levelId":3,"result":"correct","promptLevel":"verbal")";
  const std::string client = std::string(R"("patientId":")") + kClient + "\"";
  const std::string rec = "Invalid args `";
  const Case cases[] = {
      {"record_trial", "{" + good + "}",
       "Invalid args `patientId` for command `record_trial`: missing"},
      {"record_trial", R"({"patientId":7,)" + good + "}",
       "Invalid args `patientId` for command `record_trial`: expected a string"},
      {"record_trial", R"({"patientId":null,)" + good + "}",
       "Invalid args `patientId` for command `record_trial`: expected a string"},
      {"record_trial",
       "{" + client + R"(,"levelId":"3","result":"correct","promptLevel":"verbal"})",
       "Invalid args `levelId` for command `record_trial`: expected a whole number within the "
       "signed 64-bit range"},
      {"record_trial",
       "{" + client + R"(,"levelId":2.5,"result":"correct","promptLevel":"verbal"})",
       "Invalid args `levelId` for command `record_trial`: expected a whole number within the "
       "signed 64-bit range"},
      {"record_trial", "{" + client + R"(,"levelId":3,"promptLevel":"verbal"})",
       "Invalid args `result` for command `record_trial`: missing"},
      {"record_trial", "{" + client + R"(,"levelId":3,"result":1,"promptLevel":"verbal"})",
       "Invalid args `result` for command `record_trial`: expected a string"},
      {"record_trial", "{" + client + R"(,"levelId":3,"result":"correct"})",
       "Invalid args `promptLevel` for command `record_trial`: missing"},
      {"record_trial", "{" + client + "," + good + R"(,"note":5})",
       "Invalid args `note` for command `record_trial`: expected a string or null"},
      {"record_trial", "{" + client + "," + good + R"(,"takePath":false})",
       "Invalid args `takePath` for command `record_trial`: expected a string or null"},
      {"record_trial", "{" + client + "," + client + "," + good + "}",
       "Invalid args for command `record_trial`: repeated member `patientId` at line 1, column "
       "53"},
      {"record_trial", "[]", "Invalid args for command `record_trial`: expected a JSON object"},
      // Values the store refuses.
      {"record_trial", "{" + client + R"(,"levelId":0,"result":"correct","promptLevel":"verbal"})",
       "Could not record trial: the level id 0 is not between 1 and 100"},
      {"record_trial",
       "{" + client + R"(,"levelId":101,"result":"correct","promptLevel":"verbal"})",
       "Could not record trial: the level id 101 is not between 1 and 100"},
      {"record_trial", "{" + client + R"(,"levelId":3,"result":"Correct","promptLevel":"verbal"})",
       "Could not record trial: unknown result \"Correct\""},
      {"record_trial", "{" + client + R"(,"levelId":3,"result":"correct","promptLevel":"none"})",
       "Could not record trial: unknown prompt level \"none\""},
      {"record_trial", "{" + client + "," + good + R"(,"note":")" + std::string(501, 'n') + "\"}",
       "Could not record trial: the note is longer than 500 characters"},
      {"record_trial",
       "{" + client + "," + good + R"(,"takePath":"/)" + std::string(10'000'000, 't') + "\"}",
#ifdef _WIN32
       "Could not record trial: the take path cannot be a file's: the path is 10000001 UTF-16 "
       "units long, longer than the system allows (32767)"},
#else
       "Could not record trial: the take path cannot be a file's: the path is 10000001 bytes "
       "long, longer than the system allows (4095)"},
#endif
      {"record_trial", R"({"patientId":")" + std::string(100'000, 'p') + "\"," + good + "}",
       "Could not record trial: unknown client: the client id is 100000 bytes long, longer than "
       "a folder name may be (255)"},
      // An unknown client: an id that cannot be a client's.
      {"record_trial", R"({"patientId":"../x",)" + good + "}",
       "Could not record trial: unknown client: the client id is not one plain folder name"},
      {"record_trial", R"({"patientId":"",)" + good + "}",
       "Could not record trial: unknown client: the client id is empty"},
      {"list_trials", "{}", "Invalid args `patientId` for command `list_trials`: missing"},
      {"list_trials", R"({"patientId":"CON"})",
       "Could not list trials: unknown client: the client id is a device name that Windows "
       "reserves (CON, PRN, AUX, NUL, COM1, LPT1 and the like)"},
      {"list_trials", "{" + client + R"(,"from":20261214})",
       "Invalid args `from` for command `list_trials`: expected a string or null"},
      {"list_trials", "{" + client + R"(,"to":"2026-12-14"})",
       "Could not list trials: `to` \"2026-12-14\" is not a UTC time in the form "
       "2026-12-14T00:00:00.000Z"},
      {"list_trials", "{" + client + R"(,"from":"2026-02-29T00:00:00.000Z"})",
       "Could not list trials: `from` \"2026-02-29T00:00:00.000Z\" is not a UTC time in the form "
       "2026-12-14T00:00:00.000Z"},
      {"list_trials", "{" + client + R"(,"from":"2026-12-14T00:00:00.000+01:00"})",
       "Could not list trials: `from` \"2026-12-14T00:00:00.000+01:00\" is not a UTC time in the "
       "form 2026-12-14T00:00:00.000Z"},
      {"list_trials", "{" + client + R"(,"to":null,"to":null})",
       "Invalid args for command `list_trials`: repeated member `to` at line 1, column 63"},
      {"summarize_trials", "{" + client + "}",
       "Invalid args `bounds` for command `summarize_trials`: missing"},
      {"summarize_trials", "{" + client + R"(,"bounds":["2026-12-14T00:00:00.000Z",1]})",
       "Invalid args `bounds` for command `summarize_trials`: expected an array of strings, "
       "found a non-string element at line 1, column 90"},
      {"summarize_trials", R"({"patientId":"..","bounds":[]})",
       "Could not summarize trials: unknown client: the client id names a relative folder"},
      {"summarize_trials", "{" + client + R"(,"bounds":["2026-12-14T00:00:00.000Z"]})",
       "Could not summarize trials: `bounds` holds 1 instants, not 2 to 36526"},
      {"summarize_trials", "{" + client + R"(,"bounds":["2026-12-14T00:00:00.000Z","2026-12-15"]})",
       "Could not summarize trials: `bounds` item 1 \"2026-12-15\" is not a UTC time in the form "
       "2026-12-14T00:00:00.000Z"},
      {"summarize_trials",
       "{" + client + R"(,"bounds":["2026-12-14T00:00:00.000Z","2026-12-14T00:00:00.000Z"]})",
       "Could not summarize trials: `bounds` item 1 is not later than the one before"},
      {"summarize_trials", "{" + client + R"(,"bounds":[],"bounds":[]})",
       "Invalid args for command `summarize_trials`: repeated member `bounds` at line 1, column "
       "65"},
      {"delete_trial", "{" + client + R"(,"id":"1"})",
       "Invalid args `id` for command `delete_trial`: expected a whole number within the signed "
       "64-bit range"},
      {"delete_trial", "{" + client + "}", "Invalid args `id` for command `delete_trial`: missing"},
      {"delete_trial", R"({"patientId":"a\\b","id":1})",
       "Could not delete trial: unknown client: the client id is not one plain folder name"},
      {"delete_patient_trials", R"({"patientId":null})",
       "Invalid args `patientId` for command `delete_patient_trials`: expected a string"},
      {"delete_patient_trials", R"({"patientId":".."})",
       "Could not delete patient trials: unknown client: the client id names a relative folder"},
  };
  for (const Case& c : cases) {
    CommandReply reply = call(c.command, c.args);
    EXPECT_FALSE(reply.ok) << c.command << " " << c.args;
    EXPECT_EQ(reply.payload, c.error) << c.command << " " << c.args;
  }
  EXPECT_FALSE(fs::exists(record_file()));
}

TEST_F(ClinicalRecordTest, RecordsAndAnswersTheStoredTrial) {
  // Every member given, non-ASCII kept, unknown members ignored, a note of 500 characters that
  // take two bytes each.
  std::string note;
  for (int i = 0; i < 500; ++i) note += "\xC3\xA9";
  CommandReply first =
      call("record_trial", std::string(R"({"patientId":")") + kClient +
                               R"(","levelId":100,"result":"partly-correct","promptLevel":)"
                               R"("physical","note":")" +
                               note + R"(","takePath":"/m/Ünal \"1\".webm","extra":[1]})");
  ASSERT_TRUE(first.ok) << first.payload;
  EXPECT_EQ(first.payload, std::string(R"({"id":1,"patientId":")") + kClient +
                               R"(","levelId":100,"result":"partly-correct","promptLevel":)"
                               R"("physical","note":")" +
                               note +
                               R"(","takePath":"/m/Ünal \"1\".webm",)"
                               R"("recordedAt":"2026-12-14T09:00:00.000Z"})");

  // Absent and null optional members both come back as null.
  set_now(at(14, 9, 7));
  for (const char* optional : {"", R"(,"note":null,"takePath":null)"}) {
    CommandReply reply = call("record_trial", std::string(R"({"patientId":")") + kClient +
                                                  R"(","levelId":1,"result":"no-response",)"
                                                  R"("promptLevel":"independent")" +
                                                  optional + "}");
    ASSERT_TRUE(reply.ok) << reply.payload;
    EXPECT_NE(reply.payload.find(R"("note":null,"takePath":null,)"
                                 R"("recordedAt":"2026-12-14T09:00:00.007Z"})"),
              std::string::npos)
        << reply.payload;
  }
  // The list gives back exactly what each answer said.
  CommandReply listed = call("list_trials", std::string(R"({"patientId":")") + kClient + "\"}");
  ASSERT_TRUE(listed.ok) << listed.payload;
  EXPECT_EQ(listed.payload.substr(0, first.payload.size() + 1), "[" + first.payload);
  EXPECT_EQ(ids(kClient), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(ClinicalRecordTest, ListsOneClientsTrialsOldestFirstWithinTheRange) {
  // Recorded out of time order (the clock was set back): the list follows the time, then the id.
  set_now(at(14, 10));
  const std::int64_t late = record(kClient, 1);
  set_now(at(14, 0) - milliseconds(1));
  const std::int64_t early = record(kClient, 2);
  set_now(at(14, 0));
  const std::int64_t midnight = record(kClient, 3);
  const std::int64_t midnight_too = record(kClient, 4);
  const std::int64_t other = record(kOtherClient, 1);
  ASSERT_LT(late, early);

  struct Case {
    std::optional<std::string_view> from, to;
    std::vector<std::int64_t> expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, {early, midnight, midnight_too, late}},
      // `from` inclusive, `to` exclusive, to the millisecond.
      {"2026-12-14T00:00:00.000Z", std::nullopt, {midnight, midnight_too, late}},
      {std::nullopt, "2026-12-14T00:00:00.000Z", {early}},
      {"2026-12-13T23:59:59.999Z", "2026-12-14T00:00:00.001Z", {early, midnight, midnight_too}},
      {"2026-12-14T00:00:00.001Z", "2026-12-14T10:00:00.000Z", {}},
      // A range with no trials, and one that ends before it starts.
      {"2025-01-01T00:00:00.000Z", "2025-12-31T00:00:00.000Z", {}},
      {"2026-12-15T00:00:00.000Z", "2026-12-13T00:00:00.000Z", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(kClient, c.from, c.to), c.expected)
        << c.from.value_or("null") << " " << c.to.value_or("null");
  }
  EXPECT_EQ(ids(kOtherClient), std::vector<std::int64_t>{other});
  // A valid id without trials is an empty list, not an error.
  CommandReply none = call("list_trials", R"({"patientId":"never-seen","from":null})");
  EXPECT_TRUE(none.ok);
  EXPECT_EQ(none.payload, "[]");
}

TEST_F(ClinicalRecordTest, SummarizesTrialsByDayScenarioAndPromptLevel) {
  // Day 0 is the 13th, day 1 the 14th, day 2 the 15th; the 16th and the 12th are outside.
  set_now(at(12, 23, 3'599'999));
  record(kClient, 3);
  set_now(at(13, 0));
  record(kClient, 3, "correct");
  record(kClient, 8, "partly-correct");
  set_now(at(14, 23, 3'599'999));
  record(kClient, 3, "incorrect");
  ASSERT_TRUE(
      store().record_trial({kClient, 8, "correct", "model", "Waited, then asked", std::nullopt}));
  ASSERT_TRUE(store().record_trial({kClient, 8, "no-response", "physical", "", std::nullopt}));
  set_now(at(16, 0));
  record(kClient, 3);
  record(kOtherClient, 3);

  CommandReply reply =
      call("summarize_trials", std::string(R"({"patientId":")") + kClient +
                                   R"(","bounds":["2026-12-13T00:00:00.000Z",)"
                                   R"("2026-12-14T00:00:00.000Z","2026-12-15T00:00:00.000Z",)"
                                   R"("2026-12-16T00:00:00.000Z"]})");
  ASSERT_TRUE(reply.ok) << reply.payload;
  // The empty note is no note; a day without trials is left out.
  EXPECT_EQ(reply.payload,
            R"({"trials":5,"correct":2,"perDay":[{"day":0,"trials":2,"correct":1,)"
            R"("promptLevels":[{"promptLevel":"verbal","trials":2}]},)"
            R"({"day":1,"trials":3,"correct":1,"promptLevels":[{"promptLevel":"verbal",)"
            R"("trials":1},{"promptLevel":"model","trials":1},{"promptLevel":"physical",)"
            R"("trials":1}]}],"perScenario":[{"levelId":3,"trials":2,)"
            R"("correct":1},{"levelId":8,"trials":3,"correct":1}],"promptLevels":[)"
            R"({"promptLevel":"verbal","trials":3,"correct":1},{"promptLevel":"model",)"
            R"("trials":1,"correct":1},{"promptLevel":"physical","trials":1,"correct":0}],)"
            R"("notes":[{"day":1,"trial":{"id":5,)"
            R"("patientId":")" +
                std::string(kClient) +
                R"(","levelId":8,"result":"correct","promptLevel":"model",)"
                R"("note":"Waited, then asked","takePath":null,)"
                R"("recordedAt":"2026-12-14T23:59:59.999Z"}}]})");

  // A range without trials.
  auto empty =
      store().summarize_trials(kClient, {"2025-01-01T00:00:00.000Z", "2025-01-02T00:00:00.000Z"});
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(bridge::trial_summary_json(*empty),
            R"({"trials":0,"correct":0,"perDay":[],"perScenario":[],"promptLevels":[],)"
            R"("notes":[]})");
}

// A long record's notes: the summary lists the first ones and counts the rest, while every trial
// still counts in the figures.
TEST_F(ClinicalRecordTest, SummaryListsTheFirstNotesAndCountsTheRest) {
  const std::size_t noted = kMaxSummaryNotes + 3;
  for (std::size_t i = 0; i < noted; ++i) {
    set_now(at(14, 9, static_cast<int>(i)));
    const std::string note = "note " + std::to_string(i);
    ASSERT_TRUE(store().record_trial({kClient, 2, "correct", "verbal", note, std::nullopt}));
  }
  record(kClient, 2, "incorrect");  // no note
  auto summary =
      store().summarize_trials(kClient, {"2026-12-14T00:00:00.000Z", "2026-12-15T00:00:00.000Z"});
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->all,
            (TrialTally{static_cast<std::int64_t>(noted) + 1, static_cast<std::int64_t>(noted)}));
  ASSERT_EQ(summary->notes.size(), kMaxSummaryNotes);
  EXPECT_EQ(summary->notes.front().second.note, "note 0");
  EXPECT_EQ(summary->notes.back().second.note, "note " + std::to_string(kMaxSummaryNotes - 1));
  EXPECT_EQ(summary->moreNotes, 3);
  EXPECT_TRUE(bridge::trial_summary_json(*summary).ends_with("}}],\"moreNotes\":3}"));
}

TEST_F(ClinicalRecordTest, DeletesOneTrialOrAllOfAClientsTrials) {
  const std::int64_t a = record(kClient, 1);
  const std::int64_t b = record(kClient, 2);
  const std::int64_t other = record(kOtherClient, 1);
  const std::string client = std::string(R"({"patientId":")") + kClient + "\"";

  // Another client's trial, or an id that never was, is refused and nothing changes.
  for (std::int64_t id : {other, std::int64_t{999}}) {
    CommandReply refused = call("delete_trial", client + R"(,"id":)" + std::to_string(id) + "}");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.payload,
              "Could not delete trial: the client has no trial " + std::to_string(id));
  }
  EXPECT_EQ(ids(kClient), (std::vector<std::int64_t>{a, b}));
  EXPECT_EQ(ids(kOtherClient), std::vector<std::int64_t>{other});

  CommandReply deleted = call("delete_trial", client + R"(,"id":)" + std::to_string(b) + "}");
  EXPECT_TRUE(deleted.ok) << deleted.payload;
  EXPECT_EQ(deleted.payload, "null");
  EXPECT_FALSE(call("delete_trial", client + R"(,"id":)" + std::to_string(b) + "}").ok);
  // The id of a deleted trial is never given again, so a stale id cannot reach a new trial.
  EXPECT_GT(record(kClient, 3), other);

  for (int round = 0; round < 2; ++round) {  // the second time there is nothing to delete
    CommandReply all = call("delete_patient_trials", client + "}");
    EXPECT_TRUE(all.ok) << all.payload;
    EXPECT_EQ(all.payload, "null");
    EXPECT_TRUE(ids(kClient).empty());
  }
  EXPECT_EQ(ids(kOtherClient), std::vector<std::int64_t>{other});
}

TEST_F(ClinicalRecordTest, DeletedTrialsLeaveNoTraceInTheFiles) {
  const std::string marker = "secret-note-4f1c9a";
  const std::string take = "/take/" + marker;
  const std::string undone_note = "undone-" + marker;
  for (int i = 0; i < 20; ++i) {
    TrialRequest request{kClient, 1, "correct", "verbal", marker, take};
    ASSERT_TRUE(store().record_trial(request));
  }
  TrialRequest undone{kOtherClient, 2, "incorrect", "model", undone_note, std::nullopt};
  auto trial = store().record_trial(undone);
  ASSERT_TRUE(trial);
  ASSERT_TRUE(store().delete_patient_trials(kClient));
  ASSERT_TRUE(store().delete_trial(kOtherClient, trial->id));
  for (const char* suffix : {"", "-wal"}) {
    fs::path file = record_file();
    file += suffix;
    if (!fs::exists(file)) continue;
    EXPECT_EQ(read_file(file).find(marker), std::string::npos) << suffix;
    EXPECT_EQ(read_file(file).find(kClient), std::string::npos) << suffix;
  }
}

// Another program reading the file holds the log: the fold that empties it after a deletion is
// owed until it succeeds, at the next call or when the connection closes.
TEST_F(ClinicalRecordTest, DeletionBlockedByAReaderIsFoldedLater) {
  const std::string marker = "held-note-5d2e8b";
  auto contains_marker = [&] {
    bool found = false;
    for (const char* suffix : {"", "-wal"}) {
      fs::path file = record_file();
      file += suffix;
      if (fs::exists(file) && read_file(file).find(marker) != std::string::npos) found = true;
    }
    return found;
  };
  enum class Then { kNextCall, kIdle, kClose };
  for (Then then : {Then::kNextCall, Then::kIdle, Then::kClose}) {
    SCOPED_TRACE(then == Then::kNextCall ? "next call" : then == Then::kIdle ? "idle" : "close");
    store().close();
    fs::remove_all(app_dir());
    TrialRequest noted{kClient, 4, "correct", "verbal", marker, std::nullopt};
    auto trial = store().record_trial(noted);
    ASSERT_TRUE(trial) << trial.error();
    RawDb reader(record_file());
    reader.query("BEGIN; SELECT count(*) FROM trials;");

    ASSERT_TRUE(store().delete_trial(kClient, trial->id));
    EXPECT_TRUE(contains_marker()) << "the reader did not hold the log";
    reader.query("COMMIT;");
    switch (then) {
      case Then::kNextCall:
        record(kOtherClient, 1);
        break;
      case Then::kIdle:
        store().fold_owed_log();
        break;
      case Then::kClose:
        store().close();
        break;
    }
    EXPECT_FALSE(contains_marker());
    EXPECT_TRUE(ids(kClient).empty());
  }
}

TEST_F(ClinicalRecordTest, NewFileIsSetUpAndMigrated) {
  // No file at all, and an empty file (as a crash right after creating it leaves).
  for (bool empty_file : {false, true}) {
    store().close();
    fs::remove_all(app_dir());
    if (empty_file) write_file(record_file(), "");
    auto settings = store().connection_settings();
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->journalMode, "wal");
    EXPECT_EQ(settings->synchronous, 2);  // FULL
    EXPECT_TRUE(settings->foreignKeys);
    EXPECT_TRUE(settings->secureDelete);
    EXPECT_EQ(settings->userVersion, kSchemaVersion);
    EXPECT_EQ(ids(kClient), std::vector<std::int64_t>{});
    EXPECT_TRUE(fs::exists(record_file()));
  }
}

TEST_F(ClinicalRecordTest, FirstSchemaIsMigratedWithItsTrials) {
  fs::create_directories(app_dir());
  {
    // The file as the first version of the record wrote it.
    RawDb db(record_file());
    db.query(
        "PRAGMA journal_mode = WAL;"
        "CREATE TABLE trials (id INTEGER PRIMARY KEY AUTOINCREMENT, patient_id TEXT NOT NULL,"
        " level_id INTEGER NOT NULL, result TEXT NOT NULL, prompt_level TEXT NOT NULL, note TEXT,"
        " take_path TEXT, recorded_at TEXT NOT NULL);"
        "INSERT INTO trials VALUES (7, '0f8fad5b-d9cb-469f-a165-70867728950e', 12, 'correct',"
        " 'gestural', 'kept', NULL, '2026-01-02T03:04:05.678Z');"
        "PRAGMA user_version = 1;");
  }
  auto trials = store().list_trials(kClient, std::nullopt, std::nullopt);
  ASSERT_TRUE(trials) << trials.error();
  ASSERT_EQ(trials->size(), 1u);
  EXPECT_EQ((*trials)[0], (Trial{7, kClient, 12, "correct", "gestural", "kept", std::nullopt,
                                 "2026-01-02T03:04:05.678Z"}));
  EXPECT_EQ(store().connection_settings()->userVersion, kSchemaVersion);
  store().close();
  RawDb db(record_file());
  EXPECT_EQ(db.query("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'trials'"
                     " AND name NOT LIKE 'sqlite_%'"),
            "trials_by_patient_time");
  // The next trial follows the migrated ones.
  EXPECT_EQ(record(kClient, 1), 8);
}

TEST_F(ClinicalRecordTest, SecondSchemaGainsGoalsAndKeepsItsTrialsByteForByte) {
  fs::create_directories(app_dir());
  const std::string columns =
      "SELECT group_concat(hex(id) || hex(patient_id) || hex(level_id) || hex(result) ||"
      " hex(prompt_level) || quote(note) || quote(take_path) || hex(recorded_at), ';')"
      " FROM (SELECT * FROM trials ORDER BY id)";
  std::string before;
  {
    // The file as the second version of the record wrote it.
    RawDb db(record_file());
    db.query(
        "PRAGMA journal_mode = WAL;"
        "CREATE TABLE trials (id INTEGER PRIMARY KEY AUTOINCREMENT, patient_id TEXT NOT NULL,"
        " level_id INTEGER NOT NULL, result TEXT NOT NULL, prompt_level TEXT NOT NULL, note TEXT,"
        " take_path TEXT, recorded_at TEXT NOT NULL);"
        "INSERT INTO trials VALUES (3, '0f8fad5b-d9cb-469f-a165-70867728950e', 5, 'correct',"
        " 'model', 'Ça va, 👋 \"quoted\"', '/p/level-5.webm', '2026-12-01T10:00:00.000Z');"
        "INSERT INTO trials VALUES (9, '0f8fad5b-d9cb-469f-a165-70867728950e', 5, 'incorrect',"
        " 'physical', NULL, NULL, '2026-12-02T10:00:00.000Z');"
        "CREATE INDEX trials_by_patient_time ON trials (patient_id, recorded_at, id);"
        "PRAGMA user_version = 2;");
    before = db.query(columns);
  }
  auto goals = store().list_goals(kClient);
  ASSERT_TRUE(goals) << goals.error();
  EXPECT_TRUE(goals->empty());
  EXPECT_EQ(store().connection_settings()->userVersion, kSchemaVersion);
  store().close();
  RawDb db(record_file());
  EXPECT_EQ(db.query(columns), before);
  EXPECT_EQ(db.query("SELECT count(*) FROM goals"), "0");
}

TEST_F(ClinicalRecordTest, GoalIsSetChangedEndedAndMasteredByTheTrials) {
  auto set = [this](std::string_view criterion) {
    return call("set_goal", std::string(R"({"patientId":")") + kClient + R"(","levelId":4,)" +
                                std::string(criterion) + "}");
  };
  set_now(at(1, 8));
  CommandReply first = set(R"("percent":80,"promptLevel":"verbal","days":2,"minTrials":2)");
  ASSERT_TRUE(first.ok) << first.payload;
  EXPECT_EQ(first.payload,
            R"({"goalId":1,"levelId":4,"phases":[{"startedAt":"2026-12-01T08:00:00.000Z",)"
            R"("percent":80,"promptLevel":"verbal","days":2,"minTrials":2}],"endedAt":null,)"
            R"("baseline":null,"status":"not-started","daysMet":0,"masteredOn":null,)"
            R"("belowSince":null,"practiceDays":[]})");
  // Day 1: 1 of 2 correct; days 2 and 3: 2 of 2; another scenario's trials do not count.
  const std::pair<int, const char*> trials[] = {{1, "correct"}, {1, "incorrect"}, {2, "correct"},
                                                {2, "correct"}, {3, "correct"},   {3, "correct"}};
  for (auto [day, result] : trials) {
    set_now(at(day, 10));
    record(kClient, 4, result);
    record(kClient, 7, "incorrect");
  }
  auto goals = store().list_goals(kClient);
  ASSERT_TRUE(goals) << goals.error();
  ASSERT_EQ(goals->size(), 1u);
  EXPECT_EQ((*goals)[0].progress.state, "mastered");
  EXPECT_EQ((*goals)[0].progress.masteredOn, "2026-12-03");
  EXPECT_EQ((*goals)[0].progress.baseline, (GoalBaseline{"2026-12-01", 2, 1}));
  ASSERT_EQ((*goals)[0].practiceDays.size(), 3u);
  EXPECT_EQ((*goals)[0].practiceDays[0].trials, 2);
  EXPECT_EQ((*goals)[0].practiceDays[2].correctByLevel[2], 2);  // verbal

  // A change is a new phase: the run starts again on its day, both phases are kept.
  set_now(at(4, 8));
  CommandReply changed = set(R"("percent":100,"promptLevel":"independent","days":3,"minTrials":1)");
  ASSERT_TRUE(changed.ok) << changed.payload;
  goals = store().list_goals(kClient);
  ASSERT_EQ(goals->size(), 1u);
  EXPECT_EQ((*goals)[0].phases.size(), 2u);
  EXPECT_EQ((*goals)[0].progress.state, "not-started");

  set_now(at(5, 8));
  ASSERT_TRUE(store().end_goal(kClient, 4));
  EXPECT_EQ(store().end_goal(kClient, 4).error(),
            "Could not end goal: the client has no goal for scenario 4");
  // After the end, a new goal for the scenario is a goal of its own.
  ASSERT_TRUE(set(R"("percent":50,"promptLevel":"physical","days":1,"minTrials":1)").ok);
  goals = store().list_goals(kClient);
  ASSERT_EQ(goals->size(), 2u);
  EXPECT_EQ((*goals)[0].endedAt, "2026-12-05T08:00:00.000Z");
  EXPECT_FALSE((*goals)[1].endedAt);
  EXPECT_NE((*goals)[0].goalId, (*goals)[1].goalId);

  // Goals go with the client's trials.
  ASSERT_TRUE(store().delete_patient_trials(kClient));
  EXPECT_TRUE(store().list_goals(kClient)->empty());
  EXPECT_EQ(RawDb(record_file()).query("SELECT count(*) FROM goals"), "0");
}

TEST_F(ClinicalRecordTest, TrialPractisedEarlierKeepsItsTimeWithinLimits) {
  // The clock stands at 2026-12-14T09:00:00.000Z.
  const std::string head = std::string(R"({"patientId":")") + kClient +
                           R"(","levelId":2,"result":"correct","promptLevel":"verbal",)";
  CommandReply earlier =
      call("record_trial", head + R"("practisedAt":"2026-12-02T10:00:00.000Z"})");
  ASSERT_TRUE(earlier.ok) << earlier.payload;
  EXPECT_NE(earlier.payload.find(R"("recordedAt":"2026-12-02T10:00:00.000Z")"), std::string::npos);
  EXPECT_TRUE(call("record_trial", head + R"("practisedAt":null})").ok);
  const std::pair<const char*, const char*> refused[] = {
      {"2026-12-14T09:00:00.001Z", "Could not record trial: `practisedAt` is in the future"},
      {"1999-12-31T23:59:59.999Z", "Could not record trial: `practisedAt` is before 2000"},
      {"2026-12-02",
       "Could not record trial: `practisedAt` \"2026-12-02\" is not a UTC time in "
       "the form 2026-12-14T00:00:00.000Z"},
  };
  for (auto [at, error] : refused) {
    CommandReply reply = call("record_trial", head + R"("practisedAt":")" + at + "\"}");
    EXPECT_EQ(reply.payload, error) << at;
  }
  auto trials = store().list_trials(kClient, std::nullopt, std::nullopt);
  ASSERT_EQ(trials->size(), 2u);
  EXPECT_EQ((*trials)[0].recordedAt, "2026-12-02T10:00:00.000Z");
  EXPECT_EQ((*trials)[1].recordedAt, "2026-12-14T09:00:00.000Z");
}

TEST_F(ClinicalRecordTest, ReportDetailsAreEmptyUntilSavedAndThenReplaced) {
  CommandReply empty = call("load_report_details", "{}");
  ASSERT_TRUE(empty.ok) << empty.payload;
  EXPECT_EQ(empty.payload, R"({"clinicianName":"","practiceName":""})");
  for (const char* name : {"Dr. Ana Ruiz", R"(Ana \"Ruiz\" Ça)"}) {
    CommandReply saved = call("save_report_details", std::string(R"({"clinicianName":")") + name +
                                                         R"(","practiceName":"Speech & Co"})");
    ASSERT_TRUE(saved.ok) << saved.payload;
  }
  store().close();
  EXPECT_EQ(call("load_report_details", "").payload,
            R"({"clinicianName":"Ana \"Ruiz\" Ça","practiceName":"Speech & Co"})");
  EXPECT_EQ(RawDb(record_file()).query("SELECT count(*) FROM report_details"), "1");
  CommandReply too_long =
      call("save_report_details",
           R"({"clinicianName":")" + std::string(201, 'a') + R"(","practiceName":""})");
  EXPECT_EQ(too_long.payload,
            "Could not save report details: `clinicianName` is longer than 200 characters");
}

TEST_F(ClinicalRecordTest, GoalRequestsOutsideTheirRangesAreRefused) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("levelId":0,"percent":80,"promptLevel":"verbal","days":3,"minTrials":5)",
       "Could not set goal: `levelId` 0 is not between 1 and 100"},
      {R"("levelId":2,"percent":0,"promptLevel":"verbal","days":3,"minTrials":5)",
       "Could not set goal: `percent` 0 is not between 1 and 100"},
      {R"("levelId":2,"percent":101,"promptLevel":"verbal","days":3,"minTrials":5)",
       "Could not set goal: `percent` 101 is not between 1 and 100"},
      {R"("levelId":2,"percent":80,"promptLevel":"verbal","days":0,"minTrials":5)",
       "Could not set goal: `days` 0 is not between 1 and 365"},
      {R"("levelId":2,"percent":80,"promptLevel":"verbal","days":3,"minTrials":0)",
       "Could not set goal: `minTrials` 0 is not between 1 and 1000"},
      {R"("levelId":2,"percent":80,"promptLevel":"Verbal","days":3,"minTrials":5)",
       "Could not set goal: unknown prompt level \"Verbal\""},
      {R"("levelId":2,"percent":80.5,"promptLevel":"verbal","days":3,"minTrials":5)",
       "Invalid args `percent` for command `set_goal`: expected a whole number within the "
       "signed 64-bit range"},
  };
  for (const auto& [args, error] : cases) {
    CommandReply reply =
        call("set_goal", std::string(R"({"patientId":")") + kClient + "\"," + args + "}");
    EXPECT_FALSE(reply.ok) << args;
    EXPECT_EQ(reply.payload, error) << args;
  }
  EXPECT_FALSE(fs::exists(record_file()));
}

TEST_F(ClinicalRecordTest, RefusesFilesItCannotReadAndLeavesThemAlone) {
  fs::create_directories(app_dir());
  const std::int64_t future = kSchemaVersion + 1;
  {
    // Written by a later version, in the rollback-journal mode, readable by the group: opening
    // it for writing would switch it to a write-ahead log and narrow its permissions.
    RawDb db(record_file());
    db.query(
        "CREATE TABLE future (x); INSERT INTO future VALUES ('kept');"
        "PRAGMA user_version = " +
        std::to_string(future) + ";");
  }
  fs::permissions(record_file(), fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_read | fs::perms::others_read);
  const std::string before = read_file(record_file());
  const fs::perms mode_before = fs::status(record_file()).permissions();
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto newer = store().list_trials(kClient, std::nullopt, std::nullopt);
    ASSERT_FALSE(newer);
    EXPECT_EQ(newer.error(), "Could not open clinical record: the file has schema version " +
                                 std::to_string(future) +
                                 ", newer than this version of Ombrevo reads (" +
                                 std::to_string(kSchemaVersion) + ")");
  }
  store().close();
  EXPECT_EQ(read_file(record_file()), before);
  EXPECT_EQ(fs::status(record_file()).permissions(), mode_before);
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    fs::path companion = record_file();
    companion += suffix;
    EXPECT_FALSE(fs::exists(companion)) << suffix;
  }
  EXPECT_EQ(RawDb(record_file()).query("SELECT count(*) FROM sqlite_master WHERE name = 'goals'"),
            "0");

  store().close();
  fs::remove_all(app_dir());
  const std::string garbage(4096, 'x');
  write_file(record_file(), garbage);
  CommandReply reply = call("record_trial", std::string(R"({"patientId":")") + kClient +
                                                R"(","levelId":1,"result":"correct",)"
                                                R"("promptLevel":"model"})");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.payload, "Could not open clinical record: file is not a database");
  EXPECT_EQ(read_file(record_file()), garbage);
}

// Each store is its own: its file, its clock, its id rule; two side by side share nothing.
TEST_F(ClinicalRecordTest, OpenedStoresKeepTheirOwnFileClockAndIdRule) {
  fs::create_directories(root() / "a");
  RecordOptions strict{[] { return at(3, 7); },
                       [](std::string_view id) {
                         return id == "nobody" ? std::string("not on the list") : std::string();
                       }};
  Result<ClinicalRecord> a = ClinicalRecord::open(root() / "a" / "record.sqlite3", strict);
  ASSERT_TRUE(a) << a.error();
  Result<ClinicalRecord> b = ClinicalRecord::open(root() / "a" / "other.sqlite3", {});
  ASSERT_TRUE(b) << b.error();

  Result<Trial> stamped =
      a->record_trial({"c-1", 5, "correct", "model", std::nullopt, std::nullopt});
  ASSERT_TRUE(stamped) << stamped.error();
  EXPECT_EQ(stamped->recordedAt, "2026-12-03T07:00:00.000Z");
  EXPECT_EQ(a->record_trial({"nobody", 5, "correct", "model", std::nullopt, std::nullopt}).error(),
            "Could not record trial: unknown client: not on the list");
  // Without a rule every id is taken; without a clock the system's stamps the trial.
  const std::string before = iso_utc_millis(std::chrono::system_clock::now());
  Result<Trial> unstamped =
      b->record_trial({"nobody", 5, "correct", "model", std::nullopt, std::nullopt});
  ASSERT_TRUE(unstamped) << unstamped.error();
  EXPECT_GE(unstamped->recordedAt, before);
  EXPECT_EQ(b->list_trials("c-1", std::nullopt, std::nullopt)->size(), 0u);
  EXPECT_EQ(a->file_path().value(), root() / "a" / "record.sqlite3");

  // A file it cannot open is the answer of open() itself, and nothing is created for a missing
  // folder.
  Result<ClinicalRecord> missing = ClinicalRecord::open(root() / "none" / "record.sqlite3", {});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Could not open clinical record: ")) << missing.error();
  EXPECT_FALSE(fs::exists(root() / "none"));
}

// A located store follows its locator: a new answer is a new file, an error is the call's.
TEST_F(ClinicalRecordTest, LocatedStoreFollowsItsLocator) {
  fs::create_directories(root() / "one");
  fs::create_directories(root() / "two");
  Result<fs::path> where = root() / "one" / kClinicalRecordFileName;
  ClinicalRecord located = ClinicalRecord::located([&] { return where; }, {});
  EXPECT_FALSE(fs::exists(root() / "one" / kClinicalRecordFileName));  // nothing until used
  ASSERT_TRUE(located.record_trial({"c-1", 1, "correct", "model", std::nullopt, std::nullopt}));
  where = root() / "two" / kClinicalRecordFileName;
  ASSERT_TRUE(located.record_trial({"c-1", 2, "correct", "model", std::nullopt, std::nullopt}));
  EXPECT_EQ(located.list_trials("c-1", std::nullopt, std::nullopt)->size(), 1u);
  where = Error("Could not resolve app data directory: unknown path");
  EXPECT_EQ(located.list_trials("c-1", std::nullopt, std::nullopt).error(),
            "Could not resolve app data directory: unknown path");
  located.close();
  for (const char* folder : {"one", "two"}) {
    Result<ClinicalRecord> reopened =
        ClinicalRecord::open(root() / folder / kClinicalRecordFileName, {});
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_EQ(reopened->list_trials("c-1", std::nullopt, std::nullopt)->size(), 1u) << folder;
  }
}

TEST_F(ClinicalRecordTest, FormatsAndChecksInstants) {
  EXPECT_EQ(iso_utc_millis(at(14, 9, 42)), "2026-12-14T09:00:00.042Z");
  EXPECT_EQ(iso_utc_millis(std::chrono::system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"2026-12-14T00:00:00.000Z", true},
      {"2028-02-29T23:59:59.999Z", true},
      {"2026-02-29T00:00:00.000Z", false},
      {"2026-13-01T00:00:00.000Z", false},
      {"2026-12-00T00:00:00.000Z", false},
      {"2026-12-14T24:00:00.000Z", false},
      {"2026-12-14T00:60:00.000Z", false},
      {"2026-12-14T00:00:60.000Z", false},
      {"2026-12-14T00:00:00Z", false},
      {"2026-12-14t00:00:00.000z", false},
      {"2026-12-14T00:00:00.000", false},
      {"+02026-12-14T00:00:00.00Z", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_iso_utc_instant(c.text), c.valid) << c.text;
}

#ifndef _WIN32
TEST_F(ClinicalRecordTest, FilesArePrivateWhateverTheUmask) {
  const mode_t old_umask = ::umask(0);
  // A file left readable by others is narrowed too.
  write_file(record_file(), "");
  fs::permissions(record_file(), fs::perms(0644));
  ASSERT_GT(record(kClient, 1), 0);
  ::umask(old_umask);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    fs::path file = record_file();
    file += suffix;
    struct stat info;
    ASSERT_EQ(::stat(file.c_str(), &info), 0) << suffix;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << suffix;
  }
}

// A child process records trials through the bridge and reports each id the moment its answer
// was ok; it is killed with SIGKILL at a random moment, ten times over. Every reported trial must
// be there afterwards, and the file must pass SQLite's integrity check.
TEST_F(ClinicalRecordTest, HardKillsWhileRecordingLoseNoAnsweredTrial) {
  set_now(std::nullopt);
  std::mt19937 random(std::random_device{}());
  std::vector<std::int64_t> answered;
  for (int kill = 0; kill < 10; ++kill) {
    store().close();
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      for (int level = 1;; level = level % 100 + 1) {
        CommandReply reply = call("record_trial", std::string(R"({"patientId":")") + kClient +
                                                      R"(","levelId":)" + std::to_string(level) +
                                                      R"(,"result":"correct",)"
                                                      R"("promptLevel":"verbal"})");
        if (!reply.ok) {
          std::fprintf(stderr, "recording failed: %s\n", reply.payload.c_str());
          ::_exit(1);
        }
        // The id, as the page would read it from the answer.
        std::int64_t id = std::stoll(reply.payload.substr(6));
        if (::write(pipe_fds[1], &id, sizeof id) != sizeof id) ::_exit(2);
      }
    }
    ::close(pipe_fds[1]);
    // Killed once it is recording (its first answer came), at a random moment after that.
    std::int64_t id;
    if (::read(pipe_fds[0], &id, sizeof id) == sizeof id) answered.push_back(id);
    ::usleep(std::uniform_int_distribution<useconds_t>(0, 100000)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the recorder stopped by itself, status " << status;
    while (::read(pipe_fds[0], &id, sizeof id) == sizeof id) answered.push_back(id);
    ::close(pipe_fds[0]);
  }
  ASSERT_FALSE(answered.empty());
  RecordProperty("answered_trials", static_cast<int>(answered.size()));
  std::vector<std::int64_t> stored = ids(kClient);
  std::sort(stored.begin(), stored.end());
  for (std::int64_t id : answered) {
    EXPECT_TRUE(std::binary_search(stored.begin(), stored.end(), id)) << "lost trial " << id;
  }
  store().close();
  EXPECT_EQ(RawDb(record_file()).query("PRAGMA integrity_check"), "ok");
}
#endif

// Changing a trial, practice notes and client details: every refusal names its command's sentence,
// and none changes anything.
TEST_F(ClinicalRecordTest, ChangesNotesAndDetailsRefuseWhatTheyCannotKeep) {
  const std::int64_t mine = record(kClient, 4);
  const std::int64_t theirs = record(kOtherClient, 4);
  const std::string client = std::string(R"({"patientId":")") + kClient + "\"";
  const std::string scored = R"("result":"correct","promptLevel":"verbal")";
  auto change = [&](std::int64_t id, const std::string& rest) {
    return client + R"(,"id":)" + std::to_string(id) + "," + rest + "}";
  };
  struct Case {
    const char* command;
    std::string args;
    std::string error;
  };
  // The clock stands at 2026-12-14T09:00:00.000Z, a day that is the 14th in every time zone
  // from UTC-9 to UTC+14.
  const Case cases[] = {
      {"update_trial", client + "," + scored + "}",
       "Invalid args `id` for command `update_trial`: missing"},
      {"update_trial", change(mine, R"("result":"correct")"),
       "Invalid args `promptLevel` for command `update_trial`: missing"},
      {"update_trial", change(mine, scored + R"(,"note":7)"),
       "Invalid args `note` for command `update_trial`: expected a string or null"},
      {"update_trial", change(mine, R"("result":"Correct","promptLevel":"verbal")"),
       "Could not update trial: unknown result \"Correct\""},
      {"update_trial", change(mine, R"("result":"correct","promptLevel":"full")"),
       "Could not update trial: unknown prompt level \"full\""},
      {"update_trial", change(mine, scored + R"(,"note":")" + std::string(501, 'n') + "\""),
       "Could not update trial: the note is longer than 500 characters"},
      {"update_trial", change(theirs, scored),
       "Could not update trial: the client has no trial " + std::to_string(theirs)},
      {"update_trial", change(999, scored), "Could not update trial: the client has no trial 999"},
      {"update_trial", R"({"patientId":"..","id":1,)" + scored + "}",
       "Could not update trial: unknown client: the client id names a relative folder"},
      {"list_practice_notes", "{}",
       "Invalid args `patientId` for command `list_practice_notes`: missing"},
      {"list_practice_notes", R"({"patientId":"a/b"})",
       "Could not list practice notes: unknown client: the client id is not one plain folder "
       "name"},
      {"save_practice_note", client + R"(,"day":"2026-12-14"})",
       "Invalid args `note` for command `save_practice_note`: missing"},
      {"save_practice_note", client + R"(,"day":"2026-12-14","note":null})",
       "Invalid args `note` for command `save_practice_note`: expected a string"},
      {"save_practice_note", client + R"(,"day":"2026-12-15","note":"tomorrow"})",
       "Could not save practice note: `day` 2026-12-15 is after today"},
      {"save_practice_note", client + R"(,"day":"2026-02-29","note":"x"})",
       "Could not save practice note: `day` \"2026-02-29\" is not a calendar day in the form "
       "2026-12-14"},
      {"save_practice_note", client + R"(,"day":"2026-12-01T00:00:00.000Z","note":"x"})",
       "Could not save practice note: `day` \"2026-12-01T00:00:00.000Z\" is not a calendar day "
       "in the form 2026-12-14"},
      {"save_practice_note", client + R"(,"day":"2026-1-01","note":"x"})",
       "Could not save practice note: `day` \"2026-1-01\" is not a calendar day in the form "
       "2026-12-14"},
      {"save_practice_note",
       client + R"(,"day":"2026-12-01","note":")" + std::string(501, 'n') + "\"}",
       "Could not save practice note: the note is longer than 500 characters"},
      {"save_practice_note", R"({"patientId":"","day":"2026-12-01","note":"x"})",
       "Could not save practice note: unknown client: the client id is empty"},
      {"load_client_details", R"({"patientId":5})",
       "Invalid args `patientId` for command `load_client_details`: expected a string"},
      {"load_client_details", R"({"patientId":"."})",
       "Could not load client details: unknown client: the client id names a relative folder"},
      {"save_client_details", client + R"(,"dateOfBirth":20190402,"identifier":null})",
       "Invalid args `dateOfBirth` for command `save_client_details`: expected a string or null"},
      {"save_client_details", client + R"(,"dateOfBirth":"2019-02-30","identifier":null})",
       "Could not save client details: `dateOfBirth` \"2019-02-30\" is not a calendar day in the "
       "form 2019-04-02"},
      {"save_client_details", client + R"(,"dateOfBirth":"02/04/2019","identifier":null})",
       "Could not save client details: `dateOfBirth` \"02/04/2019\" is not a calendar day in the "
       "form 2019-04-02"},
      {"save_client_details", client + R"(,"dateOfBirth":"2026-12-15","identifier":null})",
       "Could not save client details: `dateOfBirth` is in the future"},
      {"save_client_details", client + R"(,"dateOfBirth":"1899-12-31","identifier":null})",
       "Could not save client details: `dateOfBirth` is before 1900"},
      {"save_client_details",
       client + R"(,"dateOfBirth":null,"identifier":")" + std::string(65, 'i') + "\"}",
       "Could not save client details: `identifier` is longer than 64 characters"},
      {"save_client_details", client + R"(,"identifier":"A-1","identifier":"A-2"})",
       "Invalid args for command `save_client_details`: repeated member `identifier` at line 1, "
       "column 72"},
  };
  for (const Case& c : cases) {
    CommandReply reply = call(c.command, c.args);
    EXPECT_FALSE(reply.ok) << c.command << " " << c.args;
    EXPECT_EQ(reply.payload, c.error) << c.command << " " << c.args;
  }
  auto trials = store().list_trials(kClient, std::nullopt, std::nullopt);
  ASSERT_TRUE(trials);
  EXPECT_EQ((*trials)[0].result, "correct");
  EXPECT_EQ((*trials)[0].promptLevel, "verbal");
  EXPECT_EQ(call("list_practice_notes", client + "}").payload, "[]");
  EXPECT_EQ(call("load_client_details", client + "}").payload,
            R"({"dateOfBirth":null,"identifier":null})");
}

TEST_F(ClinicalRecordTest, AnyTrialIsChangedInPlaceAndAnsweredAsStored) {
  TrialRequest first{kClient, 6, "incorrect", "model", "first", "/takes/a.webm"};
  auto a = store().record_trial(first);
  ASSERT_TRUE(a);
  set_now(at(14, 10));
  const std::int64_t b = record(kClient, 6);
  set_now(at(14, 11));
  const std::string head = std::string(R"({"patientId":")") + kClient + R"(","id":)" +
                           std::to_string(a->id) +
                           R"(,"result":"correct","promptLevel":"gestural")";

  // The earlier trial, not the last: its time, scenario and take stay; the note is kept trimmed.
  CommandReply changed = call("update_trial", head + R"(,"note":"  on the paper sheet\n"})");
  ASSERT_TRUE(changed.ok) << changed.payload;
  Trial expected = *a;
  expected.result = "correct";
  expected.promptLevel = "gestural";
  expected.note = "on the paper sheet";
  EXPECT_EQ(changed.payload, bridge::trial_json(expected));
  auto listed = store().list_trials(kClient, std::nullopt, std::nullopt);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0], expected);
  EXPECT_EQ((*listed)[1].id, b);
  EXPECT_EQ((*listed)[1].result, "correct");

  // A blank note, a null one or none at all: the trial has no note.
  for (const char* note : {R"(,"note":" \t "})", R"(,"note":null})", "}"}) {
    ASSERT_TRUE(call("update_trial", head + R"(,"note":"again"})").ok);
    CommandReply cleared = call("update_trial", head + note);
    ASSERT_TRUE(cleared.ok) << cleared.payload;
    EXPECT_NE(cleared.payload.find(R"("note":null,"takePath":"/takes/a.webm")"), std::string::npos)
        << note << " " << cleared.payload;
  }
  store().close();
  RawDb db(record_file());
  EXPECT_EQ(db.query("SELECT quote(note) FROM trials WHERE id = " + std::to_string(a->id)), "NULL");
}

TEST_F(ClinicalRecordTest, PracticeNotesAreKeptOnePerDayAndABlankOneRemovesIt) {
  const std::string client = std::string(R"({"patientId":")") + kClient + "\"";
  auto save = [&](const char* day, const std::string& note) {
    return call("save_practice_note",
                client + R"(,"day":")" + day + R"(","note":")" + note + "\"}");
  };
  EXPECT_EQ(save("2026-12-14", "today, tired").payload,
            R"({"day":"2026-12-14","note":"today, tired"})");
  EXPECT_EQ(save("2026-12-03", " Ça va \\n").payload, R"({"day":"2026-12-03","note":"Ça va"})");
  EXPECT_EQ(save("2026-12-01", "first day").payload, R"({"day":"2026-12-01","note":"first day"})");
  EXPECT_EQ(save("2026-12-03", "replaced").payload, R"({"day":"2026-12-03","note":"replaced"})");
  EXPECT_TRUE(call("save_practice_note", std::string(R"({"patientId":")") + kOtherClient +
                                             R"(","day":"2026-12-01","note":"another client's"})")
                  .ok);
  for (const char* blank : {"", "   ", "\\u00a0\\t"}) {
    CommandReply removed = save("2026-12-14", blank);
    ASSERT_TRUE(removed.ok) << removed.payload;
    EXPECT_EQ(removed.payload, "null") << blank;  // also when there was nothing to remove
  }
  store().close();
  EXPECT_EQ(call("list_practice_notes", client + "}").payload,
            R"([{"day":"2026-12-01","note":"first day"},{"day":"2026-12-03","note":"replaced"}])");
}

TEST_F(ClinicalRecordTest, ClientDetailsAreKeptTrimmedWithBlankAsNull) {
  const std::string client = std::string(R"({"patientId":")") + kClient + "\"";
  const std::pair<std::string, std::string> cases[] = {
      {R"("dateOfBirth":"2019-04-02","identifier":"  MRN 0042 "})",
       R"({"dateOfBirth":"2019-04-02","identifier":"MRN 0042"})"},
      {R"("dateOfBirth":" ","identifier":"Ünal-7"})",
       R"({"dateOfBirth":null,"identifier":"Ünal-7"})"},
      {R"("dateOfBirth":"1900-01-01","identifier":")" + std::string(64, 'i') + "\"}",
       R"({"dateOfBirth":"1900-01-01","identifier":")" + std::string(64, 'i') + "\"}"},
      {R"("dateOfBirth":"2026-12-14"})", R"({"dateOfBirth":"2026-12-14","identifier":null})"},
      {R"("dateOfBirth":null,"identifier":""})", R"({"dateOfBirth":null,"identifier":null})"},
  };
  for (const auto& [args, kept] : cases) {
    CommandReply saved = call("save_client_details", client + "," + args);
    ASSERT_TRUE(saved.ok) << args << " " << saved.payload;
    EXPECT_EQ(saved.payload, kept) << args;
    store().close();
    EXPECT_EQ(call("load_client_details", client + "}").payload, kept) << args;
  }
  EXPECT_EQ(RawDb(record_file()).query("SELECT count(*) FROM client_details"), "1");
}

// A changed note, a replaced practice note and a deleted client's notes and details are gone from
// the file and its log, while another client's stay.
TEST_F(ClinicalRecordTest, ChangedAndDeletedNotesLeaveNoTraceInTheFiles) {
  const std::string marker = "secret-7d2e91";
  const std::string note = "trial-" + marker;  // outlives the request, which only views it
  TrialRequest request{kOtherClient, 1, "correct", "verbal", note, std::nullopt};
  auto trial = store().record_trial(request);
  ASSERT_TRUE(trial);
  ASSERT_TRUE(store().update_trial({kOtherClient, trial->id, "correct", "verbal", "plain"}));
  ASSERT_TRUE(store().save_practice_note(kOtherClient, "2026-12-01", "day-" + marker));
  ASSERT_TRUE(store().save_practice_note(kOtherClient, "2026-12-01", "kept day"));
  ASSERT_TRUE(store().save_practice_note(kClient, "2026-12-02", "client-" + marker));
  ASSERT_TRUE(store().save_client_details(kClient, "2019-04-02", "id-" + marker));
  record(kClient, 1);
  ASSERT_TRUE(store().delete_patient_trials(kClient));

  auto notes = store().list_practice_notes(kClient);
  ASSERT_TRUE(notes);
  EXPECT_TRUE(notes->empty());
  EXPECT_EQ(*store().load_client_details(kClient), ClientDetails{});
  EXPECT_EQ(*store().list_practice_notes(kOtherClient),
            (std::vector<PracticeNote>{{"2026-12-01", "kept day"}}));
  for (const char* suffix : {"", "-wal"}) {
    fs::path file = record_file();
    file += suffix;
    if (!fs::exists(file)) continue;
    EXPECT_EQ(read_file(file).find(marker), std::string::npos) << suffix;
    EXPECT_EQ(read_file(file).find(kClient), std::string::npos) << suffix;
  }
}

TEST_F(ClinicalRecordTest, ThirdSchemaGainsNotesAndKeepsGoalsAndTrialsByteForByte) {
  fs::create_directories(app_dir());
  const std::string trials =
      "SELECT group_concat(hex(id) || hex(patient_id) || hex(level_id) || hex(result) ||"
      " hex(prompt_level) || quote(note) || quote(take_path) || hex(recorded_at), ';')"
      " FROM (SELECT * FROM trials ORDER BY id)";
  const std::string goals =
      "SELECT group_concat(hex(id) || hex(goal_id) || hex(patient_id) || hex(level_id) ||"
      " hex(started_at) || hex(percent) || hex(prompt_level) || hex(days) || hex(min_trials) ||"
      " quote(ended_at), ';') FROM (SELECT * FROM goals ORDER BY id)";
  const std::string details = "SELECT clinician_name || '|' || practice_name FROM report_details";
  std::string trials_before, goals_before;
  {
    // The file as the third version of the record wrote it.
    RawDb db(record_file());
    db.query(
        "PRAGMA journal_mode = WAL;"
        "CREATE TABLE trials (id INTEGER PRIMARY KEY AUTOINCREMENT, patient_id TEXT NOT NULL,"
        " level_id INTEGER NOT NULL, result TEXT NOT NULL, prompt_level TEXT NOT NULL, note TEXT,"
        " take_path TEXT, recorded_at TEXT NOT NULL);"
        "CREATE INDEX trials_by_patient_time ON trials (patient_id, recorded_at, id);"
        "CREATE TABLE goals (id INTEGER PRIMARY KEY AUTOINCREMENT, goal_id INTEGER NOT NULL,"
        " patient_id TEXT NOT NULL, level_id INTEGER NOT NULL, started_at TEXT NOT NULL,"
        " percent INTEGER NOT NULL, prompt_level TEXT NOT NULL, days INTEGER NOT NULL,"
        " min_trials INTEGER NOT NULL, ended_at TEXT);"
        "CREATE INDEX goals_by_patient ON goals (patient_id, level_id, id);"
        "CREATE TABLE report_details (id INTEGER PRIMARY KEY CHECK (id = 1),"
        " clinician_name TEXT NOT NULL, practice_name TEXT NOT NULL);"
        "INSERT INTO trials VALUES (3, '0f8fad5b-d9cb-469f-a165-70867728950e', 5, 'correct',"
        " 'model', 'Ça va, 👋 \"quoted\"', '/p/level-5.webm', '2026-12-01T10:00:00.000Z');"
        // A whitespace note written before blank notes were dropped stays as it was.
        "INSERT INTO trials VALUES (9, '0f8fad5b-d9cb-469f-a165-70867728950e', 5, 'incorrect',"
        " 'physical', '  ', NULL, '2026-12-02T10:00:00.000Z');"
        "INSERT INTO goals VALUES (1, 1, '0f8fad5b-d9cb-469f-a165-70867728950e', 5,"
        " '2026-11-30T08:00:00.000Z', 80, 'independent', 3, 5, NULL);"
        "INSERT INTO goals VALUES (2, 1, '0f8fad5b-d9cb-469f-a165-70867728950e', 5,"
        " '2026-12-01T08:00:00.000Z', 90, 'verbal', 2, 4, '2026-12-05T08:00:00.000Z');"
        "INSERT INTO report_details VALUES (1, 'Dr. Ana Ruiz', 'Speech & Co');"
        "PRAGMA user_version = 3;");
    trials_before = db.query(trials);
    goals_before = db.query(goals);
  }
  auto notes = store().list_practice_notes(kClient);
  ASSERT_TRUE(notes) << notes.error();
  EXPECT_TRUE(notes->empty());
  EXPECT_EQ(*store().load_client_details(kClient), ClientDetails{});
  auto listed = store().list_goals(kClient);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].phases.size(), 2u);
  EXPECT_EQ(store().connection_settings()->userVersion, 4);
  store().close();
  RawDb db(record_file());
  EXPECT_EQ(db.query(trials), trials_before);
  EXPECT_EQ(db.query(goals), goals_before);
  EXPECT_EQ(db.query(details), "Dr. Ana Ruiz|Speech & Co");
  EXPECT_EQ(db.query("SELECT count(*) FROM practice_notes"), "0");
  EXPECT_EQ(db.query("SELECT count(*) FROM client_details"), "0");
}

}  // namespace
}  // namespace ombrevo::record
