#include "bridge/command_bridge.h"

#include <gtest/gtest.h>

#include "testing/scratch_dir.h"

namespace ombrevo::bridge {
namespace {

namespace fs = std::filesystem;

class CommandBridgeTest : public testing::ScratchDirTest {
 protected:
  CommandReply call(std::string_view command, std::string_view args) {
    std::optional<CommandReply> reply = handle_command(command, args);
    EXPECT_TRUE(reply.has_value()) << command;
    return reply.value_or(CommandReply{});
  }
};

TEST_F(CommandBridgeTest, DeclinesUnknownCommandsWithoutRunningAnything) {
  for (const char* name : {"Load_app_state", "load_app_state ", "", "unknown"}) {
    EXPECT_FALSE(handle_command(name, "{}").has_value()) << name;
  }
  EXPECT_FALSE(fs::exists(root() / "data"));
  EXPECT_EQ(unknown_command_error("Load_app_state"), "Command Load_app_state not found");
}

TEST_F(CommandBridgeTest, BadArgumentsFailBeforeAnythingIsTouched) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {"save_app_state", "{}", "Invalid args `state` for command `save_app_state`: missing"},
      {"save_app_state", R"({"state":{"progress":[]}})",
       "Invalid args `state` for command `save_app_state`: missing member `patients` at line 1, "
       "column 10"},
      {"ensure_patient_media_directory", R"({"patientId":7})",
       "Invalid args `patientId` for command `ensure_patient_media_directory`: expected a string"},
      {"save_patient_video",
       R"({"patientId":"p","levelId":2.5,"kind":"composite","mimeType":"","base64Data":""})",
       "Invalid args `levelId` for command `save_patient_video`: expected a whole number within "
       "the signed 64-bit range"},
      {"save_patient_video",
       R"({"patientId":"p","levelId":"2","kind":"composite","mimeType":"","base64Data":""})",
       "Invalid args `levelId` for command `save_patient_video`: expected a whole number within "
       "the signed 64-bit range"},
      {"save_patient_video",
       R"({"patientId":"p","levelId":1e3,"kind":"composite","mimeType":"","base64Data":""})",
       "Invalid args `levelId` for command `save_patient_video`: expected a whole number within "
       "the signed 64-bit range"},
      // Arguments are taken in order: the first bad one is named.
      {"save_patient_video", R"({"levelId":"x"})",
       "Invalid args `patientId` for command `save_patient_video`: missing"},
      {"save_patient_video", R"({"patientId":"p","levelId":1,"kind":"composite","mimeType":""})",
       "Invalid args `base64Data` for command `save_patient_video`: missing"},
      {"delete_patient_media_files", R"({"paths":["/a",3]})",
       "Invalid args `paths` for command `delete_patient_media_files`: expected an array of "
       "strings, found a non-string element at line 1, column 16"},
      {"delete_patient_media_files", R"({"paths":"/a"})",
       "Invalid args `paths` for command `delete_patient_media_files`: expected an array of "
       "strings"},
      {"save_app_state", "[]", "Invalid args for command `save_app_state`: expected a JSON object"},
      {"save_app_state", "null", "Invalid args `state` for command `save_app_state`: missing"},
      {"ensure_patient_media_directory", R"({"patientId":)",
       "Invalid args for command `ensure_patient_media_directory`: unexpected end of input at "
       "line 1, column 14"},
  };
  for (const Case& c : cases) {
    CommandReply reply = call(c.command, c.args);
    EXPECT_FALSE(reply.ok) << c.command << " " << c.args;
    EXPECT_EQ(reply.payload, c.error) << c.command << " " << c.args;
  }
  EXPECT_FALSE(fs::exists(root() / "data"));
}

TEST_F(CommandBridgeTest, StateRoundTripsAsCompactJson) {
  CommandReply saved = call("save_app_state", R"({
    "state": {"patients": [{"id": "a", "name": "Åsa", "notes": "", "createdAt": "c",
                            "updatedAt": "u"}],
              "progress": [], "activePatientId": "x", "activePatientId": "a"},
    "extra": 1})");
  ASSERT_TRUE(saved.ok) << saved.payload;
  EXPECT_EQ(saved.payload, "null");

  CommandReply loaded = call("load_app_state", "null");
  ASSERT_TRUE(loaded.ok) << loaded.payload;
  EXPECT_EQ(loaded.payload,
            R"({"patients":[{"id":"a","name":"Åsa","age":null,"notes":"","createdAt":"c",)"
            R"("updatedAt":"u"}],"progress":[],"activePatientId":"a",)"
            R"("settings":{"shareAnonymousUsageData":true}})");
}

TEST_F(CommandBridgeTest, CommandErrorsPassThroughUnchanged) {
  fs::create_directories(app_dir());
  write_file(app_dir() / "desktop-state.json", "{");
  CommandReply loaded = call("load_app_state", "{}");
  EXPECT_FALSE(loaded.ok);
  EXPECT_TRUE(loaded.payload.starts_with(
      "Could not parse app state: unexpected end of input at line 1, column 2"))
      << loaded.payload;

  CommandReply saved =
      call("save_patient_video",
           R"({"patientId":"p","levelId":1,"kind":"Composite","mimeType":"","base64Data":""})");
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.payload, "Unsupported patient video kind");
}

TEST_F(CommandBridgeTest, MediaCommandsAnswerWithJsonPaths) {
  CommandReply folder = call("ensure_patient_media_directory", R"({"patientId":"p-1"})");
  ASSERT_TRUE(folder.ok) << folder.payload;
  EXPECT_EQ(folder.payload, "\"" + (patients_dir() / "p-1").string() + "\"");

  CommandReply saved = call("save_patient_video", R"({"patientId":"p-1","levelId":12,
      "kind":"composite","mimeType":"video/webm;codecs=vp8,opus","base64Data":"aGk=","x":null})");
  ASSERT_TRUE(saved.ok) << saved.payload;
  ASSERT_TRUE(
      saved.payload.starts_with("\"" + (patients_dir() / "p-1" / "level-12-composite-").string()))
      << saved.payload;
  std::string path = saved.payload.substr(1, saved.payload.size() - 2);
  EXPECT_TRUE(path.ends_with(".webm"));
  EXPECT_EQ(read_file(path), "hi");

  CommandReply deleted = call("delete_patient_media_files", R"({"paths":[")" + path + R"("]})");
  ASSERT_TRUE(deleted.ok) << deleted.payload;
  EXPECT_EQ(deleted.payload, "null");
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(CommandBridgeTest, DeviceUuidIsAJsonString) {
  CommandReply uuid = call("get_or_create_device_uuid", "{}");
  ASSERT_TRUE(uuid.ok) << uuid.payload;
  EXPECT_EQ(uuid.payload.size(), 38u);
  EXPECT_EQ(uuid.payload, "\"" + read_file(app_dir() / "device-uuid.txt") + "\"");
}

}  // namespace
}  // namespace ombrevo::bridge
