#include "state/records.h"

#include <gtest/gtest.h>

#include "json/json_reader.h"
#include "json/json_writer.h"

namespace ombrevo::state {
namespace {

using json::json_string;
using json::JsonValue;
using json::parse_json;
using json::RepeatedKeys;

// Runs both stages as one, so a test sees a syntax error and a wrong record the same way. The same
// `text` goes to both calls because read_app_state() works out line and column from it. Repeated
// members are refused unless a test asks otherwise.
Result<DesktopAppState> read(std::string_view text, RepeatedKeys keys = RepeatedKeys::kReject) {
  Result<JsonValue> json = parse_json(text, keys);
  if (!json) return Error(json.error());
  return read_app_state(*json, text);
}

// Finishes a progress object whose `levelId` was just written, leaving that member as the one
// wrong thing in the text. Callers wrap it in std::string because a string literal and a
// string_view cannot be joined with +.
constexpr std::string_view kProgressTail = R"("completed":false})";

TEST(ReadAppState, RefusesWhatIsNotAStateRecord) {
  struct Case {
    const char* name;
    std::string text;
    const char* error_part;  // part of the error text; every error names line and column
  };
  // Each row has one defect, so the expected part of the message shows which check refused it. 3.0
  // and 1e3 are whole numbers in value, yet `levelId` must be written as a plain integer;
  // 9223372036854775808 is one more than INT64_MAX. The rows with a member `x` show that an
  // unknown member is dropped only after its content has passed the parser: bad literals,
  // overflow, repeats and depth still count.
  const Case cases[] = {
      {"empty", "", "unexpected end of input"},
      {"only white space", " \n\t ", "unexpected end of input"},
      {"byte-order mark", "\xEF\xBB\xBF{\"patients\":[],\"progress\":[]}", "byte-order mark"},
      {"trailing text", R"({"patients":[],"progress":[]} x)", "expected end of input"},
      {"two objects", R"({"patients":[],"progress":[]}{})", "expected end of input"},
      {"array at top", "[]", "expected a `DesktopAppState` object"},
      {"patients missing", R"({"progress":[]})", "missing member `patients`"},
      {"member name in other case", R"({"Patients":[],"progress":[]})",
       "missing member `patients`"},
      {"progress missing", R"({"patients":[]})", "missing member `progress`"},
      {"settings null", R"({"patients":[],"progress":[],"settings":null})", "`settings`"},
      {"share flag as string",
       R"({"patients":[],"progress":[],"settings":{"shareAnonymousUsageData":"yes"}})",
       "`shareAnonymousUsageData`"},
      {"activePatientId as number", R"({"patients":[],"progress":[],"activePatientId":1})",
       "`activePatientId`"},
      {"repeated member", R"({"patients":[],"progress":[],"patients":[]})",
       "repeated member `patients`"},
      {"repeated member deep", R"({"patients":[],"progress":[],"x":{"a":1,"a":2}})",
       "repeated member `a`"},
      {"patient name null",
       R"({"patients":[{"id":"a","name":null,"notes":"","createdAt":"","updatedAt":""}],"progress":[]})",
       "`name`"},
      {"patient notes missing",
       R"({"patients":[{"id":"a","name":"n","createdAt":"","updatedAt":""}],"progress":[]})",
       "missing member `notes`"},
      {"levelId with fraction",
       R"({"patients":[],"progress":[{"patientId":"p","levelId":3.0,)" +
           std::string(kProgressTail) + "]}",
       "`levelId`"},
      {"levelId with exponent",
       R"({"patients":[],"progress":[{"patientId":"p","levelId":1e3,)" +
           std::string(kProgressTail) + "]}",
       "`levelId`"},
      {"levelId as string",
       R"({"patients":[],"progress":[{"patientId":"p","levelId":"3",)" +
           std::string(kProgressTail) + "]}",
       "`levelId`"},
      {"levelId beyond 64 bits",
       R"({"patients":[],"progress":[{"patientId":"p","levelId":9223372036854775808,)" +
           std::string(kProgressTail) + "]}",
       "`levelId`"},
      {"completed as number",
       R"({"patients":[],"progress":[{"patientId":"p","levelId":1,"completed":1}]})",
       "`completed`"},
      {"deep nesting in an unknown member",
       R"({"patients":[],"progress":[],"x":)" + std::string(200, '[') + std::string(200, ']') + "}",
       "nesting deeper"},
      {"number too large for a double", R"({"patients":[],"progress":[],"x":1e999})",
       "number overflow"},
      {"invalid literal in an unknown member", R"({"patients":[],"progress":[],"x":tru})",
       "invalid literal"},
  };
  // An unexpected success ends the test, since there would be no error text to look at; a wrong
  // message lets the remaining rows run.
  for (const Case& c : cases) {
    Result<DesktopAppState> state = read(c.text);
    ASSERT_FALSE(state.has_value()) << c.name;
    EXPECT_NE(state.error().find(c.error_part), std::string::npos)
        << c.name << ": " << state.error();
    EXPECT_NE(state.error().find("line "), std::string::npos) << c.name << ": " << state.error();
    EXPECT_NE(state.error().find(", column "), std::string::npos)
        << c.name << ": " << state.error();
  }
}

TEST(ReadAppState, NamesTheLineAndColumnOfTheOffendingValue) {
  // Columns count from 1: on the third line two spaces, the ten characters of "progress" with its
  // quotes, the colon and a space fill columns 1 to 14, so the 5 stands at 15.
  Result<DesktopAppState> state = read("{\n  \"patients\": [],\n  \"progress\": 5\n}");
  ASSERT_FALSE(state.has_value());
  EXPECT_EQ(state.error(), "member `progress`: expected an array at line 3, column 15");
}

TEST(ReadAppState, FillsAbsentOptionalsAndDropsUnknownMembers) {
  // The two progress entries leave out different optional members, and `settings` is present but
  // empty, so its flag has to come from the default in the record rather than from an absent
  // object.
  Result<DesktopAppState> state = read(R"({
    "extra": {"nested": [1, 2.5, null]},
    "patients": [{"id": "a", "name": "Zoë", "notes": "", "createdAt": "c", "updatedAt": "u",
                  "unknown": true}],
    "progress": [{"patientId": "a", "levelId": -1, "completed": true},
                 {"patientId": "a", "levelId": 9223372036854775807, "completed": false,
                  "compositePath": "/x.webm"}],
    "settings": {}
  })");
  ASSERT_TRUE(state.has_value()) << state.error();
  ASSERT_EQ(state->patients.size(), 1u);
  EXPECT_EQ(state->patients[0].name, "Zoë");
  EXPECT_FALSE(state->patients[0].age.has_value());
  ASSERT_EQ(state->progress.size(), 2u);
  EXPECT_EQ(state->progress[0].levelId, -1);
  EXPECT_FALSE(state->progress[0].recordingPath.has_value());
  // A double cannot hold this value and would round it up to 2^63, so equality shows that the
  // integer is read without passing through floating point.
  EXPECT_EQ(state->progress[1].levelId, INT64_MAX);
  EXPECT_EQ(state->progress[1].compositePath, "/x.webm");
  EXPECT_FALSE(state->activePatientId.has_value());
  EXPECT_TRUE(state->settings.shareAnonymousUsageData);
}

// The same kind of text is an error under kReject; here the second `activePatientId` replaces the
// first.
TEST(ReadAppState, LaterRepeatedMemberCountsWhenAllowed) {
  Result<DesktopAppState> state =
      read(R"({"patients":[],"progress":[],"activePatientId":"a","activePatientId":"b"})",
           RepeatedKeys::kLastWins);
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_EQ(state->activePatientId, "b");
}

// Repeats must be found however many members lie between them: `x` gets k0 to k99, then k7 again
// as its 101st member. Every generated member ends in a comma, which the final one completes.
TEST(ReadAppState, RepeatedMemberDetectedInLargeObjects) {
  std::string text = R"({"patients":[],"progress":[],"x":{)";
  for (int i = 0; i < 100; ++i) text += "\"k" + std::to_string(i) + "\":0,";
  text += R"("k7":1}})";
  Result<DesktopAppState> state = read(text);
  ASSERT_FALSE(state.has_value());
  EXPECT_NE(state.error().find("repeated member `k7`"), std::string::npos) << state.error();
}

// Mixes present and absent optionals with text that needs escaping (quotation marks, line break,
// tab, control character 1) and text that must not be escaped (ë). The braces fill members by
// position, so reordering the structs changes what these values mean.
DesktopAppState sample_state() {
  DesktopAppState state;
  state.patients.push_back({"id-1", "Zoë \"Z\"", std::nullopt, "line1\nline2\t\x01", "c", "u"});
  state.progress.push_back(
      {"id-1", 12, true, "t", std::nullopt, std::nullopt, "/p/a.webm", "video/webm", "/p/a.png"});
  state.activePatientId = "id-1";
  state.settings.shareAnonymousUsageData = false;
  return state;
}

TEST(WriteAppState, StateFileLayout) {
  const char* expected = R"({
  "patients": [
    {
      "id": "id-1",
      "name": "Zoë \"Z\"",
      "age": null,
      "notes": "line1\nline2\t\u0001",
      "createdAt": "c",
      "updatedAt": "u"
    }
  ],
  "progress": [
    {
      "patientId": "id-1",
      "levelId": 12,
      "completed": true,
      "lastPracticedAt": "t",
      "recordingPath": null,
      "recordingMimeType": null,
      "compositePath": "/p/a.webm",
      "compositeMimeType": "video/webm",
      "compositePosterPath": "/p/a.png"
    }
  ],
  "activePatientId": "id-1",
  "settings": {
    "shareAnonymousUsageData": false
  }
})";
  EXPECT_EQ(write_state_file_text(sample_state()), expected);
  // Empty arrays stay on one line, and the absent patient is written as null instead of being left
  // out.
  EXPECT_EQ(write_state_file_text(DesktopAppState{}), R"({
  "patients": [],
  "progress": [],
  "activePatientId": null,
  "settings": {
    "shareAnonymousUsageData": true
  }
})");
}

