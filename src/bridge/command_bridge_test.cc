#include "bridge/command_bridge.h"

#include <gtest/gtest.h>

#include "platform/utf8.h"
#include "testing/scratch_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace ombrevo::bridge {
namespace {

namespace fs = std::filesystem;

class CommandBridgeTest : public testing::ScratchDirTest {
 protected:
  CommandReply call(std::string_view command, std::string_view args) {
    std::optional<CommandReply> reply = bridge_.handle(command, args);
    EXPECT_TRUE(reply.has_value()) << command;
    return reply.value_or(CommandReply{});
  }

  CommandBridge bridge_;
};

TEST_F(CommandBridgeTest, DeclinesUnknownCommandsWithoutRunningAnything) {
  for (const char* name : {"Load_app_state", "load_app_state ", "", "unknown"}) {
    EXPECT_FALSE(bridge_.handle(name, "{}").has_value()) << name;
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
      {"delete_patient_media_directory", R"({"patientId":7})",
       "Invalid args `patientId` for command `delete_patient_media_directory`: expected a string"},
      {"delete_patient_level_media", R"({"patientId":"p","levelId":1.5})",
       "Invalid args `levelId` for command `delete_patient_level_media`: expected a whole number "
       "within the signed 64-bit range"},
      {"delete_patient_from_backups", "{}",
       "Invalid args `patientId` for command `delete_patient_from_backups`: missing"},
  };
  for (const Case& c : cases) {
    CommandReply reply = call(c.command, c.args);
    EXPECT_FALSE(reply.ok) << c.command << " " << c.args;
    EXPECT_EQ(reply.payload, c.error) << c.command << " " << c.args;
  }
  EXPECT_FALSE(fs::exists(root() / "data"));
}

TEST_F(CommandBridgeTest, StateRoundTripsAsCompactJson) {
  // The input leans on the lenient rules: the second activePatientId replaces "x", and the unknown
  // member "extra" is ignored. The patient has no age and the state no settings, so loading has to
  // fill them in.
  CommandReply saved = call("save_app_state", R"({
    "state": {"patients": [{"id": "a", "name": "Åsa", "notes": "", "createdAt": "c",
                            "updatedAt": "u"}],
              "progress": [], "activePatientId": "x", "activePatientId": "a"},
    "extra": 1})");
  ASSERT_TRUE(saved.ok) << saved.payload;
  // A command with nothing to return still answers with valid JSON, the text null.
  EXPECT_EQ(saved.payload, "null");

  // The null argument text is accepted here because loading takes no arguments.
  CommandReply loaded = call("load_app_state", "null");
  ASSERT_TRUE(loaded.ok) << loaded.payload;
  // One line without spaces, with age as null, the default settings added and the non-ASCII name
  // kept as UTF-8 instead of being escaped.
  EXPECT_EQ(loaded.payload,
            R"({"patients":[{"id":"a","name":"Åsa","age":null,"notes":"","createdAt":"c",)"
            R"("updatedAt":"u"}],"progress":[],"activePatientId":"a",)"
            R"("settings":{"shareAnonymousUsageData":true}})");
}

TEST_F(CommandBridgeTest, CommandErrorsPassThroughUnchanged) {
  fs::create_directories(app_dir());
  // A lone opening brace ends the input after one character, hence column 2 in the error below.
  write_file(app_dir() / "desktop-state.json", "{");
  CommandReply loaded = call("load_app_state", "{}");
  EXPECT_FALSE(loaded.ok);
  EXPECT_TRUE(loaded.payload.starts_with(
      "Could not parse app state: unexpected end of input at line 1, column 2"))
      << loaded.payload;

  // "Composite" is a well-typed string, so it passes the argument checks and is refused by the
  // command itself because of its capital. That is why the error lacks the "Invalid args" prefix.
  CommandReply saved =
      call("save_patient_video",
           R"({"patientId":"p","levelId":1,"kind":"Composite","mimeType":"","base64Data":""})");
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.payload, "Unsupported patient video kind");
}

// A path as the bridge writes it into a JSON string.
std::string json_path(const fs::path& path) {
  std::string text = "\"";
  for (char c : platform::path_to_utf8(path)) {
    // Windows separators need this: C:\a becomes C:\\a. Other bytes are copied unchanged, so UTF-8
    // names are expected unescaped in the replies.
    if (c == '\\' || c == '"') text += '\\';
    text += c;
  }
  return text + "\"";
}

TEST_F(CommandBridgeTest, MediaCommandsAnswerWithJsonPaths) {
  // A plain id, one with multi-byte UTF-8 characters and one shaped like a UUID; each must become
  // a folder of exactly that name.
  for (std::string id :
       {"p-1", "\xC3\x9Cnal-\xE6\x97\xA5\xE6\x9C\xAC", "0f8fad5b-d9cb-469f-a165-70867728950e"}) {
    const fs::path folder_path = patients_dir() / platform::path_from_utf8(id);
    CommandReply folder =
        call("ensure_patient_media_directory", R"({"patientId":")" + id + R"("})");
    ASSERT_TRUE(folder.ok) << folder.payload;
    EXPECT_EQ(folder.payload, json_path(folder_path));

    CommandReply saved = call("save_patient_video", R"({"patientId":")" + id +
                                                        R"(","levelId":12, "kind":"composite",
        "mimeType":"video/webm;codecs=vp8,opus","base64Data":"aGk=","x":null})");
    ASSERT_TRUE(saved.ok) << saved.payload;
    // The rest of the file name is not predictable, so just its start and its extension are
    // compared. json_path() closes the string with a quote, which the next line cuts off before
    // matching.
    const std::string prefix = json_path(folder_path / "level-12-composite-");
    ASSERT_TRUE(saved.payload.starts_with(prefix.substr(0, prefix.size() - 1))) << saved.payload;
    EXPECT_TRUE(saved.payload.ends_with(".webm\""));
    // Listed under its own name, with the bytes sent.
    std::vector<fs::path> listed;
    for (const auto& entry : fs::directory_iterator(folder_path)) listed.push_back(entry.path());
    // A count of one also shows that saving left no temporary file beside the video, and it guards
    // the use of listed[0] below.
    ASSERT_EQ(listed.size(), 1u) << id;
    EXPECT_EQ(json_path(listed[0]), saved.payload);
    // The base64 text aGk= decodes to the two bytes "hi".
    EXPECT_EQ(read_file(listed[0]), "hi");

    // The very path the host answered deletes the file.
    CommandReply deleted =
        call("delete_patient_media_files", R"({"paths":[)" + saved.payload + "]}");
    ASSERT_TRUE(deleted.ok) << deleted.payload;
    EXPECT_EQ(deleted.payload, "null");
    EXPECT_FALSE(fs::exists(listed[0])) << id;
  }
  // Nothing was made under another spelling.
  EXPECT_EQ(std::distance(fs::directory_iterator(patients_dir()), fs::directory_iterator()), 3);
}

TEST_F(CommandBridgeTest, ListsAClientFolderAsNamesPathsAndSizes) {
  CommandReply empty = call("list_patient_media_files", R"({"patientId":"p-1"})");
  ASSERT_TRUE(empty.ok) << empty.payload;
  EXPECT_EQ(empty.payload, "[]");
  CommandReply saved = call("save_patient_video", R"({"patientId":"p-1","levelId":3,
      "kind":"composite","mimeType":"video/webm","base64Data":"aGk="})");
  ASSERT_TRUE(saved.ok) << saved.payload;
  const std::string name =
      fs::path(platform::path_from_utf8(saved.payload.substr(1, saved.payload.size() - 2)))
          .filename()
          .string();
  CommandReply listed = call("list_patient_media_files", R"({"patientId":"p-1"})");
  ASSERT_TRUE(listed.ok) << listed.payload;
  EXPECT_EQ(listed.payload,
            "[{\"name\":\"" + name + "\",\"path\":" + saved.payload + ",\"size\":2}]");
  CommandReply refused = call("list_patient_media_files", R"({"patientId":"../p-1"})");
  EXPECT_FALSE(refused.ok);
  CommandReply missing = call("list_patient_media_files", "{}");
  EXPECT_FALSE(missing.ok);
}