TEST(WriteAppState, CompactJson) {
  EXPECT_EQ(write_compact_json(DesktopAppState{}),
            R"({"patients":[],"progress":[],"activePatientId":null,)"
            R"("settings":{"shareAnonymousUsageData":true}})");
}

// Escapes are found sixteen bytes at a time: put each kind of byte on both sides of a block's
// edge, and bytes that look alike (DEL, non-ASCII) beside them.
TEST(WriteAppState, JsonStringEscapesAtEveryPosition) {
  struct Case {
    const char* name;
    std::string_view raw;
    std::string_view escaped;
  };
  const Case cases[] = {
      {"quotation mark", "\"", "\\\""},
      {"backslash", "\\", "\\\\"},
      {"line break", "\n", "\\n"},
      {"unit separator", "\x1F", "\\u001f"},
      {"null byte", std::string_view("\0", 1), "\\u0000"},
      {"delete is plain", "\x7F", "\x7F"},
      {"non-ASCII is plain", "\xC3\xBC", "\xC3\xBC"},
      {"blank is plain", " ", " "},
  };
  for (const Case& c : cases) {
    for (std::size_t before : {0, 1, 14, 15, 16, 17, 31, 40}) {
      const std::string pad(before, 'a');
      const std::string raw = pad + std::string(c.raw) + "b" + pad;
      const std::string expected = "\"" + pad + std::string(c.escaped) + "b" + pad + "\"";
      EXPECT_EQ(json_string(raw), expected) << c.name << " after " << before << " bytes";
    }
  }
}