TEST_F(CommandBridgeTest, StartUpRemovesOnlyWhatInterruptedSavesLeft) {
  clean_up_after_interrupted_runs();
  EXPECT_FALSE(fs::exists(app_dir())) << "creates nothing";

  const char* leftovers[] = {".desktop-state.json.a1B2c3", ".device-uuid.txt.Zz09Yy"};
  const char* kept[] = {"desktop-state.json",
                        "device-uuid.txt",
                        "desktop-state.unreadable-1700000000.json",
                        "desktop-state.unreadable-1700000000-1.json",
                        ".desktop-state.json.a1B2c",
                        ".other.json.a1B2c3"};
  for (const char* name : leftovers) write_file(app_dir() / name, "{");
  for (const char* name : kept) write_file(app_dir() / name, "{");
  clean_up_after_interrupted_runs();
  for (const char* name : leftovers) EXPECT_FALSE(fs::exists(app_dir() / name)) << name;
  for (const char* name : kept) EXPECT_TRUE(fs::exists(app_dir() / name)) << name;

  // In the client media folders: what a print or a report's replace cut short.
  struct Entry {
    const char* name;
    const char* content;
    bool removed;
  };
  const Entry entries[] = {
      {"p-1/progress-report-2026-11-15-2026-12-14.pdf", "", true},
      {"p-1/progress-report-2026-11-15-2026-12-14-12.pdf", "", true},
      {"p-1/.progress-report-2026-11-15-2026-12-14.pdf.a1B2c3", "%PDF-1.4", true},
      {"p-2/.progress-report-2026-01-01-2026-01-31-1.pdf.Zz09Yy", "", true},
      {"p-1/progress-report-2026-11-15-2026-12-14-1.pdf", "%PDF-1.4", false},
      {"p-1/level-3-composite-1700000000.webm", "", false},  // an empty take is a take
      {"p-1/.level-3-composite-1700000000.webm.a1B2c3", "", false},
      {"p-1/progress-report-2026-13-15-2026-12-14.pdf", "", false},
      {"p-1/progress-report-2026-11-15-2026-12-14-01.pdf", "", false},
      {"p-1/progress-report-notes.pdf", "", false},
      {"p-1/.progress-report-2026-11-15-2026-12-14.pdf.a1B2c", "", false},
      {"p-1/notes.txt", "", false},
  };
  for (const Entry& e : entries) write_file(patients_dir() / e.name, e.content);
  fs::create_directories(patients_dir() / "p-3" / "progress-report-2026-11-15-2026-12-14.pdf");
#ifndef _WIN32
  // A link of a report's name, to an empty file elsewhere: neither is touched.
  write_file(root() / "elsewhere.pdf", "");
  fs::create_symlink(root() / "elsewhere.pdf",
                     patients_dir() / "p-2" / "progress-report-2026-11-15-2026-12-14.pdf");
#endif
  clean_up_after_interrupted_runs();
  for (const Entry& e : entries) {
    EXPECT_EQ(fs::exists(patients_dir() / e.name), !e.removed) << e.name;
  }
  EXPECT_TRUE(
      fs::is_directory(patients_dir() / "p-3" / "progress-report-2026-11-15-2026-12-14.pdf"));
#ifndef _WIN32
  EXPECT_TRUE(fs::is_symlink(patients_dir() / "p-2" / "progress-report-2026-11-15-2026-12-14.pdf"));
  EXPECT_TRUE(fs::exists(root() / "elsewhere.pdf"));
#endif
}

#ifndef _WIN32
// Everything the host creates is private to the user, whatever the umask.
TEST_F(CommandBridgeTest, FilesArePrivateWhateverTheUmask) {
  auto mode = [](const fs::path& path) {
    struct stat info;
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
  };
  for (mode_t mask : {022, 077, 0}) {
    fs::remove_all(root() / "data");
    const mode_t previous = ::umask(mask);
    ASSERT_TRUE(call("save_app_state", R"({"state":{"patients":[],"progress":[]}})").ok);
    ASSERT_TRUE(call("get_or_create_device_uuid", "{}").ok);
    CommandReply saved = call("save_patient_video", R"({"patientId":"p-1","levelId":1,
        "kind":"composite","mimeType":"video/webm","base64Data":"aGk="})");
    ASSERT_TRUE(saved.ok) << saved.payload;
    write_file(app_dir() / "desktop-state.json", "not JSON");
    EXPECT_FALSE(call("load_app_state", "{}").ok);
    ::umask(previous);

    for (const fs::path& folder :
         {root() / "data", app_dir(), patients_dir(), patients_dir() / "p-1"}) {
      EXPECT_EQ(mode(folder), 0700u) << folder << " under umask " << mask;
    }
    std::vector<fs::path> files = {app_dir() / "desktop-state.json", app_dir() / "device-uuid.txt",
                                   saved.payload.substr(1, saved.payload.size() - 2)};
    for (const auto& entry : fs::directory_iterator(app_dir())) {
      if (entry.path().filename().string().starts_with("desktop-state.unreadable-")) {
        files.push_back(entry.path());
      }
    }
    ASSERT_EQ(files.size(), 4u) << "one kept unreadable copy";
    for (const fs::path& file : files) {
      // The state file was last written by this test; the host's own files are checked.
      if (file.filename() == "desktop-state.json") continue;
      EXPECT_EQ(mode(file), 0600u) << file << " under umask " << mask;
    }
    ASSERT_TRUE(call("save_app_state", R"({"state":{"patients":[],"progress":[]}})").ok);
    EXPECT_EQ(mode(app_dir() / "desktop-state.json"), 0600u) << "under umask " << mask;
  }
}

TEST_F(CommandBridgeTest, StartUpMakesAnOpenDataFolderPrivate) {
  fs::create_directories(app_dir());
  // Set explicitly, because the mode that create_directories() gives depends on the umask.
  fs::permissions(app_dir(), fs::perms(0755));
  clean_up_after_interrupted_runs();
  EXPECT_EQ(fs::status(app_dir()).permissions(), fs::perms(0700));
}
#endif

TEST_F(CommandBridgeTest, DeviceUuidIsAJsonString) {
  CommandReply uuid = call("get_or_create_device_uuid", "{}");
  ASSERT_TRUE(uuid.ok) << uuid.payload;
  // 36 characters of UUID text plus two quotes. The comparison below also shows that the file
  // holds the bare text, with no quotes or final newline.
  EXPECT_EQ(uuid.payload.size(), 38u);
  EXPECT_EQ(uuid.payload, "\"" + read_file(app_dir() / "device-uuid.txt") + "\"");
}

}  // namespace
}  // namespace ombrevo::bridge