TEST(WriteAppState, ReadsBackEqual) {
  DesktopAppState state = sample_state();
  // INT64_MIN is the edge case for reading signs: its digits without the minus exceed INT64_MAX,
  // so reading the digits first and negating afterwards would overflow.
  state.progress.push_back({"other", INT64_MIN, false, {}, {}, {}, {}, {}, {}});
  // Both layouts must carry the same data; comparing whole records also covers members added
  // later, because operator== is defaulted.
  for (const std::string& text : {write_state_file_text(state), write_compact_json(state)}) {
    Result<DesktopAppState> back = read(text);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, state);
  }
}

// The load's answer is written straight from the parsed file; it must be the very text (or
// the very error) that reading the records and writing them compact gives.
TEST(CompactAnswer, SameAsReadingThenWritingCompact) {
  struct Case {
    const char* name;
    std::string text;
    RepeatedKeys keys = RepeatedKeys::kReject;
  };
  const std::string progress = R"("patientId":"a","levelId":1,"completed":true)";
  const Case cases[] = {
      {"state file layout", write_state_file_text(sample_state())},
      {"default state", write_compact_json(DesktopAppState{})},
      {"members out of order, absent, unknown",
       R"({"settings":{"x":1},"progress":[{"completed":false,"levelId":-1,"patientId":"b",)"
       R"("junk":[1,{"a":2}]}],"activePatientId":null,)"
       R"("patients":[{"updatedAt":"u","createdAt":"c","notes":"","name":"n","id":"a"}]})"},
      {"escapes decoded and written again",
       R"({"patients":[{"id":"\u0061","name":"Z\u00f6\ud83d\ude00\/\"","age":"\t",)"
       R"("notes":"a\nb\u0001","createdAt":"","updatedAt":""}],"progress":[]})"},
      {"later repeated member counts",
       R"({"patients":[],"progress":[{)" + progress +
           R"(,"levelId":7,"compositePath":"/x","compositePath":null}],)"
           R"("activePatientId":"a","activePatientId":"b"})",
       RepeatedKeys::kLastWins},
      {"error in a record", R"({"patients":[],"progress":[{"patientId":"a","levelId":1.5}]})"},
      {"error after the records", R"({"patients":[],"progress":[{)" + progress +
                                      R"(}],"settings":{"shareAnonymousUsageData":0}})"},
      {"patients missing", R"({"progress":[]})"},
      {"not an object", "[]"},
  };
  for (const Case& c : cases) {
    Result<JsonValue> json = parse_json(c.text, c.keys);
    ASSERT_TRUE(json.has_value()) << c.name << ": " << json.error();
    Result<DesktopAppState> records = read_app_state(*json, c.text);
    Result<std::string> answer = read_app_state_as_compact_json(*json, c.text);
    ASSERT_EQ(answer.has_value(), records.has_value()) << c.name;
    if (records) {
      EXPECT_EQ(*answer, write_compact_json(*records)) << c.name;
    } else {
      EXPECT_EQ(answer.error(), records.error()) << c.name;
    }
  }
}

}  // namespace
}  // namespace ombrevo::state
